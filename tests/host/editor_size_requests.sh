#!/usr/bin/env bash
# A host's size requests come back within the editor's limits (900 x 507 to 1440 x 811) at its
# ratio (1024 : 577), both when the host asks the view first and when it sets a size unasked, as
# Linux hosts do when the user drags their window. Run under a private X server.
source "$(dirname "$0")/common.bash"
# W H, then the size expected back; by hand: 1200 x 577/1024 = 676.2.
while read -r w h ew eh; do
  out=$("$host" size "$bundle" "$w" "$h") || fail "size $w x $h failed: $out"
  expect "$out" "checked_width=$ew"
  expect "$out" "checked_height=$eh"
  expect "$out" "settled_width=$ew"
  expect "$out" "settled_height=$eh"
done <<'TABLE'
1800 1116 1440 811
700 400 900 507
1200 676 1200 676
TABLE
# Off the ratio, set unasked: the width leads.
out=$("$host" size "$bundle" 1200 600) || fail "size 1200 x 600 failed: $out"
expect "$out" "settled_width=1200"
expect "$out" "settled_height=676"
echo "editor_size_requests.sh: ok"
