#!/usr/bin/env bash
# Space and Home reach the transport however the settings panel was closed, in the real
# application on a dummy JACK server: Escape after IMPORT AUDIO (the panel's own import), the
# panel's ×, Ctrl+, twice, and Escape after CLOSE FILE and a new import by Ctrl+O (the editor's
# tests add the gear's and the export's routes). Keys go wherever the application left the
# keyboard; nothing is clicked between the closing and the keys. Space plays (the seek slider moves
# between two screenshots), Space pauses, and Home brings the slider back to where a fresh import
# shows it.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
ui_probe=${4:?"ui_probe is needed for the layout's positions"}
files="$work/files"
mkdir -p "$files"
sox -n -r 48000 -c 2 -b 24 "$files/take.wav" synth 30 sine 220 gain -6 || fail "sox could not make the source"

layout_probe=$ui_probe
IFS=, read -r sx sy sw sh <<<"$(place seekSlider)"
# slider_shot NAME: the slider's rectangle, the pointer resting on the status line away from it.
slider_shot() {
  # Without --sync: a pointer already there would be waited for in vain.
  xdotool mousemove --window "$window" 500 558
  sleep 0.3
  import -window "$window" -crop "${sw}x$sh+$sx+$sy" +repage "$work/$1.png" || fail "import failed"
}
# moved A B: the two shots differ by more than a few pixels (the thumb travelled).
moved() {
  local changed
  changed=$(compare -metric AE -fuzz 10% "$work/$1.png" "$work/$2.png" null: 2>&1)
  [ "${changed%%.*}" -gt 30 ] 2>/dev/null
}
key() { xdotool key --clearmodifiers "$1"; sleep 0.4; }

# expect_space_and_home HOW: with the file at its start and paused.
expect_space_and_home() {
  slider_shot start
  key space
  sleep 1
  slider_shot playing
  moved start playing || fail "after $1, Space did not play"
  key space
  sleep 0.5
  slider_shot paused
  moved start paused || fail "after $1, the slider went back before Home"
  key Home
  sleep 0.5
  slider_shot rewound
  moved start rewound && fail "after $1, Home did not bring the file back to its start"
  echo "Space and Home after $1: ok"
}

start_x
alsa_default_missing
start_jack
write_settings '<VALUE name="windowX" val="0"/>' '<VALUE name="windowY" val="0"/>'
start_app
expect_log 'audio output running: JACK'
expect_window "Corvane Audio Melodrix"
window=$(main_window)
focus_editor

# The panel's own import, then Escape.
click settingsButton
click settings.importButton file
choose_in_dialog "Import audio to tune" "$files/take.wav"
sleep 1
key Escape
expect_space_and_home "IMPORT AUDIO and Escape"

click settingsButton
click settings.closeButton file
expect_space_and_home "the panel's close button"

key ctrl+comma
key ctrl+comma
expect_space_and_home "Ctrl+, twice"

click settingsButton
click settings.closeFileButton file
key Escape
key ctrl+o
choose_in_dialog "Import audio to tune" "$files/take.wav"
sleep 1
expect_space_and_home "CLOSE FILE, Escape and a new import"

kill -INT "$app_pid"
expect_exit 20
echo "panel keys after close ok"
