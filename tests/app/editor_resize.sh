#!/usr/bin/env bash
# The real application's editor follows its size rule: dragging the editor's bottom-right resize
# corner beyond both limits gives 1440 x 876 and 900 x 548, and every size in between keeps the
# 1024 : 623 ratio (the height is the width's, to the nearest pixel). The window follows the editor.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
start_app_top_left

size_of() { window_size "$window"; }
drag_corner() { drag_resize_corner "$window" "$1" "$2"; }
size_is() { [ "$(size_of)" = "$1" ]; }
expect_size() { wait_until 5 size_is "$1" || fail "the window is $(size_of) after $2, expected $1"; }

expect_size 1024x623 "opening"
drag_corner 1599 999
expect_size 1440x876 "dragging beyond the largest size"
drag_corner 5 5
expect_size 900x548 "dragging beyond the smallest size"
for target in 1000x700 1200x600 1333x999 950x100; do
  IFS=x read -r tx ty <<<"$target"
  drag_corner "$tx" "$ty"
  IFS=x read -r w h <<<"$(size_of)"
  [ "$w" -ge 900 ] && [ "$w" -le 1440 ] || fail "width $w out of its limits after dragging to $target"
  expected=$(python3 -c "print(round($w * 623 / 1024))")
  [ "$h" -eq "$expected" ] || fail "after dragging to $target the window is ${w}x$h, not at the ratio (${w}x$expected)"
done

kill -INT "$app_pid"
expect_exit 20
echo "editor resize ok"
