#!/usr/bin/env bash
# ui_probe meter: the meter's ballistics seen from outside. Over-range and non-finite readings,
# the 14 % fall, the peak hold, repaints only on change, and the snap after a meter-type change.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() { echo "$out" | grep -qxF -- "$1" || fail "missing '$1' in: $out"; }

out=$("$probe" meter PEAK 9 -100 nan) || fail "meter failed"
expect 'level[0]=6'
expect 'peak[0]=6'
# -100 counts as -72: one fall step of 14 % from +6.
expect 'level[1]=-4.92000008'
expect 'peak[1]=6'

out=$("$probe" meter 0 -10 -40 -40 -40 -40) || fail "meter failed"
expect 'level[1]=-14.1999998'
expect 'level[2]=-17.8120003'
expect 'peak[4]=-10'

out=$("$probe" meter PEAK -20 -20 -20) || fail "meter failed"
expect 'repaints[0]=1'
expect 'repaints=1'

# A type other than the meter's first (PEAK) snaps the first update; the rest fall as usual.
out=$("$probe" meter K-20 0 -40) || fail "meter failed"
expect 'type_caption=K-20'
expect 'level[0]=0'
expect 'level[1]=-5.5999999'

"$probe" meter LOUD -3 2>/dev/null
[ $? -eq 2 ] || fail "an unknown meter type was accepted"
"$probe" meter PEAK 2>/dev/null
[ $? -eq 2 ] || fail "a meter without levels was accepted"
echo "meter ok"
