#!/usr/bin/env bash
# With a JACK server and a stored set-up choosing it the application starts in normal mode and its
# watchdog sees the processor's blocks flowing. Once the server is gone the watchdog detects the
# stall, reopens the last working set-up, then the default devices, and warns once when no output
# can be started.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
alsa_default_present
start_jack

write_settings '<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512"/></VALUE>'

start_app
expect_log "normal audio mode"
expect_log 'audio output running: JACK "system"' 20
expect_window "Corvane Audio Melodrix"
has_window "Audio Output Unavailable" && fail "a warning although the output runs"

kill "$jackd_pid"
wait "$jackd_pid" 2>/dev/null
expect_log "audio output stalled" 15
expect_log "reopening the last working audio set-up" 5
expect_log "opening the default audio devices" 15
expect_window "Audio Output Unavailable" 15
# The warning is modal: while it is open the watchdog changes nothing, and it is shown only once.
attempts=$(grep -c "opening the default audio devices" "$app_log")
sleep 4
[ "$(window_count "Audio Output Unavailable")" -eq 1 ] || fail "the warning was shown more than once"
[ "$(grep -c "opening the default audio devices" "$app_log")" -eq "$attempts" ] ||
  fail "the watchdog acted while the warning was open"

kill -INT "$app_pid"
expect_exit 20
has_setting audioSetup && has_setting shouldMuteInput || fail "normal mode did not store the device keys"
has_setting windowX || fail "the window position was not written"
echo "jack watchdog ok"
