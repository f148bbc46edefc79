#!/usr/bin/env bash
# `corvane_probe open` reports the reader the chain chose with the file's rate, channels, length
# and peak, and a refused file's error text with exit code 1.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }

sox -n -r 48000 -c 2 -b 24 "$dir/tone.wav" synth 12345s sine 1000 vol 0.5 || fail "sox failed"
out=$("$probe" open "$dir/tone.wav") || fail "open of a WAV file failed"
grep -qx 'reader=WAV file' <<<"$out" || fail "reader kind wrong: $out"
grep -qx 'converted=false' <<<"$out" || fail "a WAV file reported as converted: $out"
grep -qx 'sample_rate=48000' <<<"$out" || fail "rate wrong: $out"
grep -qx 'channels=2' <<<"$out" || fail "channels wrong: $out"
grep -qx 'frames=12345' <<<"$out" || fail "length wrong: $out"
peak=$(sed -n 's/^peak=//p' <<<"$out")
awk -v p="$peak" 'BEGIN { exit !(p > 0.4999 && p < 0.5001) }' || fail "peak $peak is not 0.5"

ffmpeg -nostdin -v error -y -i "$dir/tone.wav" -c:a alac -f mp4 "$dir/tone.m4a" || fail "ffmpeg failed"
out=$("$probe" open "$dir/tone.m4a") || fail "open of an M4A file failed"
grep -qx 'reader=Core Audio URL' <<<"$out" || fail "M4A reader kind wrong: $out"
grep -qx 'frames=12345' <<<"$out" || fail "M4A length wrong: $out"

ffmpeg -nostdin -v error -y -i "$dir/tone.wav" -c:a aac -f adts "$dir/tone.aac" || fail "ffmpeg failed"
mkdir "$dir/tmp"
out=$(TMPDIR="$dir/tmp" "$probe" open "$dir/tone.aac") || fail "open of an ADTS file failed"
grep -qx 'converted=true' <<<"$out" || fail "ADTS not reported as converted: $out"
grep -qx 'sample_rate=48000' <<<"$out" || fail "ADTS rate wrong: $out"
# The converted file and the process's private folder are gone once the probe has ended.
[ -z "$(ls -A "$dir/tmp")" ] || fail "temporary files left: $(ls -AR "$dir/tmp")"

printf 'not audio' > "$dir/notes.mp3"
out=$("$probe" open "$dir/notes.mp3")
[ $? -eq 1 ] || fail "a refused file did not exit with 1"
[ "$out" = "error=Could not read the file — unsupported or corrupt." ] || fail "error text wrong: $out"
echo "probe open ok"
