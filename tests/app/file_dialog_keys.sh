#!/usr/bin/env bash
# The three file dialogs of the real application, opened by their keys and answered by keys alone
# (nothing inside a dialog is clicked): each opens with its name box holding the keyboard and its
# proposed name selected, so that what is typed replaces the proposal, and one Return acts on it.
#   Ctrl+O: a typed full path to a WAV imports it.
#   Ctrl+E: a typed folder path enters that folder; a name typed there exports to it.
#   Ctrl+Shift+S: "Lead Vox" replaces "My Preset.cvpreset" and saves "Lead Vox.cvpreset".
# With a directory as the 5th argument, each dialog's window is kept there as a PNG as it opened.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
shots=${5:-}
files="$work/files"
presets="$HOME/.config/Corvane Audio Melodrix/Presets"
mkdir -p "$files/mixes"
sox -n -r 48000 -c 2 -b 24 "$files/take.wav" synth 2 sine 220 gain -6 || fail "sox could not make the source"

# open_dialog KEYS TITLE [SHOT]: the dialog the keys open, holding the keyboard.
open_dialog() {
  focus_editor
  xdotool key --clearmodifiers "$1"
  expect_window "$2" 10
  wait_until 10 dialog_has_keyboard "$2" || fail "the dialog \"$2\" did not take the keyboard"
  if [ -n "$shots" ] && [ -n "${3:-}" ]; then
    mkdir -p "$shots"
    sleep 1  # the file list fills in
    import -window "$(windows_named "$2" | head -n1)" "$shots/$3.png" || fail "import failed"
    echo "$shots/$3.png"
  fi
}
type_and_return() {
  xdotool type --delay 5 "$1"
  xdotool key Return
}
closed() { ! has_window "$1"; }

start_x
start_app_top_left

open_dialog ctrl+o "Import audio to tune" dialog-import
type_and_return "$files/take.wav"
wait_until 10 closed "Import audio to tune" || fail "one Return on a typed file's path did not import it"
# The import took: only with a file does Ctrl+E open the export dialog.

open_dialog ctrl+e "Export processed audio" dialog-export
type_and_return "$files/mixes"
sleep 1
has_window "Export processed audio" || fail "Return on a typed folder closed the dialog"
type_and_return "Typed Export"
expect_window "Export complete" 60
press_return_in "Export complete"
test -s "$files/mixes/Typed Export.wav" ||
  fail "the export did not write the typed name in the entered folder: $(ls -R "$files" | paste -sd ' ')"

open_dialog ctrl+shift+s "Save preset as" dialog-save-preset
type_and_return "Lead Vox"
wait_until 10 test -s "$presets/Lead Vox.cvpreset" ||
  fail "the typed name was not saved: $(ls "$presets" 2>/dev/null | paste -sd ' ')"
[ -e "$presets/My Preset.cvpreset" ] && fail "the proposed name was saved, not the typed one"
kill -INT "$app_pid"
expect_exit 20
echo "file dialog keys ok"
