#!/usr/bin/env bash
# A 10 s click track at 128 BPM reads 128, valid; a 2 s file gives no estimate.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
# One 10 ms decaying noise burst per beat (60/128 s), repeated over 10 s.
sox -n -r 24000 -c 1 -b 16 "$dir/beat.wav" synth 0.01 whitenoise fade 0 0.01 0.01 pad 0 0.45875 || exit 1
sox "$dir/beat.wav" "$dir/clicks.wav" repeat 21 || exit 1
out=$("$probe" tempo "$dir/clicks.wav") || { echo "tempo failed"; exit 1; }
for line in "hop=120" "swept=true" "bpm=128" "valid=true"; do
  grep -qx "$line" <<<"$out" || { echo "missing line: $line"; echo "$out"; exit 1; }
done
sox "$dir/clicks.wav" "$dir/short.wav" trim 0 2 || exit 1
out=$("$probe" tempo "$dir/short.wav") || exit 1
grep -qx "swept=false" <<<"$out" && grep -qx "valid=false" <<<"$out" || { echo "short file gave an estimate"; echo "$out"; exit 1; }
echo "probe tempo ok"
