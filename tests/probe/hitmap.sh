#!/usr/bin/env bash
# `hitmap FILE` maps forty equal kicks: ready, forty hits, all corrections 0; too short a file is
# not ready and lists no correction; master_bass runs as a stage.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 1 -b 32 -e floating-point "$dir/kicks.wav" synth 0.25 sine 55 fade q 0.002 0.25 0.2 \
  pad 0.25 0 repeat 39 vol 0.7 2>/dev/null || { echo "sox failed"; exit 1; }
out=$("$probe" hitmap "$dir/kicks.wav") || { echo "hitmap failed"; exit 1; }
echo "$out" | grep -q '^ready=true$' || { echo "not ready: $out" | head -5; exit 1; }
echo "$out" | grep -q '^hit_count=40$' || { echo "expected 40 hits"; exit 1; }
[ "$(echo "$out" | grep -c '^hit\.[0-9]*\.correction_db=0$')" -eq 40 ] || { echo "equal kicks need no correction"; exit 1; }
sox "$dir/kicks.wav" "$dir/short.wav" trim 0 3
out=$("$probe" hitmap "$dir/short.wav") || { echo "hitmap failed on a short file"; exit 1; }
echo "$out" | grep -q '^ready=false$' || { echo "a short file cannot be ready"; exit 1; }
"$probe" stage master_bass --set weight=3 "$dir/kicks.wav" "$dir/out.wav" | grep -q '^hit_count=' ||
  { echo "master_bass stage failed"; exit 1; }
"$probe" hitmap 2>/dev/null
[ $? -eq 2 ] || { echo "missing file argument should exit 2"; exit 1; }
echo "hitmap probe ok"
