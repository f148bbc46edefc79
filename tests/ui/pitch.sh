#!/usr/bin/env bash
# The interface probe's pitch command from outside: the pitch display's texts and colours for a
# live note with key and tempo, and for no input.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() {
  echo "$1" | grep -qxF "$2=$3" || fail "expected $2=$3, got: $(echo "$1" | grep "^$2=")"
}

out=$("$probe" pitch 440 0.5 -3.2 128.4 0.3 "A minor" 0.5) || fail "pitch failed"
expect "$out" left "LIVE A4  440.0 Hz"
expect "$out" left_colour ffa8b878
expect "$out" right "CORR -3.2 ct"
expect "$out" right_colour ffd1b968
expect "$out" footer "CORRECTION FIELD  |  KEY A MINOR  |  BPM 128"
expect "$out" footer_colour c2b9bdb2

out=$("$probe" pitch 0 0 0 0 0 "" 0) || fail "pitch without input failed"
expect "$out" left "LIVE --  WAITING FOR INPUT"
expect "$out" left_colour ffb9bdb2
expect "$out" right "CORR +0.0 ct"
expect "$out" right_colour ffb9bdb2
expect "$out" footer "CORRECTION FIELD  |  SIGNAL PATH"

"$probe" pitch 440 0.5 2>/dev/null
[ $? -eq 2 ] || fail "too few readouts were accepted"
echo "pitch ok"
