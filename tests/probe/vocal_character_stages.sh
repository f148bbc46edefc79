#!/usr/bin/env bash
# The vocal stages run over a file through `corvane_probe stage` and print their readouts; a wrong
# setting is refused with exit code 2.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sox -n -r 48000 -c 2 -b 24 "$dir/in.wav" synth 1.0 pinknoise vol 0.3 || { echo "sox failed"; exit 1; }

fail() { echo "$1"; exit 1; }

"$probe" stage list | grep -q '^aurelle:' || fail "aurelle missing from the stage list"

# With every amount at 0 the engine is a plain gain: +6 dB doubles the level (0.5 of sox's 1.995 → 1.995).
out=$("$probe" stage aurelle --set output_db=6 "$dir/in.wav" "$dir/out.wav") || fail "aurelle run failed"
echo "$out" | grep -q '^presence_cut_db=0$' || fail "aurelle readout wrong: $out"
in_rms=$(sox "$dir/in.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
out_rms=$(sox "$dir/out.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v a="$in_rms" -v b="$out_rms" 'BEGIN { r = b / a; exit !(r > 1.99 && r < 2.0) }' ||
  fail "aurelle +6 dB gave a ratio of $out_rms/$in_rms"
"$probe" stage aurelle --set mode=5 "$dir/in.wav" "$dir/out.wav" 2>/dev/null
[ $? -eq 2 ] || fail "aurelle accepted mode=5"

# The resonance suppressor at depth 0 leaves the file as it was.
"$probe" stage list | grep -q '^resonance:' || fail "resonance missing from the stage list"
out=$("$probe" stage resonance --set depth=0 "$dir/in.wav" "$dir/out.wav") || fail "resonance run failed"
echo "$out" | grep -q '^bands=32$' || fail "resonance readout wrong: $out"
diff=$(sox -m -v 1 "$dir/in.wav" -v -1 "$dir/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v d="$diff" 'BEGIN { exit !(d < 1e-6) }' || fail "resonance at depth 0 changed the file by $diff"
out=$("$probe" stage resonance --set depth=1 "$dir/in.wav" "$dir/out.wav") || fail "resonance run failed"
echo "$out" | grep -q '^lowest_band_gain_db=' || fail "resonance readout missing: $out"

# The humaniser at an out-of-range tempo never delays: the file passes unchanged.
"$probe" stage list | grep -q '^humanizer:' || fail "humanizer missing from the stage list"
out=$("$probe" stage humanizer --set tempo_bpm=30 "$dir/in.wav" "$dir/out.wav") || fail "humanizer run failed"
echo "$out" | grep -q '^largest_delay_ms=0$' || fail "humanizer delayed at 30 BPM: $out"
out=$("$probe" stage humanizer --set tempo_bpm=120 --set amount=1 "$dir/in.wav" "$dir/out.wav") ||
  fail "humanizer run failed"
echo "$out" | grep -q '^delay_ms=' || fail "humanizer readout missing: $out"

# The harmonic stage in C major builds 20 cut and 10 lift probes; below the confidence floor it is
# inactive and the file passes unchanged.
"$probe" stage list | grep -q '^harmony:' || fail "harmony missing from the stage list"
out=$("$probe" stage harmony --set root=0 --set mode=major "$dir/in.wav" "$dir/out.wav") || fail "harmony run failed"
echo "$out" | grep -q '^cut_probes=20$' || fail "harmony cut probes wrong: $out"
echo "$out" | grep -q '^lift_probes=10$' || fail "harmony lift probes wrong: $out"
out=$("$probe" stage harmony --set confidence=0.1 "$dir/in.wav" "$dir/out.wav") || fail "harmony run failed"
echo "$out" | grep -q '^active=false$\|^active=0$' || fail "harmony active at confidence 0.1: $out"
diff=$(sox -m -v 1 "$dir/in.wav" -v -1 "$dir/out.wav" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')
awk -v d="$diff" 'BEGIN { exit !(d < 1e-6) }' || fail "inactive harmony changed the file by $diff"

# The leveller's curve of a 3 s sine at -20 dBFS RMS: 30 block centres, each raised by 2 dB towards -18.
sox -n -r 48000 -c 1 -b 24 "$dir/take.wav" synth 3.0 sine 1000 vol 0.14142136 || fail "sox failed"
out=$("$probe" leveler "$dir/take.wav") || fail "leveler run failed: $out"
echo "$out" | grep -q '^points=30$' || fail "leveler point count wrong: $out"
echo "$out" | grep -q '^point=2400 ' || fail "leveler first centre wrong: $out"
max=$(echo "$out" | awk -F= '/^gain_max_db=/ {print $2}')
awk -v g="$max" 'BEGIN { exit !(g > 1.99 && g < 2.01) }' || fail "leveler gain $max, expected 2"
"$probe" leveler 2>/dev/null
[ $? -eq 2 ] || fail "leveler without a file did not exit with 2"

echo "vocal stages ok"
