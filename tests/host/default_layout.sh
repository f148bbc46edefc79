#!/usr/bin/env bash
# A host that takes the plug-in's default layout (most Linux hosts) gets stereo in and out, so a
# stereo track runs one instance with its stereo stages; mono in with mono or stereo out stays
# available to a host that asks.
source "$(dirname "$0")/common.bash"
out=$("$host" layout "$bundle") || fail "layout failed: $out"
expect "$out" "default_inputs=2"
expect "$out" "default_outputs=2"
expect "$out" "accepts.mono_mono=true"
expect "$out" "accepts.mono_stereo=true"
expect "$out" "accepts.stereo_stereo=true"
expect "$out" "accepts.stereo_mono=false"
expect "$out" "accepts.surround=false"
echo "default_layout.sh: ok"
