#!/usr/bin/env bash
# Screenshots of the running application for anyone to look at: safe audio mode (with its notice)
# and normal mode on a private JACK server. Usage: tests/screenshots.sh <standalone app> [out dir]
# (scripts/run builds the application; build/CorvaneMelodrix_artefacts/*/Standalone/ holds it).
# With the interface probe as a third argument (build/tools/ui_probe/ui_probe), the widget gallery
# is drawn into <out dir>/gallery as well.
out=$(realpath -m "${2:-screenshots}")
source "$(dirname "${BASH_SOURCE[0]}")/app/common.bash" "$1" ""
mkdir -p "$out"
start_x

shoot() {
  sleep 2  # let the window and the notice paint
  import -window root "$out/$1.png" || fail "import failed"
  echo "$out/$1.png"
}

alsa_default_present
start_app --safe-audio
expect_window "Safe Audio Mode"
shoot safe-mode
kill -INT "$app_pid"
expect_exit 20

if command -v jackd >/dev/null; then
  export JACK_DEFAULT_SERVER="corvane-shot-$$"
  jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 512 >"$work/jackd.log" 2>&1 &
  started+=($!)
  wait_until 20 eval 'jack_lsp -s "$JACK_DEFAULT_SERVER" 2>/dev/null | grep -q system:playback' || fail "jackd did not start"
  write_settings '<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512"/></VALUE>'
  start_app
  expect_log "audio output running" 20
  expect_window "Corvane Audio Melodrix"
  shoot normal-mode
  # The analyser's DETECT (58 x 16 at the window's top-right of the spectrum, at the opening size)
  # lit while the key/tempo detection listens to the silent input.
  xdotool mousemove --window "$(main_window)" --sync 732 331 click 1
  xdotool mousemove 1599 999
  shoot detect-listening
  kill -INT "$app_pid"
  expect_exit 20
fi

if [ -n "${3:-}" ]; then
  bash "$(dirname "${BASH_SOURCE[0]}")/ui/gallery.sh" "$3" "$out/gallery" || fail "the gallery failed"
fi
