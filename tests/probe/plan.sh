#!/usr/bin/env bash
# plan: a quiet mix (-20 LUFS, -6 dBTP, PLR 14, LRA 8, low end 50 %, side 1 %) is raised by the
# 3 dB limit with release and transients at their ceilings and 108 % width; a non-finite figure
# gives the invalid plan.
set -u
probe=$1
out=$("$probe" plan -20 -6 14 8 50 1 0.8 0) || { echo "probe failed"; exit 1; }
echo "$out"
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get gain_db)" = 3 ] && [ "$(get output_release_ms)" = 220 ] && [ "$(get transient_preservation)" = 0.9 ] &&
  [ "$(get width_percent)" = 108 ] && [ "$(get bass_weight_db)" = 6.5 ] || { echo "quiet plan"; exit 1; }
out=$("$probe" plan nan -6 14 8 50 1 0.8 0) || { echo "probe failed"; exit 1; }
[ "$(get gain_db)" = 0 ] && [ "$(get output_release_ms)" = 150 ] && [ "$(get foundation_energy_db)" = 2.31 ] ||
  { echo "invalid plan: $out"; exit 1; }
"$probe" plan 1 2 3 2>/dev/null; [ $? -eq 2 ] || { echo "short argument list not a usage error"; exit 1; }
echo "plan ok"
