#!/usr/bin/env bash
# The protector run from the probe holds full-scale noise under -1 dBFS, and an out-of-range
# soft-clip amount is clamped rather than refused.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 2 -b 32 -e floating-point "$dir/loud.wav" synth 2 whitenoise vol 4 2>/dev/null ||
  { echo "sox failed"; exit 1; }
out=$("$probe" stage output_protector --set ceiling=-1 "$dir/loud.wav" "$dir/limited.wav") || { echo "$out"; exit 1; }
echo "$out" | grep -q '^lookahead_samples=72$' || { echo "look-ahead not 72: $out"; exit 1; }
peak=$(sox "$dir/limited.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v p="$peak" 'BEGIN { exit !(p <= 0.891250938 && p > 0.3) }' || { echo "peak $peak over the ceiling"; exit 1; }
"$probe" stage soft_clip --set ceiling=-1 --set amount=1 "$dir/loud.wav" "$dir/clipped.wav" >/dev/null ||
  { echo "soft_clip failed"; exit 1; }
"$probe" stage soft_clip --set amount=2 "$dir/loud.wav" "$dir/x.wav" >/dev/null 2>&1
[ $? -eq 0 ] || { echo "an out-of-range amount should be clamped, not refused"; exit 1; }
echo "output protection probe ok"
