#!/usr/bin/env bash
# The interface probe's editor commands, checked from outside: the size rule of both hosts, the
# initial lever and Capture As from the parameters, the live editor's bounds and layers, the
# settings tooltip per host, a snapshot, and refusals of bad arguments.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() {  # expect OUTPUT LINE
  grep -qx -- "$2" <<<"$1" || fail "missing line '$2' in: $1"
}

out=$("$probe" size standalone 3000 3000) || fail "size failed"
expect "$out" "width=1440"
expect "$out" "height=876"
out=$("$probe" size standalone 10 10) || fail "size failed"
expect "$out" "width=900"
expect "$out" "height=548"
out=$("$probe" size plugin) || fail "size failed"
expect "$out" "width=1024"
expect "$out" "height=577"
expect "$out" "min_height=507"
expect "$out" "max_height=812"

out=$("$probe" param plugin overdrive_mode=2 capture_source=2) || fail "param failed"
expect "$out" "overdriveSwitch.threeWayPosition=2"
expect "$out" "overdriveSwitch.toggleState=true"
expect "$out" "captureSourceCombo.shownText=Bass"

out=$("$probe" dump-bounds standalone 1024 623) || fail "dump-bounds failed"
expect "$out" "settingsButton=979,13,28,28"
expect "$out" "seekSlider=132,586,602,25"
expect "$out" "statusLabel=8,546,1008,25"
expect "$out" "voiceLearnButton.visible=false"
expect "$out" "mainArea=8,50,1008,428"
out=$("$probe" dump-bounds plugin 900 507) || fail "plug-in dump-bounds failed"
expect "$out" "captureButton=116,354,134,33"
expect "$out" "settingsPanel=176,12,548,483"
expect "$out" "playButton.index=-1"
out=$("$probe" dump-bounds standalone 900 548 spacefx) || fail "SPACE FX dump-bounds failed"
expect "$out" "imagerButton=631,209,142,23"
expect "$out" "imagerButton.visible=true"

expect "$("$probe" dump-texts standalone)" "settingsButton.tooltip=Import, export, audio devices, and advanced options"
expect "$("$probe" dump-texts plugin)" "settingsButton.tooltip=Advanced processing options"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=$("$probe" snapshot plugin 900 507 "$work/editor.png") || fail "snapshot failed"
expect "$out" "width=900"
[ -s "$work/editor.png" ] || fail "no snapshot written"
[ "$(identify -format '%wx%h' "$work/editor.png")" = "900x507" ] || fail "the snapshot has the wrong size"

"$probe" size sideways 2>/dev/null
[ $? -eq 2 ] || fail "an unknown host was accepted"
"$probe" param plugin no_such_id=1 2>/dev/null
[ $? -eq 2 ] || fail "an unknown parameter was accepted"
"$probe" snapshot plugin "$work/x.png" 2>/dev/null
[ $? -eq 2 ] || fail "a snapshot without a size was accepted"
echo "editor probe ok"
