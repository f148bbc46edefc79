#!/usr/bin/env bash
# The imager and the side-harmonic enhancer run over a stereo file through the probe.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 2 -b 24 "$dir/in.wav" synth 1 pinknoise vol 0.3 || { echo "sox failed"; exit 1; }

out=$("$probe" stage spatial_imager --set width_pct=150 --set pan_depth_db=3 "$dir/in.wav" "$dir/im.wav") ||
  { echo "spatial_imager failed"; exit 1; }
echo "$out" | grep -qx "width_meter_pct=150" || { echo "width meter wrong: $out"; exit 1; }

# Off passes the file unchanged: the difference of input and output is silent.
"$probe" stage side_harmonic_enhancer --set mode=off "$dir/in.wav" "$dir/off.wav" >/dev/null ||
  { echo "side_harmonic_enhancer failed"; exit 1; }
peak=$(sox -m -v 1 "$dir/in.wav" -v -1 "$dir/off.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
[ "$peak" = "0.000000" ] || { echo "mode off changed the audio (peak difference $peak)"; exit 1; }
"$probe" stage side_harmonic_enhancer --set mode=loud "$dir/in.wav" "$dir/x.wav" 2>/dev/null
[ $? -eq 2 ] || { echo "an unknown mode was accepted"; exit 1; }
echo "imager stages ok"
