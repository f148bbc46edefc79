#!/usr/bin/env bash
# master: EBU Tech 3342 case 1 (stereo 1 kHz sine, 20 s at -20 dBFS then 20 s at -30 dBFS, written
# by sox) reads -22.6 LUFS integrated and 10 LU of loudness range; identical channels give
# correlation 1 and no side. Every member of the result is printed.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -b 32 -e floating-point -c 1 "$dir/a.wav" synth 20 sine 1000 vol -20dB 2>/dev/null &&
  sox -n -r 48000 -b 32 -e floating-point -c 1 "$dir/b.wav" synth 20 sine 1000 vol -30dB 2>/dev/null &&
  sox "$dir/a.wav" "$dir/b.wav" "$dir/mono.wav" && sox "$dir/mono.wav" -c 2 "$dir/two.wav" remix 1 1 ||
  { echo "sox failed"; exit 1; }
out=$("$probe" master "$dir/two.wav") || { echo "probe failed"; exit 1; }
echo "$out"
for key in valid confidence duration_seconds integrated_lufs loudness_range_lu sample_peak_dbfs true_peak_dbtp \
  peak_to_loudness_ratio_db stereo_correlation side_share_percent low_band_correlation \
  low_band_side_share_percent low_end_share_percent; do
  echo "$out" | grep -q "^$key=" || { echo "missing $key"; exit 1; }
done
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get valid)" = true ] || [ "$(get valid)" = 1 ] || { echo "not valid"; exit 1; }
awk -v i="$(get integrated_lufs)" -v l="$(get loudness_range_lu)" -v s="$(get sample_peak_dbfs)" \
  -v c="$(get stereo_correlation)" -v side="$(get side_share_percent)" 'BEGIN {
  # 10 log10((0.01 + 0.001) / 2 x 2 channels / 2) - 0.691 + 0.691 (K gain at 1 kHz): -22.6
  if (i < -22.7 || i > -22.5) { print "integrated " i; exit 1 }
  if (l < 9.7 || l > 10.3) { print "range " l; exit 1 }
  if (s < -20.01 || s > -19.99) { print "sample peak " s; exit 1 }
  if (c != 1 || side != 0) { print "stereo " c " " side; exit 1 }
}' || exit 1
"$probe" master 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }
echo "master ok"
