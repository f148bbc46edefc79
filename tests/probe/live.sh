#!/usr/bin/env bash
# An A minor arpeggio at 48 kHz, analysed at 24 kHz: voiced A4 at the end, key A minor, the
# planner's scale A natural minor; --per-frame prints one line per finished frame.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
notes=""
for f in 220 261.6256 329.6276 440; do
  sox -n -r 48000 -c 1 -b 24 "$dir/n$f.wav" synth 0.3 sine $f vol 0.3 || exit 1
  notes="$notes $dir/n$f.wav"
done
sox $notes "$dir/bar.wav" || exit 1
sox "$dir/bar.wav" "$dir/line.wav" repeat 4 || exit 1
out=$("$probe" live --rate 24000 "$dir/line.wav") || { echo "live failed"; exit 1; }
for line in "sample_rate=24000" "frame=1024" "hop=128" "pitch_voiced=true" "key_tonic=9" "key_minor=true" \
            "key_valid=true" "scale_root=9" "scale_kind=2"; do
  grep -qx "$line" <<<"$out" || { echo "missing line: $line"; echo "$out"; exit 1; }
done
hz=$(grep '^pitch_hz=' <<<"$out" | cut -d= -f2)
awk -v hz="$hz" 'BEGIN { exit !(hz > 439 && hz < 441) }' || { echo "pitch $hz is not A4"; exit 1; }
frames=$(grep '^analysed_frames=' <<<"$out" | cut -d= -f2)
out=$("$probe" live --rate 24000 --per-frame "$dir/line.wav") || exit 1
lines=$(grep -c '^frame=[0-9]* time=' <<<"$out")
[ "$lines" -eq "$frames" ] || { echo "per-frame lines $lines, frames $frames"; exit 1; }
echo "probe live ok"
