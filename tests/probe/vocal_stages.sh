#!/usr/bin/env bash
# Every vocal clean-up, studio and analog stage runs over a mono and a stereo file through
# `corvane_probe stage`, prints its readouts and writes a file of the same length.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -b 24 -c 1 "$dir/mono.wav" synth 1 sine 1000 gain -6.02 || { echo "sox failed"; exit 1; }
sox -n -r 48000 -b 24 -c 2 "$dir/stereo.wav" synth 1 sine 1000 sine 700 gain -6.02 || { echo "sox failed"; exit 1; }

fail() { echo "$*"; exit 1; }
value() { grep "^$1=" "$2" | head -1 | cut -d= -f2; }

for stage in conditioner de_esser declick studio_chain vocal_dynamics classic_analog vocal_overdrive \
  analog_noise_floor analog_crosstalk; do
  for input in mono stereo; do
    "$probe" stage "$stage" "$dir/$input.wav" "$dir/out.wav" > "$dir/readouts.txt" || fail "$stage on $input failed"
    [ "$(value stage "$dir/readouts.txt")" = "$stage" ] || fail "$stage printed no stage line"
    [ "$(value frames "$dir/readouts.txt")" = 48000 ] || fail "$stage on $input: wrong frame count"
    [ "$(soxi -s "$dir/out.wav")" = 48000 ] || fail "$stage on $input wrote a file of the wrong length"
  done
done

# The dynamics' static example: stage 1 alone on a -6 dBFS sine reduces by about 4.5 dB.
"$probe" stage vocal_dynamics --set stage2_range_db=0 --set stage1_threshold_db=-12 --set stage1_ratio=5 \
  --set stage1_knee_db=5 "$dir/mono.wav" "$dir/out.wav" > "$dir/readouts.txt" || fail "vocal_dynamics failed"
awk -v r="$(value stage1_reduction_db "$dir/readouts.txt")" 'BEGIN { exit !(r > 4.4 && r < 4.7) }' ||
  fail "stage 1 reduction $(value stage1_reduction_db "$dir/readouts.txt") is not about 4.5 dB"

# The crosstalk delays by 2 samples at 96 kHz.
"$probe" stage analog_crosstalk --rate 96000 --set mode=1 "$dir/stereo.wav" "$dir/out.wav" > "$dir/readouts.txt" ||
  fail "analog_crosstalk failed"
[ "$(value delay_samples "$dir/readouts.txt")" = 2 ] || fail "crosstalk delay at 96 kHz is not 2 samples"

# An unknown key is refused with exit code 2.
"$probe" stage de_esser --set no_such_key=1 "$dir/mono.wav" "$dir/out.wav" > /dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown key was not refused"
echo "vocal stages ok"
