#!/usr/bin/env bash
# Every state of the editor worth looking at, drawn by the interface probe's harness at the three
# reference sizes of either host (standalone 900 x 548, 1024 x 623, 1440 x 876; plug-in 900 x 507,
# 1024 x 577, 1440 x 811): idle, each settings page, TONE / AIR, SPACE FX, tips on with a tooltip,
# after the "Noxley Master" preset, after a failed import (the red status line) and a knob with its
# value box as while held. Each picture is checked to have the editor's size.
# Usage: tests/editor_state_screenshots.sh <ui_probe> [out dir]
set -u
probe=$1
out=$(realpath -m "${2:-screenshots/states}")
mkdir -p "$out"
work=$(mktemp -d /tmp/corvane-states.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Not audio at all: the import fails and leaves its red line.
printf 'not audio, only a name that says so\n' >"$work/broken.wav"

shoot() {  # shoot HOST W H NAME OPTIONS...
  local host=$1 w=$2 h=$3 name=$4
  shift 4
  local file="$out/$host-${w}x$h-$name.png"
  "$probe" snapshot "$host" "$w" "$h" "$file" "$@" >"$work/log" 2>&1 || fail "$name: $(cat "$work/log")"
  [ "$(identify -format '%wx%h' "$file")" = "${w}x$h" ] || fail "$file is not ${w}x$h"
  echo "$file"
}

for size in "standalone 900 548" "standalone 1024 623" "standalone 1440 876" \
  "plugin 900 507" "plugin 1024 577" "plugin 1440 811"; do
  read -r host w h <<<"$size"
  shoot "$host" "$w" "$h" idle
  if [ "$host" = standalone ]; then
    shoot "$host" "$w" "$h" settings-file settings=file
    shoot "$host" "$w" "$h" settings-audio settings=audio
  fi
  shoot "$host" "$w" "$h" settings-advanced settings=advanced
  shoot "$host" "$w" "$h" tone-air toneair
  shoot "$host" "$w" "$h" space-fx spacefx
  shoot "$host" "$w" "$h" tip tip=captureButton
  # The factory presets come with the presets' branch; until the list has it, say so.
  if "$probe" snapshot "$host" "$w" "$h" "$work/probe.png" "preset=Noxley Master" >/dev/null 2>&1; then
    shoot "$host" "$w" "$h" noxley-master "preset=Noxley Master"
  else
    echo "SKIP: no \"Noxley Master\" in this build's preset list"
  fi
  shoot "$host" "$w" "$h" failed-import "import=$work/broken.wav"
  shoot "$host" "$w" "$h" knob-held hold=outputCeilingKnob
done
