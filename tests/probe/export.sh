#!/usr/bin/env bash
# export: a stereo source goes out through the export job in every format under its default name;
# each file opens in the trade's tools and stays under the ceiling, and refused or cancelled
# exports leave nothing behind.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
sox -n -r 48000 -b 24 -c 2 "$dir/song.wav" synth 3 sine 110 sine 165 gain 2 2>/dev/null || fail "sox failed"

for format in wav flac aiff ogg mp3 mp3-256 adm; do
  rm -f "$dir"/song_processed.*
  out=$(cd "$dir" && "$probe" export "$format" song.wav) || fail "export $format failed: $out"
  echo "$out" | grep -qx 'success=true' || fail "$format: $out"
  echo "$out" | grep -qx 'frames=144000' || fail "$format frames: $out"
  case $format in mp3|mp3-256) ext=mp3 ;; adm) ext=wav ;; *) ext=$format ;; esac
  [ -f "$dir/song_processed.$ext" ] || fail "$format: default name song_processed.$ext missing"
  echo "$out" | grep -qx "notice=EXPORT COMPLETE | song_processed.$ext.*" || fail "$format notice: $out"
  ffprobe -v error "$dir/song_processed.$ext" || fail "$format: ffprobe refuses the file"
  if [ "$ext" != mp3 ] && [ "$format" != ogg ]; then
    peak=$(ffmpeg -v error -i "$dir/song_processed.$ext" -f wav -c:a pcm_f32le - | sox -t wav - -n stats 2>&1 |
      awk '/^Pk lev dB/ {print $4}')
    awk -v p="$peak" 'BEGIN { exit !(p <= -1.0) }' || fail "$format: peak $peak above -1 dBFS"
  fi
done
[ "$(ls -A "$dir" | wc -l)" -eq 2 ] || fail "left-over files: $(ls -A "$dir")"

mkdir "$dir/real" && cp "$dir/song.wav" "$dir/real/take.wav" && ln -s "$dir/real" "$dir/link"
out=$("$probe" export wav "$dir/real/take.wav" "$dir/link/take.wav")
[ $? -eq 1 ] || fail "export onto the source through a symlinked folder not refused"
echo "$out" | grep -qx 'error=Output must be a different file from the source.' || fail "symlink text: $out"
cmp -s "$dir/song.wav" "$dir/real/take.wav" || fail "the source was changed"

for format in wav flac mp3 adm; do
  out=$("$probe" export "$format" "$dir/real/take.wav" "$dir/real/cancelled.out" --cancel-after 2)
  echo "$out" | grep -qx 'error=Cancelled.' || fail "$format cancel: $out"
done
[ "$(ls -A "$dir/real" | wc -l)" -eq 1 ] || fail "cancel left files: $(ls -A "$dir/real")"

# A lossy export holds the ceiling the user chose, and says so before and after.
sox -n -r 48000 -b 24 -c 2 "$dir/noise.wav" synth 2 whitenoise 2>/dev/null || fail "sox failed"
for format in ogg mp3; do
  out=$("$probe" export "$format" "$dir/noise.wav" "$dir/noise.out" --ceiling -2) || fail "$format at -2: $out"
  upper=$(echo "$format" | tr a-z A-Z)
  echo "$out" | grep -qx "start_notice=EXPORTING $upper | PRE-ENCODE -3.0 dBTP | VERIFY -2.0 dBTP" ||
    fail "$format start notice: $out"
  echo "$out" | grep -qx 'ceiling_dbtp=-2' && echo "$out" | grep -qx 'render_ceiling_dbtp=-3' ||
    fail "$format ceilings: $out"
  echo "$out" | grep -q '^notice=EXPORT COMPLETE | noise.out | VERIFIED -[0-9.]* dBTP$' || fail "$format notice: $out"
  peak=$(ffmpeg -nostats -hide_banner -i "$dir/noise.out" -af ebur128=peak=true -f null - 2>&1 |
    awk '/Peak:/ {p=$2} END {print p}')
  awk -v p="$peak" 'BEGIN { exit !(p <= -2.0) }' || fail "$format at -2: ffmpeg measures $peak dBTP"
  rm -f "$dir/noise.out"
done

# A loudness target missed says which way: white noise at about +1 LUFS stays over -14 LUFS after
# the 12 dB cut limit (once reported "TARGET SHORT 0.0 LU"), quiet pink noise stays short of it after
# the 6 dB boost limit; the figure is what ffmpeg measures in the file.
sox -n -r 48000 -b 24 -c 2 "$dir/hot.wav" synth 10 whitenoise 2>/dev/null || fail "sox failed"
sox -n -r 48000 -b 24 -c 2 "$dir/soft.wav" synth 10 pinknoise gain -30 2>/dev/null || fail "sox failed"
for row in "hot OVER loudness_overshoot_lu 1" "soft SHORT loudness_shortfall_lu -1"; do
  read -r name word key sign <<<"$row"
  out=$("$probe" export wav "$dir/$name.wav" "$dir/$name.out.wav" --loudness -14) || fail "$name loudness: $out"
  figure=$(echo "$out" | sed -n "s/^$key=//p")
  echo "$out" | grep -qx "notice=EXPORT COMPLETE | $name.out.wav | TARGET $word $(printf '%.1f' "$figure") LU" ||
    fail "$name notice: $out"
  lufs=$(ffmpeg -nostats -hide_banner -i "$dir/$name.out.wav" -af ebur128 -f null - 2>&1 |
    awk '/^ *I:/ {i=$2} END {print i}')
  awk -v f="$figure" -v l="$lufs" -v s="$sign" 'BEGIN { d = s * (l + 14); exit !(f > 1 && d - f < 0.2 && f - d < 0.2) }' ||
    fail "$name: reported $figure LU $word, ffmpeg measures $lufs LUFS"
  echo "$name: TARGET $word $figure LU, ffmpeg measures $lufs LUFS"
  rm -f "$dir/$name.out.wav"
