#!/usr/bin/env bash
# The plug-in's delay equals the latency it reports, whatever the host does around playback: a
# click and a noise burst through the bundle over every prepare sequence of the table (rates, block
# sizes, oversampling before and during playback, bypass, reset, saved states, an exporter's
# offline run, mono layouts, an audio thread of its own), without a display. Guards against an
# export coming out early or late against the latency the host compensates.
source "$(dirname "$0")/common.bash"
out=$(env -u DISPLAY timeout 300 "$host" latency-table "$bundle") ||
  fail "latency-table failed ($?): $(grep -v '^table\.' <<<"$out")"
cases=$(value "$out" cases)
[ "${cases:-0}" -ge 400 ] || fail "too few cases measured: $cases"
expect "$out" "equal=$cases"
# At the defaults the chain is the output protector's look-ahead alone, 1.5 ms rounded up to a
# whole sample, and a pure delay: every case gives the input back bit-identical that much later.
for row in 44100:67 48000:72 88200:133 96000:144; do
  sequence=table.prepare_once.${row%%:*}.max8192
  expect "$out" "$sequence.latencies=${row##*:}"
  [ "$(value "$out" "$sequence.bit_identical")" = "$(value "$out" "$sequence.cases")" ] ||
    fail "the defaults did not give the input back bit-identical: $(grep "$sequence" <<<"$out")"
done
grep -v '^table\.' <<<"$out"
echo "latency_table.sh: ok ($cases cases, all equal)"
