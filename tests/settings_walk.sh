#!/usr/bin/env bash
# A user's walk through the settings panel of the real standalone application under a private X
# server, every click at the place the editor's layout gives (read from the interface probe), every
# effect read from outside: screenshots compared region by region, the exported file checked by
# mp3val, ffprobe and ffmpeg's EBU R128 meter, and the settings file after quitting.
#   gear -> panel, Escape -> gone; FILE: IMPORT AUDIO with a typed path, "MP3 320", EXPORT AUDIO ->
#   progress window -> a verified MP3; CLOSE FILE, Escape -> the idle file bar, the panel gone;
#   ADVANCED: INPUT METER off -> the IN meter and its well gone; AUDIO: MUTE INPUT ->
#   "shouldMuteInput" true after quit.
# Usage: tests/settings_walk.sh <standalone app> <ui_probe> [out dir]
probe=$2
out=$(realpath -m "${3:-screenshots/walk}")
source "$(dirname "${BASH_SOURCE[0]}")/app/common.bash" "$1" ""
mkdir -p "$out"
start_x
alsa_default_present
# The input starts unmuted, so that MUTE INPUT has something to do.
write_settings '<VALUE name="windowX" val="0"/>' '<VALUE name="windowY" val="0"/>' \
  '<VALUE name="shouldMuteInput" val="0"/>'
start_app
expect_log "audio output running" 20
expect_window "Corvane Audio Melodrix"
window=$(main_window)
size=$(window_size "$window")
[ "$size" = 1024x623 ] || fail "the window opened at $size"

layout_probe=$probe
shot() {  # shot NAME: the window now, with the pointer parked outside it
  xdotool mousemove 1599 999
  sleep 0.6
  import -window "$window" "$out/$1.png" || fail "import failed"
  echo "$out/$1.png"
}
# region_mean SHOT X,Y,W,H: the mean grey level of a region of a screenshot.
region_mean() {
  local x y w h
  IFS=, read -r x y w h <<<"$2"
  convert "$out/$1.png" -crop "${w}x$h+$x+$y" +repage -colorspace gray -format '%[fx:mean]' info:
}
# differs A B REGION / same A B REGION: whether two screenshots differ in a region (by mean level).
differs() { awk -v a="$(region_mean "$1" "$3")" -v b="$(region_mean "$2" "$3")" 'BEGIN { d = a - b; exit !(d > 0.01 || d < -0.01) }'; }
same() { awk -v a="$(region_mean "$1" "$3")" -v b="$(region_mean "$2" "$3")" 'BEGIN { d = a - b; exit !(d < 0.002 && d > -0.002) }'; }
key() { xdotool windowfocus --sync "$window"; xdotool key "$@"; sleep 0.4; }

panel=$(place settingsPanel)
shot idle

# --- The gear opens the panel; Escape closes it.
click settingsButton
shot panel-file
differs idle panel-file "$panel" || fail "the gear did not show the panel"
xdotool windowfocus --sync "$window"
key Escape
shot panel-closed
same idle panel-closed "$panel" || fail "Escape did not close the panel"

# --- FILE: import a typed path.
source_wav="$work/walk take.wav"
# Long enough that the export's progress window stays up for seconds, not a moment a loaded
# machine's window search can miss.
sox -n -r 48000 -c 2 -b 24 "$source_wav" synth 12 sine 220 sine 330 gain -3 || fail "sox failed"
click settingsButton
click settings.importButton file
shot import-chooser-open
choose_in_dialog "Import audio to tune" "$source_wav"
sleep 1
shot imported

# --- "MP3 320" from the format box: its pop-up list opens under it, one row per item as high as the
# box's text (the box less its 2-pixel frame), after the list's 2-pixel border; the third row.
IFS=, read -r bx by bw bh <<<"$(place settings.exportFormatBox file)"
# The list is a window of its own that a loaded machine maps and paints late (black until then): a
# click before it shows lands on the panel and leaves the format as it was, so the row is clicked
# only once the list's rows have ink.
list_area="${bw}x$((3 * (bh - 2)))+$bx+$((by + bh + 2))"
area_mean() { convert "$1" -crop "$list_area" +repage -colorspace gray -format '%[fx:mean]' info:; }
# Shown: neither the panel that was there before (the window not mapped yet) nor black (not painted).
list_painted() {
  local now
  now=$(import -window root png:- | area_mean -)
  echo "list area: before $panel_level, now $now" >&2
  awk -v m="$now" -v p="$panel_level" 'BEGIN { d = m - p; exit !(m > 0.03 && (d > 0.02 || d < -0.02)) }'
}
shot format-before
panel_level=$(area_mean "$out/format-before.png")
# The box's own text changes: pixels that differ, as the mean level barely moves between the names.
format_chosen() {
  shot format-mp3-320 >/dev/null
  changed=$(compare -metric AE -fuzz 10% "$out/format-before.png[${bw}x$bh+$bx+$by]" \
    "$out/format-mp3-320.png[${bw}x$bh+$bx+$by]" null: 2>&1 || true)
  [ "${changed%%.*}" -gt 40 ] 2>/dev/null
}
# A loaded machine can paint the list before the list takes the pointer: the click then only
# closes it, the box unchanged, as a user would see and simply choose again. So does the walk, up
# to three times; a list still open is closed first (Escape on the panel itself would close it).
for attempt in 1 2 3; do
  click settings.exportFormatBox file
  wait_until 20 list_painted || fail "the format list did not show"
  sleep 0.5
  xdotool mousemove --sync $((bx + bw / 2)) $((by + bh + 2 + 2 * (bh - 2) + (bh - 2) / 2)) click 1
  wait_until 5 format_chosen && break
  echo "format box unchanged after choice $attempt" >&2
  if list_painted; then
    xdotool key Escape
    sleep 0.5
  fi
