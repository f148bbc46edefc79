#!/usr/bin/env bash
# truepeak: a quarter-rate sine 45 degrees off its crests has samples at 0.707 and a true peak of
# 1.0; sox writes it (faded in and out so its ends add no overshoot of their own), the probe must
# read the sample peak at -3.01 dB and the true peak at 0 dB.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -b 32 -e floating-point -c 2 "$dir/sine.wav" synth 1 sine 12000 0 12.5 fade h 0.05 1 0.05 2>/dev/null ||
  { echo "sox failed"; exit 1; }
out=$("$probe" truepeak "$dir/sine.wav") || { echo "probe failed"; exit 1; }
echo "$out"
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get oversampling)" = 4 ] || { echo "oversampling"; exit 1; }
awk -v s="$(get sample_peak_db)" -v t="$(get true_peak_db)" 'BEGIN {
  if (s < -3.02 || s > -3.00) { print "sample peak " s; exit 1 }
  if (t < -0.02 || t > 0.02) { print "true peak " t; exit 1 }
}' || exit 1
"$probe" truepeak 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
"$probe" truepeak "$dir/none.wav" 2>/dev/null; [ $? -eq 1 ] || { echo "unreadable file not an error"; exit 1; }
echo "truepeak ok"
