# Shared by the application's tests: a private X server on a display of its own, a fresh HOME,
# the settings file, waits with time-outs, and cleanup of every process a test started.
# Arguments of every test: the standalone application, the close-request tool and the JACK level
# meter (tests/app/JackLevels.c).
set -u
app=$1
close_tool=$2
jack_tool=${3:-}
work=$(mktemp -d /tmp/corvane-app-test.XXXXXX)
export HOME="$work/home"
mkdir -p "$HOME"
settings_dir="$HOME/.Corvane Audio Melodrix"
settings_file="$settings_dir/Corvane Audio Melodrix.settings"
app_log="$work/app.log"
started=()
app_pid=
# No JACK server unless a test starts its own: a desktop's JACK must not change what a test sees.
export JACK_DEFAULT_SERVER="corvane-none-$$"
export JACK_NO_AUDIO_RESERVATION=1

cleanup() {
  local pid
  for pid in "${started[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${started[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  [ -s "$app_log" ] && sed 's/^/  app: /' "$app_log"
  [ -s "$settings_file" ] && sed 's/^/  settings: /' "$settings_file"
  exit 1
}

# wait_until SECONDS COMMAND...: true once the command succeeds, false after the time-out.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.2
  done
}

start_x() {
  # Xvfb picks a free display itself and writes its number, so parallel tests never collide.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  started+=($!)
  wait_until 20 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n1 "$work/display")"
  if [ -n "$close_tool" ]; then "$close_tool" --prepare || fail "cannot reach the X server"; fi
}

# ALSA's "default" playback device, through the user's own configuration in the fresh HOME.
alsa_default_present() { echo 'pcm.!default { type null }' >"$HOME/.asoundrc"; }
alsa_default_missing() { echo 'pcm.!default { type hw card 31 }' >"$HOME/.asoundrc"; }

# A JACK server of the test's own on the dummy driver (two capture and two playback ports).
start_jack() {
  command -v jackd >/dev/null || fail "jackd is missing (scripts/bootstrap installs jackd2)"
  export JACK_DEFAULT_SERVER="corvane-test-$$"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  jackd_pid=$!
  started+=("$jackd_pid")
  wait_until 20 eval 'jack_lsp -s "$JACK_DEFAULT_SERVER" 2>/dev/null | grep -q system:playback' ||
    fail "jackd did not start: $(cat "$work/jackd.log")"
}

# The application's JACK client, registered under the application's name.
# connections_of PORT: the ports one of its ports is connected to.
jack_client="Corvane Audio Melodrix"
connections_of() { jack_lsp -c "$jack_client:$1" 2>/dev/null | sed -n 's/^ \+//p'; }
output_ports() { jack_lsp 2>/dev/null | grep -c "^$jack_client:out_"; }
both_outputs_connected() {
  [ "$(connections_of out_1)" = system:playback_1 ] && [ "$(connections_of out_2)" = system:playback_2 ]
}
expect_both_outputs_connected() {
  wait_until 5 both_outputs_connected ||
    fail "not on the first two playback ports: out_1 -> $(connections_of out_1 | xargs), out_2 -> $(connections_of out_2 | xargs)"
}
# Without a server, the JACK library's connection errors must stay off standard error.
expect_no_jack_messages() {
  grep -v '^corvane: ' "$app_log" | grep -iE 'jack|server' && fail "the JACK library printed to standard error"
  return 0
}

# write_settings LINE...: a settings file holding the given VALUE elements.
write_settings() {
  mkdir -p "$settings_dir"
  {
    echo '<?xml version="1.0" encoding="UTF-8"?>'
    echo '<PROPERTIES>'
    printf '  %s\n' "$@"
    echo '</PROPERTIES>'
  } >"$settings_file"
}

start_app() {
  "$app" "$@" >"$app_log" 2>&1 &
  app_pid=$!
  started+=("$app_pid")
}

logged() { grep -qF -- "$1" "$app_log"; }
expect_log() { wait_until "${2:-20}" logged "$1" || fail "no log line \"$1\""; }

# Visible top-level windows whose title is exactly the given text.
windows_named() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null; }
window_count() { windows_named "$1" | wc -l; }
has_window() { [ "$(window_count "$1")" -ge 1 ]; }
expect_window() { wait_until "${2:-20}" has_window "$1" || fail "no window \"$1\""; }
main_window() { windows_named "Corvane Audio Melodrix" | head -n1; }

