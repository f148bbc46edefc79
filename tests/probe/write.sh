#!/usr/bin/env bash
# write: a loud stereo source goes out through every export writer; each result must open in the
# trade's own tools, and requests the writers refuse must fail with their texts.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
sox -n -r 48000 -b 24 -c 2 "$dir/in.wav" synth 2 sine 440 sine 660 gain 3 2>/dev/null || fail "sox failed"
sox -n -r 44100 -b 24 -c 1 "$dir/in44.wav" synth 1 sine 440 2>/dev/null || fail "sox failed"

for format in wav aiff flac ogg mp3 adm; do
  ext=$format; [ "$format" = adm ] && ext=adm.wav
  out=$("$probe" write "$format" "$dir/in.wav" "$dir/out.$ext") || fail "write $format failed: $out"
  echo "$out" | grep -qx 'success=true' || fail "$format: $out"
  echo "$out" | grep -qx 'frames=96000' || fail "$format frames: $out"
done

for f in out.wav out.aiff; do
  [ "$(soxi -b "$dir/$f")" = 24 ] && [ "$(soxi -s "$dir/$f")" = 96000 ] || fail "$f: soxi"
  peak=$(sox "$dir/$f" -n stats 2>&1 | awk '/^Pk lev dB/ {print $4}')
  awk -v p="$peak" 'BEGIN { exit !(p <= -1.0) }' || fail "$f: peak $peak above -1 dBFS"
done
flac -t -s "$dir/out.flac" || fail "flac -t"
[ "$(metaflac --show-bps "$dir/out.flac")" = 24 ] || fail "flac bits"
ogginfo "$dir/out.ogg" >/dev/null || fail "ogginfo"
mp3val "$dir/out.mp3" | grep -q -E 'WARNING|ERROR' && fail "mp3val"
[ "$(ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 "$dir/out.mp3")" = 320000 ] || fail "mp3 bit rate"
"$probe" write mp3 "$dir/in.wav" "$dir/out256.mp3" --bitrate 256 >/dev/null || fail "mp3 256"
[ "$(ffprobe -v error -show_entries stream=bit_rate -of csv=p=0 "$dir/out256.mp3")" = 256000 ] || fail "mp3 256 rate"
[ "$(ffprobe -v error -show_entries stream=codec_name,channels -of csv=p=0 "$dir/out.adm.wav")" = "pcm_s24le,2" ] ||
  fail "adm ffprobe"

out=$("$probe" write adm "$dir/in44.wav" "$dir/bad.wav")
[ $? -eq 1 ] || fail "44.1 kHz ADM not refused"
echo "$out" | grep -qx 'error=ADM BWF export requires a 48 kHz source. Convert the source to 48 kHz first.' ||
  fail "ADM rate text: $out"
[ -e "$dir/bad.wav" ] && fail "refused ADM left a file"
"$probe" write mp4 "$dir/in.wav" "$dir/x.mp4" 2>/dev/null; [ $? -eq 2 ] || fail "unknown format not a usage error"
echo "write ok"
