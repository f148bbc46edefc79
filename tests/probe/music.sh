#!/usr/bin/env bash
# music: sox plays a C major cadence (C, F, G, C triads of sine tones, twice) over a 120 BPM click;
# the probe must name C major and 120 BPM. Silence names no key and no tempo.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
chord() { sox -n -r 48000 -c 1 -b 32 -e floating-point "$dir/$1.wav" synth 1.6 sine "$2" sine "$3" sine "$4" \
  remix - fade 0.01 1.6 0.01 vol 0.3 2>/dev/null; }
chord c 261.63 329.63 392.00 && chord f 349.23 440.00 523.25 && chord g 392.00 493.88 587.33 &&
  sox "$dir/c.wav" "$dir/f.wav" "$dir/g.wav" "$dir/c.wav" "$dir/c.wav" "$dir/f.wav" "$dir/g.wav" "$dir/c.wav" \
    "$dir/chords.wav" &&
  sox -n -r 48000 -c 1 -b 32 -e floating-point "$dir/click.wav" synth 0.005 sine 2000 fade 0 0.005 0.004 \
    pad 0 0.495 repeat 25 2>/dev/null &&
  sox -m "$dir/chords.wav" "$dir/click.wav" "$dir/mix.wav" trim 0 12.8 ||
  { echo "sox failed"; exit 1; }
out=$("$probe" music "$dir/mix.wav") || { echo "probe failed"; exit 1; }
echo "$out"
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get key_name)" = C ] && [ "$(get mode)" = major ] || { echo "key"; exit 1; }
awk -v b="$(get bpm)" 'BEGIN { if (b < 119 || b > 121) { print "bpm " b; exit 1 } }' || exit 1
sox -n -r 48000 -c 2 "$dir/silence.wav" trim 0 13 || { echo "sox failed"; exit 1; }
out=$("$probe" music "$dir/silence.wav" --live) || { echo "probe failed"; exit 1; }
[ "$(get key_tonic)" = -1 ] && [ "$(get bpm)" = 0 ] && [ "$(get mode)" = none ] || { echo "silence: $out"; exit 1; }
"$probe" music 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
echo "music ok"
