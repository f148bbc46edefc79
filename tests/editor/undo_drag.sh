#!/usr/bin/env bash
# Undo and redo of a real drag, from outside: the editor in a window under the private X server, a
# three-second xdotool drag on the de-esser knob records nothing while the button is held and
# exactly one step once it is released; Ctrl+Z brings the value back and Ctrl+Shift+Z restores the
# dragged value. The probe reports the parameter and the history's queue lengths as they change.
set -u
probe=$1
work=$(mktemp -d)
log="$work/probe.log"
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $1"
  sed 's/^/  probe: /' "$log"
  exit 1
}
wait_until() {  # wait_until SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}
last() { sed -n "s/^$1=//p" "$log" | tail -n1; }
is() { [ "$(last "$1")" = "$2" ]; }

"$probe" editor-window standalone 40 deess_amount deEssKnob >"$log" 2>&1 &
pid=$!
wait_until 20 is ready true || fail "the editor window did not open"
IFS=, read -r x y <<<"$(last deEssKnob)"
before=$(last value)
is history 0,0 || fail "a fresh history should hold no step"

xdotool mousemove --sync "$x" "$y" mousedown 1
for i in $(seq 30); do  # three seconds of dragging upwards
  xdotool mousemove --sync "$x" $((y - 2 * i))
  sleep 0.1
done
dragged=$(last value)
[ "$dragged" != "$before" ] || fail "the drag did not move the knob"
is history 0,0 || fail "a step was recorded while the button was held"
xdotool mouseup 1
wait_until 5 is history 1,0 || fail "the release did not record one step"
sleep 1
is history 1,0 || fail "the drag became more than one step"
dragged=$(last value)

xdotool key ctrl+z
wait_until 5 is value "$before" || fail "Ctrl+Z did not restore $before"
wait_until 5 is history 0,1 || fail "Ctrl+Z left the history at $(last history)"
xdotool key ctrl+shift+z
wait_until 5 is value "$dragged" || fail "Ctrl+Shift+Z did not bring back $dragged"
wait_until 5 is history 1,0 || fail "Ctrl+Shift+Z left the history at $(last history)"
echo "undo drag ok"
