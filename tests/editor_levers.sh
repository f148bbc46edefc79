#!/usr/bin/env bash
# The OVERDRIVE lever in the real standalone application: three clicks with xdotool take it through
# Soft and Hard back to Off, and each click redraws it. With the pointer moved away before each
# screenshot, the lever's rectangle differs between consecutive screenshots, and the first (Off)
# equals the last (Off again). Usage: tests/editor_levers.sh <standalone app> <ui_probe>
probe=$2
source "$(dirname "${BASH_SOURCE[0]}")/app/common.bash" "$1" ""
start_x
start_app_top_left

size_is() { [ "$(window_size "$window")" = "$1" ]; }
wait_until 5 size_is 1024x623 || fail "the window is $(window_size "$window"), expected 1024x623"
# The lever's place in the window, from the editor's layout at this size.
bounds=$("$probe" dump-bounds standalone 1024 623 | sed -n 's/^overdriveSwitch=//p')
IFS=, read -r lx ly lw lh <<<"$bounds"
[ -n "$lh" ] || fail "no bounds for the overdrive lever"

shot() {  # shot N: the lever's rectangle, with the pointer away from every control
  xdotool mousemove 1599 999
  sleep 0.7
  import -window "$window" -crop "${lw}x${lh}+${lx}+${ly}" +repage "$work/lever$1.png" || fail "import failed"
}
# Pixels that differ by more than anti-aliasing: the lever's edge and the lamp's rim may land a few
# levels apart from one repaint to the next (up to 9 pixels by 12 %), a position change moves
# dozens of pixels by far more.
changed() { compare -metric AE -fuzz 15% "$work/lever$1.png" "$work/lever$2.png" null: 2>&1; }
differ() { [ "$(changed "$1" "$2")" -gt 20 ]; }
alike() { [ "$(changed "$1" "$2")" = "0" ]; }

shot 0
for click in 1 2 3; do
  xdotool mousemove --window "$window" --sync $((lx + lw / 2)) $((ly + lh / 2)) click 1
  shot "$click"
  differ $((click - 1)) "$click" || fail "click $click did not redraw the lever"
done
alike 0 3 || fail "three clicks did not bring the lever back to Off"
differ 1 2 || fail "Soft and Hard look the same"
kill -INT "$app_pid"
expect_exit 20
echo "overdrive lever ok"
