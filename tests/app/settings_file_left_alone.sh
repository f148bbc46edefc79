#!/usr/bin/env bash
# A settings file that is a FIFO held the start for good, before any window, and one of 300,000
# keys held it for minutes. Neither is read: the window comes up at once with the default settings,
# one line on standard error names the file and why, and the file is left exactly as it was, at
# quit too. A normal settings file is read and written as before.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
alsa_default_present
mkdir -p "$settings_dir"

notice_lines() { grep -c "^corvane: not reading the settings file " "$app_log"; }

# run_left_alone QUIT REASON: starts the application over the file in place, expects its window
# within 20 s and the one line naming the file and REASON, then quits by QUIT ("close" or "sigint").
run_left_alone() {
  start_app
  expect_window "Corvane Audio Melodrix" 20
  expect_log "corvane: not reading the settings file \"$settings_file\": $2; starting with default settings and leaving the file as it is"
  # Nothing was read from the file: not the window position it may hold.
  geometry=$(xdotool getwindowgeometry --shell "$(main_window)")
  echo "$geometry" | grep -qx 'X=37' && echo "$geometry" | grep -qx 'Y=41' && fail "the position was read: $geometry"
  expect_log "audio output running" 20
  [ "$(notice_lines)" -eq 1 ] || fail "the settings file was reported $(notice_lines) times"
  case $1 in
    close) press_close_button ;;
    sigint) kill -INT "$app_pid" ;;
  esac
  expect_exit 20
  [ "$(notice_lines)" -eq 1 ] || fail "the settings file was reported again at quit"
}

# A FIFO, with no writer: opening it for reading would block until one comes.
mkfifo "$settings_file"
run_left_alone close "it is a FIFO, not a regular file"
[ -p "$settings_file" ] || fail "the FIFO was replaced"

# 300,000 keys (about 11 MB), with a window position that must not be taken from it.
rm -f "$settings_file"
awk 'BEGIN {
  print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"; print "<PROPERTIES>"
  print "  <VALUE name=\"windowX\" val=\"37\"/>"; print "  <VALUE name=\"windowY\" val=\"41\"/>"
  for (i = 0; i < 300000; i++) printf "  <VALUE name=\"key%06d\" val=\"%d\"/>\n", i, i
  print "</PROPERTIES>" }' >"$settings_file"
size=$(stat -c %s "$settings_file")
before=$(sha256sum <"$settings_file")
started_at=$SECONDS
run_left_alone sigint "it holds $size bytes, more than the 1 MiB a settings file may have"
[ "$(sha256sum <"$settings_file")" = "$before" ] || fail "the large settings file was changed"
echo "window after $((SECONDS - started_at)) s with a settings file of $size bytes"

# A regular settings file is still read (its position used) and written at quit.
rm -f "$settings_file"
write_settings '<VALUE name="windowX" val="37"/>' '<VALUE name="windowY" val="41"/>'
: >"$app_log"
start_app
expect_window "Corvane Audio Melodrix" 20
geometry=$(xdotool getwindowgeometry --shell "$(main_window)")
echo "$geometry" | grep -qx 'X=37' && echo "$geometry" | grep -qx 'Y=41' || fail "the stored position was not used: $geometry"
logged "not reading the settings file" && fail "a regular settings file was refused"
kill -INT "$app_pid"
expect_exit 20
has_setting shouldMuteInput || fail "the settings file was not written at quit"
echo "settings file left alone ok"
