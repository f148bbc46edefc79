#!/usr/bin/env bash
# The frequency view from outside, through the interface probe: its layout and axis at the editor's
# size for three rates, and a bin-centred sine's level after one refresh.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() {  # expect "<output>" name value
  echo "$1" | grep -qx "$2=$3" || fail "expected $2=$3, got: $(echo "$1" | grep "^$2=")"
}

out=$("$probe" spectrum 48000 506 46 20 1000 20000) || fail "spectrum failed"
expect "$out" plot "7,20,492,20"
expect "$out" toggle "441,5,58,14"
expect "$out" low_hz 20
expect "$out" high_hz 20000
expect "$out" first_bin 4
expect "$out" last_bin 3413
expect "$out" label "20 - 20000 Hz"
expect "$out" "x\[20\]" 7
expect "$out" "x\[20000\]" 499
# 1 kHz is two of the three decades from 20 Hz: log(50)/log(1000) of the width.
x=$(echo "$out" | sed -n 's/^x\[1000\]=//p')
awk -v x="$x" 'BEGIN { e = 7 + 492 * log(50) / log(1000); exit !(x > e - 0.01 && x < e + 0.01) }' ||
  fail "x[1000]=$x is off the log axis"

out=$("$probe" spectrum 22050 506 46) || fail "spectrum 22050 failed"
expect "$out" high_hz 11025
expect "$out" label "20 - 11025 Hz"
out=$("$probe" spectrum 60 506 46) || fail "spectrum 60 failed"
expect "$out" low_hz 0.9375
expect "$out" first_bin 128

# 171 bins of 48000/8192 Hz: 1001.953125 Hz, at amplitude 0.5, reads -6.02 dB in its own bin.
out=$("$probe" spectrum-sine 48000 1001.953125 0.5) || fail "spectrum-sine failed"
expect "$out" bin 171
level=$(echo "$out" | sed -n 's/^level_db=//p')
awk -v l="$level" 'BEGIN { exit !(l > -6.07 && l < -5.97) }' || fail "level $level is not -6.02 dB"

"$probe" spectrum 48000 506 2>/dev/null
[ $? -eq 2 ] || fail "a missing height was accepted"
"$probe" spectrum-sine 0 1000 0.5 2>/dev/null
[ $? -eq 2 ] || fail "a zero rate was accepted"
echo "frequency view ok"
