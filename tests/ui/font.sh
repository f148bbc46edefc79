#!/usr/bin/env bash
# The interface probe resolves the interface font to DejaVu Sans, bold and plain, at the asked height.
set -u
probe=$1
out=$("$probe" font 12 bold) || { echo "font failed"; exit 1; }
echo "$out" | grep -q '^typeface=DejaVu Sans$' || { echo "unexpected typeface: $out"; exit 1; }
echo "$out" | grep -q '^bold=true$' || { echo "not bold: $out"; exit 1; }
echo "$out" | grep -q '^height=12$' || { echo "wrong height: $out"; exit 1; }
"$probe" font 9.2 | grep -q '^bold=false$' || { echo "plain font is bold"; exit 1; }
"$probe" font -1 2>/dev/null
[ $? -eq 2 ] || { echo "a negative height was accepted"; exit 1; }
echo "font ok"
