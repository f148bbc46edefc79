#!/usr/bin/env bash
# corpus and match: the descriptor of stereo noise is valid and full-band, a sharp 12 kHz low-pass puts
# the bandwidth edge at the last semitone probe below 12 kHz, a mono file is not measured; a chart
# row's own features match that row with full confidence.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 1 -b 24 "$dir/l.wav" synth 3 whitenoise vol 0.3 2>/dev/null &&
  sox -n -r 48000 -c 1 -b 24 "$dir/r.wav" synth 3 brownnoise vol 0.3 2>/dev/null &&
  sox -M "$dir/l.wav" "$dir/r.wav" "$dir/stereo.wav" &&
  sox "$dir/stereo.wav" "$dir/dull.wav" sinc -t 200 -12000 2>/dev/null || { echo "sox failed"; exit 1; }

out=$("$probe" corpus "$dir/stereo.wav") || { echo "corpus failed"; exit 1; }
for key in valid mastering_integrated_lufs band_share_percent_sub band_share_percent_air high_band_sustain \
  high_band_crest_db air_flux_mean presence_to_air_ratio air_to_presence_db harshness bandwidth_edge_hz \
  full_bandwidth bandwidth_edge_drop_db sub_to_low_bass_share low_end_harmonic_ratio_2 low_end_harmonic_ratio_5 \
  low_end_decay_seconds hit_rate_per_second low_band_crest_db hit_level_spread_db low_end_odd_even_ratio \
  low_end_harmonic_coverage centre_to_side_median_db centre_to_side_std_db centre_to_side_steady_fraction \
  median_abs_cents_off p90_abs_cents_off median_slew_cents_per_second voiced_fraction \
  band_side_share_percent_mid band_share_jaggedness balance_spread side_share_spread side_share_flux \
  low_band_balance confidence; do
  echo "$out" | grep -q "^$key=" || { echo "missing $key: $out"; exit 1; }
done
get() { echo "$out" | sed -n "s/^$1=//p"; }
[ "$(get valid)" = true ] || { echo "not valid: $out"; exit 1; }
[ "$(get bandwidth_edge_hz)" = 24000 ] || { echo "edge of full-band noise: $(get bandwidth_edge_hz)"; exit 1; }
[ "$(get full_bandwidth)" = true ] || { echo "not full band"; exit 1; }

out=$("$probe" corpus "$dir/dull.wav") || { echo "corpus failed on the low-passed file"; exit 1; }
# 4000·2^(19/12) Hz
awk -v e="$(get bandwidth_edge_hz)" 'BEGIN { if (e < 11986.4 || e > 11986.5) { print "edge " e; exit 1 } }' || exit 1
[ "$(get full_bandwidth)" = false ] || { echo "low-passed file called full band"; exit 1; }

out=$("$probe" corpus "$dir/l.wav") || { echo "corpus failed on mono"; exit 1; }
[ "$(get valid)" = false ] || { echo "a mono file was measured"; exit 1; }
"$probe" corpus 2>/dev/null; [ $? -eq 2 ] || { echo "missing file not a usage error"; exit 1; }

# Row 2 of the chart (index 1), features as the chart lists them.
out=$("$probe" match 3.612376 10.512965 3.828373 1.456118 0.650472 0.855466 1.312268 7.440794 9.49886 0.802687 \
  9.684087 5.643268) || { echo "match failed"; exit 1; }
[ "$(get best_index)" = 1 ] && [ "$(get best_id)" = subforward-dense-round-02 ] && [ "$(get confidence)" = 1 ] &&
  [ "$(get matched)" = true ] && [ "$(get best_distance)" = 0 ] || { echo "row 2 not matched: $out"; exit 1; }
"$probe" match 1 2 3 2>/dev/null; [ $? -eq 2 ] || { echo "three features accepted"; exit 1; }
"$probe" match 1 2 3 4 5 6 7 8 9 10 11 x 2>/dev/null; [ $? -eq 2 ] || { echo "a non-number accepted"; exit 1; }
echo "corpus and match ok"
