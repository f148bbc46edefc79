#!/usr/bin/env bash
# The probe lists the processor's 60 parameters in host order with their attributes.
set -u
probe=$1
out=$("$probe" params) || { echo "params failed"; exit 1; }
expect() {
  grep -qxF "$1" <<<"$out" || { echo "missing line: $1"; exit 1; }
}
expect "count=60"
expect "param.1.id=key"
expect "param.1.choices=Auto|C|C#|D|D#|E|F|F#|G|G#|A|A#|B"
expect "param.4.id=max_shift"
expect "param.4.range=0,200,0.100000001,0.449999988"
expect "param.7.kind=int"
expect "param.7.default=5"
expect "param.8.kind=bool"
expect "param.8.default=1"
expect "param.32.id=side_harmonics"
expect "param.32.default_text=Off"
expect "param.34.label=dBTP"
expect "param.36.id=capture_mode"
expect "param.36.meta=true"
expect "param.36.automatable=false"
expect "param.37.id=premix_energy"
expect "param.37.meta=false"
expect "param.37.automatable=false"
expect "param.47.default_text=Full Mix"
expect "param.60.id=width_amount"
[ "$(grep -c '\.id=' <<<"$out")" -eq 60 ] || { echo "not 60 ids"; exit 1; }
[ "$(grep -c '\.automatable=false' <<<"$out")" -eq 3 ] || { echo "not 3 non-automatable parameters"; exit 1; }
"$probe" params extra 2>/dev/null
[ $? -eq 2 ] || { echo "an argument was not refused"; exit 1; }
echo "probe params ok"
