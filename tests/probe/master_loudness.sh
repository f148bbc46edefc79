#!/usr/bin/env bash
# The loudness stages run from the probe: the target stage plans from a handed-in measurement, the
# matcher brings a trimmed copy back toward its reference, the range stage reads a two-level file.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 2 -b 32 -e floating-point "$dir/a.wav" synth 8 sine 1000 vol 0.3 2>/dev/null || { echo "sox failed"; exit 1; }
sox -n -r 48000 -c 2 -b 32 -e floating-point "$dir/b.wav" synth 8 sine 1000 vol 0.03 2>/dev/null
sox "$dir/a.wav" "$dir/b.wav" "$dir/a.wav" "$dir/b.wav" "$dir/two.wav"

# -14 LUFS, -1 dBTP, ratio 13 dB toward -10.4: the ceiling allows 3 dB, 0.6 dB remain.
out=$("$probe" stage loudness_target --set measured_lufs=-14 --set measured_tp=-1 --set measured_plr=13 \
  "$dir/a.wav" "$dir/t.wav") || { echo "loudness_target failed"; exit 1; }
echo "$out" | grep -q '^applied_gain_db=3$' || { echo "applied gain: $out"; exit 1; }
echo "$out" | grep -q '^limited_by_ceiling=true$' || { echo "ceiling flag: $out"; exit 1; }
echo "$out" | grep -q '^remaining_db=0.6' || { echo "remaining: $out"; exit 1; }

out=$("$probe" stage loudness_matcher --set trim=-4 "$dir/a.wav" "$dir/m.wav") || { echo "loudness_matcher failed"; exit 1; }
gain=$(echo "$out" | sed -n 's/^gain_db=//p')
awk -v g="$gain" 'BEGIN { exit !(g > 3.9 && g <= 4.0) }' || { echo "matcher gain $gain, expected about 4"; exit 1; }

out=$("$probe" stage loudness_range "$dir/two.wav" "$dir/r.wav") || { echo "loudness_range failed"; exit 1; }
lra=$(echo "$out" | sed -n 's/^loudness_range_lu=//p')
awk -v l="$lra" 'BEGIN { exit !(l > 19 && l < 21) }' || { echo "range $lra, expected about 20"; exit 1; }
echo "master loudness probe ok"
