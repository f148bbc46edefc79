#!/usr/bin/env bash
# Screenshots of the editor for anyone to look at: the real standalone application at its smallest,
# default and largest sizes (900 x 548, 1024 x 623, 1440 x 876), sized by dragging the editor's resize
# corner, and the plug-in editor drawn by the interface probe's harness at 900 x 507, 1024 x 577 and
# 1440 x 811. Usage: tests/editor_screenshots.sh <standalone app> <ui_probe> [out dir]
out=$(realpath -m "${3:-screenshots/editor}")
probe=$2
source "$(dirname "${BASH_SOURCE[0]}")/app/common.bash" "$1" ""
mkdir -p "$out"
start_x

start_app_top_left

# shoot NAME WxH: waits for the window at that size, lets it paint and saves it.
shoot() {
  size_is() { [ "$(window_size "$window")" = "$1" ]; }
  wait_until 5 size_is "$2" || fail "the window is $(window_size "$window"), expected $2"
  xdotool mousemove 1599 999  # no hover highlight in the picture
  sleep 1
  import -window "$window" "$out/$1.png" || fail "import failed"
  echo "$out/$1.png"
}

shoot standalone-1024x623 1024x623
drag_resize_corner "$window" 5 5
shoot standalone-900x548 900x548
drag_resize_corner "$window" 1599 999
shoot standalone-1440x876 1440x876
kill -INT "$app_pid"
expect_exit 20

for size in "900 507" "1024 577" "1440 811"; do
  read -r w h <<<"$size"
  "$probe" snapshot plugin "$w" "$h" "$out/plugin-${w}x$h.png" >/dev/null || fail "the probe's snapshot failed"
  echo "$out/plugin-${w}x$h.png"
done
