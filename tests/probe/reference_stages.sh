#!/usr/bin/env bash
# The four reference-guided stages through the probe: the bass amp passes its input at drive 0, width
# correction leaves identical channels alone, the harshness guard removes a boost but keeps a cut, and
# vocal sizing skips an unsteady image.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 1 -b 24 "$dir/l.wav" synth 3 whitenoise vol 0.2 2>/dev/null &&
  sox -n -r 48000 -c 1 -b 24 "$dir/r.wav" synth 3 pinknoise vol 0.2 2>/dev/null &&
  sox -M "$dir/l.wav" "$dir/r.wav" "$dir/stereo.wav" && sox "$dir/l.wav" "$dir/same.wav" remix 1 1 ||
  { echo "sox failed"; exit 1; }
get() { echo "$out" | sed -n "s/^$1=//p"; }

"$probe" stage bass_amp --set drive=0 "$dir/stereo.wav" "$dir/amp.wav" >/dev/null || { echo "bass_amp failed"; exit 1; }
peak=$(sox -m -v 1 "$dir/stereo.wav" -v -1 "$dir/amp.wav" -n stat 2>&1 | sed -n 's/^Maximum amplitude: *//p')
awk -v p="$peak" 'BEGIN { if (p > 1e-4) { print "drive 0 changed the signal by " p; exit 1 } }' || exit 1

out=$("$probe" stage width_correction --set depth=1 --set target_share=30,30,30,30,30,30,30,30,30 \
  "$dir/same.wav" "$dir/wc.wav") || { echo "width_correction failed"; exit 1; }
[ "$(get instability)" = 0 ] && [ "$(get history_count)" = 3 ] || { echo "identical channels: $out"; exit 1; }
for band in sub lowbass upperbass lowmid mid upmid presence brilliance air; do
  [ "$(get correction_db_$band)" = 0 ] || { echo "identical channels corrected in $band: $out"; exit 1; }
done

out=$("$probe" stage high_end_texture --set depth=1 --set measured_sustain=0.8 --set target_sustain=0.85 \
  --set measured_harshness=30 "$dir/stereo.wav" "$dir/he.wav") || { echo "high_end_texture failed"; exit 1; }
[ "$(get applied_gain_db)" = 0 ] && [ "$(get guard_active)" = true ] || { echo "boost not removed: $out"; exit 1; }
out=$("$probe" stage high_end_texture --set depth=1 --set measured_sustain=0.85 --set target_sustain=0.8 \
  --set measured_harshness=30 "$dir/stereo.wav" "$dir/he.wav") || { echo "high_end_texture failed"; exit 1; }
awk -v g="$(get applied_gain_db)" 'BEGIN { if (g > -0.999 || g < -1.001) { print "cut " g; exit 1 } }' || exit 1

out=$("$probe" stage vocal_sizing --set depth=1 --set measured_centre_to_side_db=6 --set target_centre_to_side_db=8 \
  --set steady_fraction=0.3 "$dir/stereo.wav" "$dir/vs.wav") || { echo "vocal_sizing failed"; exit 1; }
[ "$(get applied_gain_db)" = 0 ] || { echo "unsteady image sized: $out"; exit 1; }
out=$("$probe" stage vocal_sizing --set depth=1 --set measured_centre_to_side_db=6 --set target_centre_to_side_db=8 \
  --set steady_fraction=0.9 "$dir/stereo.wav" "$dir/vs.wav") || { echo "vocal_sizing failed"; exit 1; }
[ "$(get applied_gain_db)" = -1 ] || { echo "steady image not sized: $out"; exit 1; }
"$probe" stage vocal_sizing --set loudness=1 "$dir/stereo.wav" "$dir/vs.wav" 2>/dev/null
[ $? -eq 2 ] || { echo "an unknown key was accepted"; exit 1; }
echo "reference stages ok"