# expect_exit SECONDS: the application ends within the time with exit code 0.
expect_exit() {
  wait_until "$1" eval '! kill -0 "$app_pid" 2>/dev/null' || fail "the application did not quit"
  wait "$app_pid"
  local code=$?
  [ "$code" -eq 0 ] || fail "the application exited with $code"
}

press_close_button() { "$close_tool" "$(main_window)" || fail "could not send the close request"; }

# setting KEY: the stored value of a key (empty when missing); has_setting KEY: whether it exists.
has_setting() { grep -q "name=\"$1\"" "$settings_file"; }
setting() { sed -n "s/.*name=\"$1\" val=\"\([^\"]*\)\".*/\1/p" "$settings_file"; }

# window_size WINDOW: its size as WxH. drag_resize_corner WINDOW X Y: presses inside the editor's
# resize corner (the window's bottom-right 18 pixels), drags to (X, Y) of the window in steps and
# releases.
window_size() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^\(WIDTH\|HEIGHT\)=//p' | paste -sd x; }
drag_resize_corner() {
  local w h x y i
  IFS=x read -r w h <<<"$(window_size "$1")"
  x=$((w - 6)) y=$((h - 6))
  xdotool mousemove --window "$1" --sync "$x" "$y" mousedown 1
  for i in 1 2 3 4 5 6 7 8; do
    xdotool mousemove --window "$1" --sync $((x + ($2 - x) * i / 8)) $((y + ($3 - y) * i / 8))
    sleep 0.05
  done
  xdotool mouseup 1
  sleep 0.5
}

# start_app_top_left: the application in normal mode on ALSA's null device, its window at the
# screen's top-left so that the editor's largest size fits on the 1600 x 1000 screen; sets `window`.
start_app_top_left() {
  alsa_default_present
  write_settings '<VALUE name="windowX" val="0"/>' '<VALUE name="windowY" val="0"/>'
  start_app
  expect_log "audio output running" 20
  expect_window "Corvane Audio Melodrix"
  window=$(main_window)
}

# The file side through the keyboard and the framework's own file dialog (no zenity or kdialog).
# focus_editor: gives the editor the keyboard (a click on its status line, which takes no focus of
# its own). X has no window manager here, so the window is given the input focus first.
focus_editor() {
  xdotool windowfocus --sync "$window"
  xdotool mousemove --window "$window" --sync 500 558 click 1
  sleep 0.3
}
# dialog_has_keyboard TITLE: the X input focus is on the window of that title.
dialog_has_keyboard() { [ "$(xdotool getwindowfocus -f 2>/dev/null)" = "$(windows_named "$1" | head -n1)" ]; }
# choose_in_dialog TITLE PATH: the dialog takes the keyboard itself, its name box focused with the
# proposed name selected; the full path typed there replaces the name and one Return confirms it.
# Keys only: nothing inside the dialog is clicked.
choose_in_dialog() {
  expect_window "$1" 10
  wait_until 10 dialog_has_keyboard "$1" || fail "the dialog \"$1\" did not take the keyboard"
  xdotool type --delay 5 "$2"
  xdotool key Return
  wait_until 10 eval '! has_window "$1"' || fail "the dialog \"$1\" stayed open"
}
# press_return_in TITLE: Return in the window of that title (its default or only button).
press_return_in() {
  xdotool windowfocus --sync "$(windows_named "$1" | head -n1)"
  xdotool key Return
}
# A key typed while a just-dismissed alert still holds the input is dropped by the application (no
# command runs under a modal window), so the import key is given again until its dialog shows.
import_file() {
  local attempt
  for attempt in 1 2 3; do
    focus_editor
    xdotool key ctrl+o
    wait_until 4 has_window "Import audio to tune" && break
  done
  choose_in_dialog "Import audio to tune" "$1"
}
export_file() {
  focus_editor
  xdotool key ctrl+e
  choose_in_dialog "Export processed audio" "$1"
}
exporting_title=$(printf 'Exporting processed audio\xe2\x80\xa6')

# place NAME [PAGE]: x,y,w,h of a child (or of a settings control on PAGE) in window coordinates at
# the opening size, from the layout that $layout_probe (the ui_probe tool) prints.
place() {
  local options=(1024 623 standalone)
  [ -n "${2:-}" ] && options+=("settings=$2")
  "$layout_probe" layout "${options[@]}" | sed -n "s/^$1=//p"
}
# click NAME [PAGE]: a click at the centre of the layout's place in $window.
click() {
  local x y w h
  IFS=, read -r x y w h <<<"$(place "$@")"
  [ -n "$h" ] || fail "no place for $1"
  xdotool mousemove --window "$window" --sync $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.4
}
