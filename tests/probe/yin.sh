#!/usr/bin/env bash
# A 220 Hz tone read through the yin command: every frame voiced at 220 Hz, MIDI 57.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 24000 -c 1 -b 32 -e float "$dir/a3.wav" synth 0.5 sine 220 vol 0.5 || { echo "sox failed"; exit 1; }
out=$("$probe" yin "$dir/a3.wav") || { echo "yin failed"; exit 1; }
grep -qx "frame=1024" <<<"$out" || { echo "default frame at 24 kHz is not 1024"; echo "$out" | head; exit 1; }
grep -qx "hop=128" <<<"$out" || { echo "default hop is not 128"; exit 1; }
# 12000 samples: frames start every 128 samples while a whole frame fits: floor((12000-1024)/128)+1 = 86.
grep -qx "frames=86" <<<"$out" || { echo "wrong frame count"; echo "$out" | tail -3; exit 1; }
grep -qx "voiced_frames=86" <<<"$out" || { echo "not every frame voiced"; exit 1; }
awk '/^start=/ { split($3, f, "="); split($4, m, "=");
       if (f[2] < 219.95 || f[2] > 220.05 || m[2] < 56.995 || m[2] > 57.005) { print "bad frame: " $0; bad = 1 } }
     END { exit bad }' <<<"$out" || exit 1
"$probe" yin --frame 8 "$dir/a3.wav" 2>/dev/null
[ $? -eq 2 ] || { echo "a frame of 8 was not rejected"; exit 1; }
"$probe" yin "$dir/missing.wav" 2>/dev/null
[ $? -eq 1 ] || { echo "a missing file was not reported"; exit 1; }
echo "probe yin ok"
