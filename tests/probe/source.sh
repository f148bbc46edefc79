#!/usr/bin/env bash
# source: a 6 s sawtooth at 110 Hz (sox, amplitude 0.5, low-passed at 1500 Hz like a voice)
# read with pitch estimates is a bass voice
# (drive 54, high-pass 55); at 440 Hz it is the high register (drive 46, high-pass 100).
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
for f in 110 440; do
  sox -n -r 48000 -b 32 -e floating-point -c 1 "$dir/saw$f.wav" synth 6 sawtooth $f vol 0.5 lowpass 1500 2>/dev/null ||
    { echo "sox failed"; exit 1; }
done
get() { echo "$out" | sed -n "s/^$1=//p"; }
out=$("$probe" source "$dir/saw110.wav" --pitch) || { echo "probe failed"; exit 1; }
echo "$out"
[ "$(get profile_name)" = "Bass / baritone" ] && [ "$(get recommended_preamp_drive)" = 54 ] &&
  [ "$(get recommended_high_pass_hz)" = 55 ] || { echo "110 Hz"; exit 1; }
out=$("$probe" source "$dir/saw440.wav" --pitch) || { echo "probe failed"; exit 1; }
[ "$(get profile_name)" = "High register" ] && [ "$(get recommended_high_pass_hz)" = 100 ] ||
  { echo "440 Hz: $out"; exit 1; }
out=$("$probe" source "$dir/saw110.wav") || { echo "probe failed"; exit 1; }
[ "$(get median_pitch_hz)" = 0 ] || { echo "no pitch without --pitch"; exit 1; }
"$probe" source 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
echo "source ok"
