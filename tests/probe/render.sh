#!/usr/bin/env bash
# render: the whole processor runs over a file headless; the output keeps the input's length in
# stereo, the timer runs every 50 ms of audio and the reported latency follows rate and oversampling.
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

"$probe" render "$dir/mono.wav" "$dir/x.wav" --set no_such_id=1 >/dev/null 2>&1
[ $? -eq 2 ] || fail "an unknown parameter is not a usage error"
"$probe" render "$dir/mono.wav" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing output is not a usage error"
echo ok