done
rm -f "$dir/hot.wav" "$dir/soft.wav"

# A silent stem is a valid lossy export.
sox -n -r 48000 -b 24 -c 2 "$dir/silent.wav" trim 0 2 2>/dev/null || fail "sox failed"
for format in ogg mp3; do
  out=$("$probe" export "$format" "$dir/silent.wav" "$dir/silent.out") || fail "silent $format: $out"
  echo "$out" | grep -qx 'notice=EXPORT COMPLETE | silent.out | VERIFIED SILENT' || fail "silent $format: $out"
  rm -f "$dir/silent.out"
done

# A format that cannot take the source says what it takes and what the source has.
sox -n -r 256000 -b 24 -c 2 "$dir/ultrasonic.wav" synth 0.2 sine 440 2>/dev/null || fail "sox failed"
out=$("$probe" export ogg "$dir/ultrasonic.wav")
[ $? -eq 1 ] || fail "256 kHz to Ogg-Vorbis not refused: $out"
echo "$out" | grep -qx 'error=Ogg-Vorbis takes sample rates up to 200 kHz; this source is 256 kHz.' ||
  fail "256 kHz to Ogg-Vorbis: $out"
[ ! -e "$dir/ultrasonic_processed.ogg" ] || fail "256 kHz to Ogg-Vorbis left a file"
rm -f "$dir/noise.wav" "$dir/silent.wav" "$dir/ultrasonic.wav"

# The chain processes mono and stereo: a source of more channels once exported as silence in every
# format but MP3. Every format refuses it with the chain's text (before MP3's own), leaving nothing;
# a mono source still exports in every format, audibly, as one channel.
mkdir "$dir/many"
sox -n -r 48000 -b 24 -c 1 "$dir/many/c1.wav" synth 1 sine 440 gain -12 2>/dev/null || fail "sox failed"
for channels in 3 6 8 64; do
  sox -n -r 48000 -b 24 -c "$channels" "$dir/many/c$channels.wav" synth 1 sine 440 gain -12 2>/dev/null ||
    fail "sox failed"
done
for format in wav flac aiff ogg mp3 mp3-256 adm; do
  for channels in 1 3 6 8 64; do
    out=$("$probe" export "$format" "$dir/many/c$channels.wav" "$dir/many/out")
    status=$?
    if [ "$channels" -eq 1 ]; then
      [ $status -eq 0 ] || fail "mono to $format failed: $out"
      [ "$(ffprobe -v error -show_entries stream=channels -of csv=p=0 "$dir/many/out")" = 1 ] ||
        fail "mono to $format is not one channel"
      peak=$(ffmpeg -v error -i "$dir/many/out" -f wav -c:a pcm_f32le - | sox -t wav - -n stats 2>&1 |
        awk '/^Pk lev dB/ {print $4}')
      awk -v p="$peak" 'BEGIN { exit !(p > -20.0) }' || fail "mono to $format: peak $peak dBFS"
      rm -f "$dir/many/out"
      continue
    fi
    text="The chain processes mono or stereo sources; this source has $channels channels."
    [ $status -eq 1 ] || fail "$channels channels to $format exited with $status: $out"
    echo "$out" | grep -qx 'success=false' || fail "$channels channels to $format: $out"
    echo "$out" | grep -qxF "error=$text" || fail "$channels channels to $format: $out"
    echo "$out" | grep -qxF "notice=EXPORT FAILED | $text" || fail "$channels channels to $format notice: $out"
    [ "$(ls -A "$dir/many" | wc -l)" -eq 5 ] || fail "$channels channels to $format left $(ls -A "$dir/many")"
  done
done
rm -rf "$dir/many"

out=$("$probe" export wav "$dir/missing.wav")
echo "$out" | grep -qx 'error=Input file does not exist.' || fail "missing source: $out"
mkdir "$dir/folder.wav"
out=$("$probe" export wav "$dir/folder.wav" "$dir/out.wav")
echo "$out" | grep -qx 'error=Input file is a folder.' || fail "folder source: $out"
rmdir "$dir/folder.wav"
"$probe" export opus "$dir/song.wav" 2>/dev/null; [ $? -eq 2 ] || fail "unknown format not a usage error"
echo "export ok"
