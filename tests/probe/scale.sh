#!/usr/bin/env bash
# The scale command lists C major's pitch classes and snaps pitches with ties to the lower note.
set -u
probe=$1
out=$("$probe" scale 0 1 61.5 61 nan) || { echo "scale failed"; exit 1; }
expect() { grep -qx "$1" <<<"$out" || { echo "missing line: $1"; echo "$out"; exit 1; }; }
expect "root=0"
expect "kind=1"
expect "pitch_classes=0,2,4,5,7,9,11"
expect "nearest\[61.5\]=62"
expect "nearest\[61\]=60"
expect "nearest\[nan\]=60"
out=$("$probe" scale -3 6) || exit 1
expect "root=9"
expect "pitch_classes=0,2,4,7,9"
"$probe" scale 0 8 2>/dev/null
[ $? -eq 2 ] || { echo "kind 8 was not rejected"; exit 1; }
echo "probe scale ok"
