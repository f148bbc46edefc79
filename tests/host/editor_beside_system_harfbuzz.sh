#!/usr/bin/env bash
# The editor opens and paints in a host that has the system's HarfBuzz loaded before the plug-in
# (every host built on GTK or Qt). Regression: the plug-in's exported HarfBuzz calls went partly to
# the host's copy, and the faceplate's lettering crashed the host on the first paint.
# Run under a private X server (tests/support/with-xvfb.sh).
source "$(dirname "$0")/common.bash"
out_dir=${3:-$(mktemp -d)}
mkdir -p "$out_dir"
out=$("$host" paint "$bundle" "$out_dir/plugin-editor.png") || fail "paint failed ($?): $out"
expect "$out" "editor_width=1024"
expect "$out" "editor_height=577"
# The faceplate covers the window, dark metal with lit lettering, knobs and displays (0.44 of the
# pixels above a dark grey, about 10000 colours); a window the editor never painted is black.
awk -v f="$(value "$out" lit_fraction)" 'BEGIN { exit !(f > 0.2) }' || fail "the editor left the window dark: $out"
[ "$(value "$out" colours)" -gt 1000 ] || fail "the window shows too few colours: $out"
echo "editor_beside_system_harfbuzz.sh: ok"
