#!/usr/bin/env bash
# ui_probe strings: the help table has 75 texts, the partner table 12 rows, the meter types seven
# captions; a few rows, the ASCII " - " of the help texts and the em dash of the meter tooltips.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
out=$("$probe" strings) || fail "strings failed"
expect() { echo "$out" | grep -qxF -- "$1" || fail "missing '$1'"; }
expect 'tips=75'
expect 'partners=12'
[ "$(echo "$out" | grep -c '^tip\.')" -eq 75 ] || fail "not 75 help texts"
[ "$(echo "$out" | grep -c '^partner\.')" -eq 12 ] || fail "not 12 partners"
expect 'tip.output=Output - final gain leaving the plug-in, after every other stage.'
expect 'tip.pan_depth=Pan Depth - how far automatic placement is allowed to move a source off centre.'
expect 'partner.spatial_width=spatial_enable'
expect 'partner.spatial_depth=spatial_enable'
expect 'partner.print_headroom_amount=print_headroom'
expect 'meter_type[0]=PEAK'
expect 'meter_type[6]=TRUE PK'
expect 'meter.IN.tooltip=Input meter — Input Trim is the adjacent front-panel knob'
expect 'strip.OUT.tooltip=OUT meter — click to reset the held peak'
# Every help text is plain ASCII: the texts separate their name with " - ", never a dash glyph.
if echo "$out" | grep '^tip\.' | LC_ALL=C grep -q '[^ -~]'; then fail "a help text holds a non-ASCII character"; fi
[ "$(echo "$out" | grep '^tip\.' | grep -c ' - ')" -eq 75 ] || fail "a help text lacks its ' - '"
echo "strings ok"
