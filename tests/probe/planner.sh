#!/usr/bin/env bash
# Soft mode in C major pulls a steady 61.3 toward D and settles at the 20-cent limit; a frame at the
# confidence threshold corrects nothing.
set -u
probe=$1
table=$(for i in $(seq 1 300); do echo "0.005333333 61.3 0.9"; done)
out=$("$probe" planner --root 0 --kind 1 <<<"$table") || { echo "planner failed"; exit 1; }
last=$(grep '^frame=299 ' <<<"$out")
[[ "$last" == *"target=62 correction_cents=20 "*"active=1"* ]] || { echo "did not settle: $last"; exit 1; }
grep -qx "frames=300" <<<"$out" || { echo "frame count"; exit 1; }
out=$(echo "0.005 61.3 0.65" | "$probe" planner --kind 1 --set hardMode=1 --set rangeCents=200) || exit 1
[[ "$out" == *"target=62 correction_cents=0 ratio=1 active=0"* ]] || { echo "threshold frame: $out"; exit 1; }
echo "0.005 61.3" | "$probe" planner 2>/dev/null
[ $? -eq 1 ] || { echo "a short line was not rejected"; exit 1; }
"$probe" planner --set nonsense=1 </dev/null 2>/dev/null
[ $? -eq 2 ] || { echo "an unknown key was not rejected"; exit 1; }
echo "probe planner ok"
