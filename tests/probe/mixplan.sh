#!/usr/bin/env bash
# events and mixplan: four 200 Hz "words" 3 dB apart over silence (sox) are four word events with
# gains (median - level) x 0.82, and four word spans of 0.82 of those in the plan, whose loudness
# offset lifts the take toward -13 LUFS.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
i=0
for v in -20 -17 -14 -11; do
  sox -n -r 48000 -b 32 -e floating-point -c 1 "$dir/w$i.wav" synth 0.4 sine 200 vol ${v}dB pad 0.3 0 2>/dev/null ||
    { echo "sox failed"; exit 1; }
  i=$((i + 1))
done
sox "$dir/w0.wav" "$dir/w1.wav" "$dir/w2.wav" "$dir/w3.wav" "$dir/take.wav" pad 0 0.3 || { echo "sox failed"; exit 1; }
out=$("$probe" events "$dir/take.wav") || { echo "events failed"; exit 1; }
echo "$out"
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get words)" = 4 ] || { echo "words"; exit 1; }
# Peak -20 dBFS is RMS -23.01; the median of the four RMS levels is -18.51: gains 3.69, 1.23, -1.23, -3.69.
echo "$out" | awk '/^event kind=word/ { for (i = 1; i <= NF; ++i) if ($i ~ /^gain_db=/) { split($i, g, "="); print g[2] } }' |
  awk 'BEGIN { split("3.69 1.23 -1.23 -3.69", want, " ") } { if ($1 < want[NR] - 0.15 || $1 > want[NR] + 0.15) { print "word " NR " gain " $1; bad = 1 } } END { exit bad }' ||
  exit 1
out=$("$probe" mixplan "$dir/take.wav") || { echo "mixplan failed"; exit 1; }
echo "$out"
[ "$(get word_count)" = 4 ] && [ "$(get built)" = true ] || { echo "plan"; exit 1; }
awk -v o="$(get loudness_offset_db)" -v l="$(get take_loudness_lufs)" 'BEGIN { if (o <= 0 || l > -14) { print "offset " o " loudness " l; exit 1 } }' || exit 1
"$probe" mixplan 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
"$probe" events 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
echo "events and mixplan ok"
