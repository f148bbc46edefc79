#!/usr/bin/env bash
# ui_probe knob: a knob on a real processor's parameter tree reports its help text, its value text in
# the parameter's own format, its partner switch and its layout; an id outside the layout still
# builds a knob, with the fallback help text and the slider's own decimals.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() { echo "$out" | grep -qxF -- "$1" || fail "missing '$1' in: $out"; }

out=$("$probe" knob deess_amount DE-ESS % 0 rotary 25) || fail "knob deess_amount failed"
expect 'value_text=25.0%'
expect 'partner=deess_enable'
expect 'description=DE-ESS parameter control'
expect 'caption_bounds=0 0 72 13'
expect 'slider_bounds=1 13 70 77'
echo "$out" | grep -q '^tooltip=De-Esser Amount - how hard sibilance' || fail "help text: $out"

out=$("$probe" knob output "OUTPUT GAIN" " dB" 1 rotary -6.3) || fail "knob output failed"
expect 'value_text=-6.3 dB'
expect 'partner='

out=$("$probe" knob premix_energy PREMIX " dB" 0 hero -2.29) || fail "knob premix_energy failed"
expect 'value_text=-2.29 dB'
expect 'caption_bounds=0 0 120 22'

out=$("$probe" knob not_a_parameter MYSTERY " st" 2 linearHorizontal) || fail "unbound knob failed"
expect 'bound=false'
expect 'tooltip=MYSTERY control'
expect 'value_text=0.00 st'
expect 'caption_bounds=0 0 80 30'
expect 'slider_bounds=84 0 152 30'

out=$("$probe" knob spatial_depth "" % 0 linearVertical) || fail "empty caption failed"
expect 'description= parameter control'
expect 'partner=spatial_enable'
expect 'caption_bounds=0 0 40 14'

"$probe" knob air AIR % 0 sideways 2>/dev/null
[ $? -eq 2 ] || fail "an unknown style was accepted"
"$probe" knob air AIR % x 2>/dev/null
[ $? -eq 2 ] || fail "non-numeric decimals were accepted"
echo "knob ok"
