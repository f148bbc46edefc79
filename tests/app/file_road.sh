#!/usr/bin/env bash
# The user's main road in the real application, by keyboard and the file dialogs: Ctrl+O imports a
# sox-made 48 kHz stereo 5 s WAV, Ctrl+E exports it to WAV through the progress window, and ffprobe
# and sox read what was written (24-bit PCM, 48 kHz, two channels, the source's duration, every
# sample at or below -1.0 dBFS). Cancel during the export of a 10-minute file and a quit (SIGINT)
# during another leave neither the target nor a temporary file, and the application exits cleanly.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
files="$work/files"
mkdir -p "$files"
sox -n -r 48000 -c 2 -b 24 "$files/take.wav" synth 5 sine 220 sine 331 gain -0.2 || fail "sox could not make the source"
sox -n -r 48000 -c 2 -b 24 "$files/long.wav" synth 600 sine 220 sine 331 gain -3 || fail "sox could not make the long source"
only_sources() { [ "$(ls -A "$files" | sort | paste -sd ' ')" = "long.wav take.wav" ]; }

start_x
start_app_top_left

import_file "$files/take.wav"
export_file "$files/road.wav"
expect_window "Export complete" 60
info=$(ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,duration -of default=noprint_wrappers=1 \
  "$files/road.wav")
for expected in codec_name=pcm_s24le sample_rate=48000 channels=2 duration=5.000000; do
  grep -qx "$expected" <<<"$info" || fail "the export is not $expected: $info"
done
peak=$(sox "$files/road.wav" -n stats 2>&1 | sed -n 's/^Pk lev dB *\([-0-9.]*\).*/\1/p')
python3 -c "import sys; sys.exit(0 if float('$peak') <= -1.0 else 1)" || fail "the export peaks at $peak dBFS"
press_return_in "Export complete"
wait_until 5 eval '! has_window "Export complete"' || fail "the message box stayed open"
rm "$files/road.wav"

# Cancel: the progress window's only button takes Return.
import_file "$files/long.wav"
export_file "$files/long_cancelled.wav"
expect_window "$exporting_title" 10
sleep 1
press_return_in "$exporting_title"
wait_until 20 eval '! has_window "$exporting_title"' || fail "the progress window stayed after Cancel"
sleep 1
has_window "Export complete" && fail "a cancelled export reported completion"
has_window "Export failed" && fail "a cancelled export reported a failure"
only_sources || fail "a cancelled export left files behind: $(ls -A "$files")"

# Quit while an export runs: the job stops and is waited for; nothing is left behind.
export_file "$files/long_quit.wav"
expect_window "$exporting_title" 10
sleep 1
kill -INT "$app_pid"
expect_exit 15
only_sources || fail "a quit during an export left files behind: $(ls -A "$files")"
echo "file road ok"
