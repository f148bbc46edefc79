#!/usr/bin/env bash
# The real application driven with the mouse and keyboard, its state read back from outside through
# the preset files it saves: lever and button clicks reach the parameters, undo and redo reach them
# too, stepping through the list loads presets, and a garbage preset raises its alert and changes
# nothing. The 4th argument is ui_probe, which gives the layout's positions.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
ui_probe=${4:?"ui_probe is needed for the layout's positions"}
reader="$(dirname "${BASH_SOURCE[0]}")/read_preset.py"
presets="$HOME/.config/Corvane Audio Melodrix/Presets"

start_x
start_app_top_left
[ "$(window_size "$window")" = 1024x623 ] || fail "the window is $(window_size "$window"), not 1024x623"
layout=$("$ui_probe" layout 1024 623 standalone) || fail "ui_probe layout failed"

# click MEMBER: one click at the centre of a member's rectangle in the layout, then time for the
# editor's timer to record the step.
click() {
  local rect x y w h
  rect=$(sed -n "s/^$1=//p" <<<"$layout")
  [ -n "$rect" ] || fail "the layout has no $1"
  IFS=, read -r x y w h <<<"$rect"
  xdotool mousemove --window "$window" --sync $((x + w / 2)) $((y + h / 2)) click 1
  sleep 0.3
}
# key COMBO: a key press to the editor.
key() {
  focus_editor
  xdotool key --clearmodifiers "$1"
  sleep 0.4
}
# value FILE ID: the parameter's stored value in a preset file, read without the program.
value() { python3 "$reader" "$1" | sed -n "s/^$2=//p"; }
expect_value() {
  local got
  got=$(value "$1" "$2")
  [ "$got" = "$3" ] || fail "$(basename "$1"): $2=$got, expected $3 ($4)"
}
saved_after() { [ -s "$1" ] && [ "$(stat -c %Y.%s "$1")" != "$2" ]; }
# save_with_ctrl_s FILE: saves with Ctrl+S and waits for the file to change.
save_with_ctrl_s() {
  local before
  before=$(stat -c %Y.%s "$1" 2>/dev/null)
  sleep 1.1  # the modification time has a resolution of a second
  key ctrl+s
  wait_until 10 saved_after "$1" "$before" || fail "Ctrl+S did not save $(basename "$1")"
}
# save_as PATH: Ctrl+Shift+S and the path typed into the save chooser.
save_as() {
  key ctrl+shift+s
  choose_in_dialog "Save preset as" "$1"
  wait_until 10 test -s "$1" || fail "save as did not write $1"
}

for _ in 1 2; do click overdriveSwitch; done
for _ in 1 2 3; do click classicSwitch; done
click deEss8kButton
click sideHarmonicsSwitch

first="$presets/First.cvpreset"
save_as "$first"
python3 "$reader" "$first" >/dev/null || fail "the saved preset is no state"
expect_value "$first" overdrive_mode 2.0 "OVERDRIVE twice: Hard"
expect_value "$first" classic 3.0 "CLASSIC three times: Circuit 2 High"
expect_value "$first" deess_freq 8000.0 "8K"
expect_value "$first" side_harmonics 0.5 "M/S DEPTH once"

key ctrl+z
save_with_ctrl_s "$first"
expect_value "$first" side_harmonics 0.0 "after Ctrl+Z"
expect_value "$first" deess_freq 8000.0 "Ctrl+Z undoes only the last click"
key ctrl+shift+z
save_with_ctrl_s "$first"
expect_value "$first" side_harmonics 0.5 "after Ctrl+Shift+Z"

# The list: DEFAULT, MIDI MP3 Clean Up, Noxley Master, First; stepping on from the last file wraps.
click presetNextButton
click presetPrevButton
echo "garbage, not a state" >"$presets/Garbage.cvpreset"
second="$presets/Second.cvpreset"
save_as "$second"
diff <(python3 "$reader" "$first") <(python3 "$reader" "$second") ||
  fail "after DEFAULT and back, the second file differs from the first"

# Now First, Garbage, Second: one step back reaches the garbage file.
click presetPrevButton
expect_window "Preset failed" 10
press_return_in "Preset failed"
wait_until 5 eval '! has_window "Preset failed"' || fail "the alert did not close"
save_with_ctrl_s "$second"
diff <(python3 "$reader" "$first") <(python3 "$reader" "$second") || fail "the garbage preset changed the state"

kill -INT "$app_pid"
expect_exit 20
echo "preset round trip ok"
