#!/usr/bin/env bash
# A process without a display (a command-line exporter) loads the plug-in, plays a few seconds
# through it, saves and restores its state and unloads it, fifty times in a row, without touching
# an X server and without a crash or a hang. Regression: the plug-in's message thread connected to
# ":0.0" in such a process.
source "$(dirname "$0")/common.bash"
count=${3:-50}
out=$(env -u DISPLAY timeout 600 "$host" cycles "$bundle" "$count" 3) || fail "cycles failed ($?): $out"
expect "$out" "cycles=$count"
expect "$out" "output_finite=true"
[ "$(value "$out" state_bytes)" -gt 0 ] || fail "no state saved: $out"
# Two more cycles under strace: no connection to an X server is even tried. (A leak check cannot
# run in a traced process: under AddressSanitizer the fifty cycles above make it.)
if command -v strace >/dev/null; then
  log=$(mktemp)
  env -u DISPLAY ASAN_OPTIONS="${ASAN_OPTIONS:-} detect_leaks=0" strace -f -qq -e trace=connect -o "$log" \
    "$host" cycles "$bundle" 2 0.5 >/dev/null ||
    fail "cycles under strace failed"
  if grep -q "X11-unix" "$log"; then
    grep "X11-unix" "$log" | head -n 3 >&2
    rm -f "$log"
    fail "the plug-in tried to connect to an X server"
  fi
  rm -f "$log"
fi
echo "headless_cycles.sh: ok"
