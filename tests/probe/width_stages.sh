#!/usr/bin/env bash
# The width stages run over a stereo file through the probe and report their per-band decisions.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# Two seconds of identical pink noise in both channels: no side to start with.
sox -n -r 48000 -c 1 -b 24 "$dir/mono.wav" synth 2 pinknoise vol 0.3 || { echo "sox failed"; exit 1; }
sox "$dir/mono.wav" "$dir/in.wav" remix 1 1 || exit 1

out=$("$probe" stage width_match --set profile=2 --set boost_only=0 "$dir/in.wav" "$dir/wm.wav") || { echo "width_match failed"; exit 1; }
for band in sub lowbass upperbass lowmid mid upmid presence brilliance air; do
  echo "$out" | grep -qx "correction_db_$band=0" || { echo "identical channels got a correction in $band: $out"; exit 1; }
done

out=$("$probe" stage selective_widener --set amount=1 "$dir/in.wav" "$dir/sw.wav") || { echo "selective_widener failed"; exit 1; }
echo "$out" | grep -qx "injection_gain_sub=0" || { echo "the sub band was injected: $out"; exit 1; }
echo "$out" | grep -q '^injection_gain_mid=' || { echo "no readout for the mid band: $out"; exit 1; }
echo "$out" | grep -qx 'injection_gain_mid=0' && { echo "the mid band was not injected: $out"; exit 1; }
"$probe" stage selective_widener --set use_targets=1 --set target_share=1,2 "$dir/in.wav" "$dir/x.wav" 2>/dev/null
[ $? -eq 2 ] || { echo "a short target list was accepted"; exit 1; }
echo "width stages ok"
