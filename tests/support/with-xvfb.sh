#!/usr/bin/env bash
# with-xvfb.sh COMMAND [ARGUMENT...]: runs the command under a private X server on a display of
# its own (Xvfb picks a free one, so parallel tests never collide), with a fresh HOME, and passes on
# its exit status.
# The interface's test programs and probe scripts run through it.
set -u
work=$(mktemp -d /tmp/corvane-xvfb.XXXXXX)
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
cleanup() {
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 200); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "with-xvfb: Xvfb did not start: $(cat "$work/xvfb.log")" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
# A private HOME: an editor lists and creates the user's preset folder, which must be the test's own.
mkdir -p "$work/home"
export HOME="$work/home"
"$@"
