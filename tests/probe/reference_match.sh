#!/usr/bin/env bash
# The reference-match stage measures a file through the probe, and a frozen correction is applied
# to the render even with the stage's own switch off, the way an export renders.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 2 -b 24 "$dir/in.wav" synth 2 pinknoise vol 0.3 || { echo "sox failed"; exit 1; }

out=$("$probe" stage spectral_match "$dir/in.wav" "$dir/m.wav") || { echo "spectral_match failed"; exit 1; }
echo "$out" | grep -qx "has_measurement=true" || { echo "no measurement after 2 s: $out"; exit 1; }
echo "$out" | grep -q "^correction_db_air=" || { echo "no air band readout: $out"; exit 1; }

out=$("$probe" stage spectral_match --set enabled=0 --set frozen=3,0,0,0,0,0,0,0,0 "$dir/in.wav" "$dir/f.wav") ||
  { echo "frozen render failed"; exit 1; }
echo "$out" | grep -qx "frozen=true" || { echo "not frozen: $out"; exit 1; }
echo "$out" | grep -qx "correction_db_sub=3" || { echo "frozen sub gain moved: $out"; exit 1; }
peak=$(sox -m -v 1 "$dir/in.wav" -v -1 "$dir/f.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
[ "$peak" != "0.000000" ] || { echo "the frozen correction was not applied"; exit 1; }
echo "reference match ok"