done
echo "$out/format-mp3-320.png"
echo "format box: $changed pixels changed"
[ "${changed%%.*}" -gt 40 ] 2>/dev/null || fail "the format box still shows the old format ($changed pixels changed)"
click settings.exportButton file
target="$work/walk take_processed.mp3"
choose_in_dialog "Export processed audio" "$target"
expect_window "$exporting_title" 10
shot_window() { import -window "$(windows_named "$1" | head -n1)" "$out/$2.png" && echo "$out/$2.png"; }
shot_window "$exporting_title" export-progress
expect_window "Export complete" 120
shot_window "Export complete" export-complete
press_return_in "Export complete"
wait_until 5 eval '! has_window "Export complete"' || fail "the message box stayed open"
test -s "$target" || fail "no exported file at $target"
shot exported

mp3val "$target" | grep -qE 'WARNING|ERROR' && fail "mp3val: $(mp3val "$target")"
probe_out=$(ffprobe -v error -show_entries stream=codec_name,bit_rate:format_tags=title -of default=nw=1 "$target")
grep -qx 'codec_name=mp3' <<<"$probe_out" || fail "not MP3: $probe_out"
grep -qx 'bit_rate=320000' <<<"$probe_out" || fail "not 320 kbit/s: $probe_out"
grep -q '^TAG:title=.' <<<"$probe_out" || fail "no title tag: $probe_out"
# Constant rate: every frame of the stream is 320 kbit/s; LAME marks such a file with "Info", not "Xing".
head -c 4096 "$target" | grep -aq Info || fail "no CBR information frame"
head -c 4096 "$target" | grep -aq Xing && fail "a VBR header in a constant-rate file"
peak=$(ffmpeg -nostats -hide_banner -i "$target" -filter_complex ebur128=peak=true -f null - 2>&1 |
  sed -n 's/^ *Peak: *\(-\?[0-9.]*\) dBFS.*/\1/p' | tail -n1)
[ -n "$peak" ] || fail "ffmpeg measured no true peak"
awk -v p="$peak" 'BEGIN { exit !(p <= -1.0) }' || fail "true peak $peak dBTP above -1.0"
echo "export: $probe_out, true peak $peak dBTP"

# --- CLOSE FILE: the file bar reads as the probe's harness draws it after the same import and close.
# The export's message box has just closed and the window took the input back with no focus inside
# it to restore: Escape must reach the editor all the same.
click settings.closeFileButton file
key Escape
shot file-closed
same idle file-closed "$panel" || fail "Escape after the export and CLOSE FILE did not close the panel"
"$probe" snapshot standalone 1024 623 "$out/harness-closed.png" "import=$source_wav" closefile >/dev/null || fail "the probe's snapshot failed"
file_bar=$(place fileLabel)
IFS=, read -r fx fy fw fh <<<"$file_bar"
convert "$out/file-closed.png" -crop "${fw}x$fh+$fx+$fy" +repage "$work/bar-app.png"
convert "$out/harness-closed.png" -crop "${fw}x$fh+$fx+$fy" +repage "$work/bar-harness.png"
diff_pixels=$(compare -metric AE -fuzz 8% "$work/bar-app.png" "$work/bar-harness.png" null: 2>&1)
[ "${diff_pixels%% *}" -lt 20 ] 2>/dev/null || fail "the file bar differs from \"No file — Settings > Import Audio\" ($diff_pixels pixels)"

# --- ADVANCED: INPUT METER off takes the IN meter and its well away.
meter=$(place inputMeter)
click settingsButton
click settings.advancedTab advanced
shot panel-advanced
click settings.inputMeterButton advanced
click settings.closeButton advanced
shot input-meter-off
differs file-closed input-meter-off "$meter" || fail "the IN meter is still there"

# --- AUDIO: MUTE INPUT, then quit; the settings file keeps the mute.
click settingsButton
click settings.audioTab audio
click settings.muteInputButton audio
shot panel-audio-muted
kill -INT "$app_pid"
expect_exit 20
[ "$(setting shouldMuteInput)" = "1" ] || fail "shouldMuteInput is \"$(setting shouldMuteInput)\" after muting"
echo "settings walk ok"
