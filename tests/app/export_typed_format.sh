#!/usr/bin/env bash
# An export's file name never lies about its content, in the real application: with the format at
# WAV (a fresh start's choice), Ctrl+E and "mix.flac" typed into the export dialog once wrote a RIFF
# WAVE file named mix.flac. The typed export format's extension now chooses the format: ffprobe
# reads FLAC from mix.flac, and nothing else is written beside it.
# With a directory as the 5th argument, the screen is kept there as a PNG while the export runs
# (the start notice naming FLAC) and after it (the completion notice).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
shots=${5:-}
files="$work/files"
mkdir -p "$files"
sox -n -r 48000 -c 2 -b 24 "$files/take.wav" synth 20 sine 220 gain -6 || fail "sox could not make the source"

shot() {
  [ -n "$shots" ] || return 0
  mkdir -p "$shots"
  import -window root "$shots/$1.png" || fail "import failed"
  echo "$shots/$1.png"
}

start_x
start_app_top_left
import_file "$files/take.wav"
export_file "$files/mix.flac"
if wait_until 10 has_window "$exporting_title"; then shot export-running; fi
expect_window "Export complete" 120
press_return_in "Export complete"
wait_until 10 eval '! has_window "Export complete"' || fail "the message box stayed open"
shot export-complete

test -s "$files/mix.flac" || fail "nothing written at the typed name: $(ls "$files" | paste -sd ' ')"
format=$(ffprobe -v error -show_entries format=format_name -of default=noprint_wrappers=1:nokey=1 "$files/mix.flac")
[ "$format" = flac ] || fail "mix.flac holds \"$format\", not FLAC"
codec=$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_name -of default=noprint_wrappers=1:nokey=1 \
  "$files/mix.flac")
[ "$codec" = flac ] || fail "mix.flac's stream is \"$codec\", not FLAC"
[ "$(ls "$files" | paste -sd ' ')" = "mix.flac take.wav" ] || fail "other files written: $(ls "$files" | paste -sd ' ')"
kill -INT "$app_pid"
expect_exit 20
echo "export typed format ok"
