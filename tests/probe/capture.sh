#!/usr/bin/env bash
# capture: a whole file is measured for a profile and the result installed into a processor;
# sources the capture cannot use fail with their texts.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
sox -n -r 44100 -b 24 -c 2 "$dir/mix.wav" synth 12 sine 55 sine 220 tremolo 2 90 gain -3 2>/dev/null || fail "sox failed"
sox -n -r 8000 -b 8 -c 1 "$dir/long.wav" synth 1801 sine 100 2>/dev/null || fail "sox failed"
sox -n -r 48000 -b 16 -c 1 "$dir/silence.wav" trim 0 2 2>/dev/null || fail "sox failed"

out=$("$probe" capture full-mix "$dir/mix.wav" --apply) || fail "full mix capture failed: $out"
for line in success=true profile=1 sample_rate=44100 length=529200 mastering_valid=true applied=true capture_state=2 \
  captured_samples=529200 'notice=CAPTURE READY | AUDITIONING PROCESSED RESULT'; do
  echo "$out" | grep -qx "$line" || fail "full mix: $line missing in $out"
done
out=$("$probe" capture instrument "$dir/mix.wav") || fail "instrument capture failed: $out"
echo "$out" | grep -qx 'leveler_ready=true' || fail "instrument leveller: $out"
echo "$out" | grep -qx 'mastering_valid=false' || fail "instrument mastering: $out"

out=$("$probe" capture vocal "$dir/long.wav")
[ $? -eq 1 ] || fail "too long a source not refused"
echo "$out" | grep -qx 'error=Capture source is too long.' || fail "too long: $out"
out=$("$probe" capture vocal "$dir/silence.wav")
echo "$out" | grep -qx 'source_profile=2' || fail "silence not given the neutral profile: $out"
out=$("$probe" capture vocal "$dir/none.wav")
echo "$out" | grep -qx 'error=Capture source file does not exist.' || fail "missing: $out"
ln -s "$dir/loop.wav" "$dir/loop.wav"
out=$("$probe" capture vocal "$dir/loop.wav")
echo "$out" | grep -qx 'error=Capture source is a link that loops back on itself.' || fail "link loop: $out"
"$probe" capture drums "$dir/mix.wav" 2>/dev/null; [ $? -eq 2 ] || fail "unknown profile not a usage error"
echo "capture ok"
