#!/usr/bin/env bash
# The interface probe prints the editor layout: the default standalone window, the plug-in editor
# without a transport strip, the SPACE FX page and a switched-off meter, and refuses bad sizes.
set -u
probe=$1
fail() { echo "$1"; exit 1; }
expect() {  # expect OUTPUT LINE
  grep -qx -- "$2" <<<"$1" || fail "missing line '$2' in: $1"
}

out=$("$probe" layout 1024 623 standalone) || fail "layout failed"
expect "$out" "settingsButton=979,13,28,28"
expect "$out" "presetCombo=350,13,240,28"
expect "$out" "fileLabel=828,586,176,25"
expect "$out" "mainArea=8,50,1008,428"
expect "$out" "liveReadoutArea=305,191,230,16"
expect "$out" "premixButton=591,408,68,51"
expect "$out" "deEssKnob.visible=true"
expect "$out" "imagerButton.visible=false"
expect "$out" "widenerKnob=0,0,0,0"
expect "$out" "front=modeToggle,analyzerDetectButton"
grep -q '^imagerButton=' <<<"$out" && fail "a closed page's button was placed"

out=$("$probe" layout 1024 577 plugin) || fail "plug-in layout failed"
expect "$out" "transportArea=0,0,0,0"
expect "$out" "statusLabel=8,544,1008,25"
grep -q '^playButton=' <<<"$out" && fail "a plug-in editor's layout placed the play button"

out=$("$probe" layout 900 548 standalone spacefx noinmeter) || fail "SPACE FX layout failed"
expect "$out" "imagerButton=631,209,142,23"
expect "$out" "spatialDetectButton=631,236,142,23"
expect "$out" "dryWetKnob.visible=false"
expect "$out" "widthKnob.visible=true"
expect "$out" "inputMeter=0,0,0,0"

"$probe" layout 1024 2>/dev/null
[ $? -eq 2 ] || fail "a missing height was accepted"
"$probe" layout 1024 623 sideways 2>/dev/null
[ $? -eq 2 ] || fail "an unknown option was accepted"
echo "layout ok"
