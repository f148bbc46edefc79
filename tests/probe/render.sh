#!/usr/bin/env bash
# render: the whole processor runs over a file headless; the output keeps the input's length in
# stereo and the input's content in place, the timer runs every 50 ms of audio and the reported
# latency follows rate and oversampling and is the delay the output really has; a source of more
# channels than the chain processes is refused.
set -u
probe=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; exit 1; }
sox -n -r 48000 -b 24 -c 1 "$dir/mono.wav" synth 1 sine 220 gain -12 2>/dev/null || fail "sox failed"

out=$("$probe" render "$dir/mono.wav" "$dir/out.wav" --block 480) || fail "render failed: $out"
expect() { grep -qxF "$1" <<<"$out" || fail "missing line: $1 in: $out"; }
expect "frames=48000"
expect "channels=2"
expect "blocks=100"
expect "timer_ticks=20"
expect "latency_samples=72"
expect "processed_blocks=100"
[ "$(soxi -c "$dir/out.wav")" = 2 ] || fail "output is not stereo"
[ "$(soxi -s "$dir/out.wav")" = 48000 ] || fail "output length differs"
[ "$(soxi -r "$dir/out.wav")" = 48000 ] || fail "output rate differs"

out=$("$probe" render "$dir/mono.wav" "$dir/out44.wav" --rate 44100 --block 17 --nonrealtime) || fail "render 44.1k failed"
expect "latency_samples=67"
expect "nonrealtime=true"
expect "rate=44100"
[ "$(soxi -r "$dir/out44.wav")" = 44100 ] || fail "output rate is not the render rate"

out=$("$probe" render "$dir/mono.wav" "$dir/os.wav" --set oversample=1) || fail "render 2x failed"
expect "oversampling_factor=2"
latency=$(grep '^latency_samples=' <<<"$out" | cut -d= -f2)
[ "$latency" -gt 72 ] || fail "2x latency $latency not above the look-ahead"

# Content, not only shape (a render once wrote every block at frame 0, leaving the last block at
# the start and stale memory after it): the sine comes out at one level through the whole file,
# every tenth of a second after the first, and the printed peak is the file's own.
out=$("$probe" render "$dir/mono.wav" "$dir/sine.wav" --block 480) || fail "render of the sine failed"
rms() { sox "$1" -n trim "$2" 0.1 stats 2>&1 | awk '/^RMS lev dB/ { print $4 }'; }
whole=$(rms "$dir/sine.wav" 0.1)
for start in 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9; do
  level=$(rms "$dir/sine.wav" "$start")
  awk -v a="$level" -v b="$whole" 'BEGIN { exit !(a > -40 && a - b < 1 && b - a < 1) }' ||
    fail "RMS $level dB at $start s differs from $whole dB at 0.1 s"
done
printed=$(sed -n 's/^output_peak_dbfs=//p' <<<"$out")
file_peak=$(sox "$dir/sine.wav" -n stats 2>&1 | awk '/^Pk lev dB/ { print $4 }')
awk -v a="$printed" -v b="$file_peak" 'BEGIN { exit !(a - b < 0.01 && b - a < 0.01) }' ||
  fail "printed peak $printed dB is not the file's $file_peak dB"

# A click train comes out delayed by exactly the printed latency, at every oversampling factor:
# the lag of the largest cross-correlation between input and output clicks. The clicks are
# sparse, so the correlation at a lag is the sum of the output at every click position plus it.
awk 'BEGIN { print "; Sample Rate 48000"; print "; Channels 1";
             for (i = 0; i < 48000; i++) printf "%.8f %s\n", i / 48000, (i % 4800 == 1000) ? 0.25 : 0 }' \
  >"$dir/clicks.dat"
sox "$dir/clicks.dat" -b 24 "$dir/clicks.wav" || fail "sox failed on the click train"
for oversample in 0 1 2; do
  out=$("$probe" render "$dir/clicks.wav" "$dir/clicks-out.wav" --set oversample=$oversample) ||
    fail "render of the clicks at oversample $oversample failed"
  latency=$(sed -n 's/^latency_samples=//p' <<<"$out")
  lag=$(sox "$dir/clicks-out.wav" -t dat - | awk '
    !/^;/ { y[n++] = $2 }
    END {
      best = -1; bestLag = -1
      for (lag = 0; lag < 2000; lag++) {
        sum = 0
        for (p = 1000; p + lag < n; p += 4800) sum += y[p + lag]
        if (sum > best) { best = sum; bestLag = lag }
      }
      print bestLag
    }')
  [ "$lag" = "$latency" ] || fail "oversample $oversample: clicks come out $lag samples late, latency says $latency"
done

# The chain processes mono and stereo: a source of more channels is refused with the chain's text
# (it once rendered its first two channels as if that were the source), and nothing is written.
for channels in 3 6 8 64; do
  sox -n -r 48000 -b 24 -c "$channels" "$dir/many.wav" synth 0.2 sine 440 gain -12 2>/dev/null || fail "sox failed"
  out=$("$probe" render "$dir/many.wav" "$dir/many-out.wav" 2>&1)
  [ $? -eq 1 ] || fail "$channels channels: render not refused: $out"
  [ "$out" = "The chain processes mono or stereo sources; this source has $channels channels." ] ||
    fail "$channels channels: $out"
  [ ! -e "$dir/many-out.wav" ] || fail "$channels channels: render wrote a file"
done
rm -f "$dir/many.wav"

"$probe" render "$dir/mono.wav" "$dir/x.wav" --set no_such_id=1 >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown parameter is not a usage error"
"$probe" render "$dir/mono.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing output is not a usage error"
echo ok
