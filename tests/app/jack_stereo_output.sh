#!/usr/bin/env bash
# With a JACK server the application plays on two outputs: its client, named after the
# application, owns every port it registers, the two outputs connected to the first two playback
# ports, and a tone fed to its mono input comes out on both at the same level with default settings.
# The settings file written at quit holds the set-up, and the next start opens it with both outputs
# again.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
[ -x "$jack_tool" ] || fail "no JACK level meter given"
start_x
alsa_default_present
start_jack

# A set-up as an earlier run stored it: the devices, rate and block size, no channel lists.
write_settings '<VALUE name="audioSetup"><DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system" audioDeviceRate="48000" audioDeviceBufferSize="512"/></VALUE>' \
  '<VALUE name="shouldMuteInput" val="0"/>'

start_app
expect_log 'audio output running: JACK "system"'
# The server may list the ports a moment after the log line, and jack_lsp answers slowly under load.
two_output_ports() { [ "$(output_ports)" -eq 2 ]; }
wait_until 5 two_output_ports || fail "$(output_ports) output ports registered"
# Checked before the meter connects: the framework opens every port a client connects to. Asked
# again for a while, as above: one slow or failed listing under load reads as no ports at all.
expect_both_outputs_connected
wait_until 5 two_output_ports || fail "$(output_ports) output ports registered once connected"
# A patchbay names the program that owns the ports: the client is the application's, no other.
ports=$(jack_lsp 2>/dev/null | grep -v '^system:')
grep -vq '^Corvane Audio Melodrix:' <<<"$ports" && fail "JACK ports of another client: $(echo $ports)"
for port in out_1 out_2; do
  grep -qx "Corvane Audio Melodrix:$port" <<<"$ports" || fail "no port \"Corvane Audio Melodrix:$port\": $(echo $ports)"
done

# The tone: 997 Hz at 0.25 peak, -15.05 dBFS RMS.
levels=$("$jack_tool" "$jack_client:in_1" "$jack_client:out_1" "$jack_client:out_2" 1 2 2>&1) ||
  fail "cannot measure the outputs: $levels"
value() { echo "$levels" | sed -n "s/^$1=//p"; }
awk -v l="$(value left_rms_dbfs)" -v r="$(value right_rms_dbfs)" -v s="$(value side_to_mid_db)" \
  'BEGIN { exit !(l > -21 && l < -9 && l - r < 0.01 && r - l < 0.01 && s < -100) }' ||
  fail "the tone does not come out on both outputs at the same level: $(echo $levels)"

kill -INT "$app_pid"
expect_exit 20
grep -q 'DEVICESETUP deviceType="JACK" audioOutputDeviceName="system"' "$settings_file" ||
  fail "the JACK set-up was not stored"
grep -q audioDeviceOutChans "$settings_file" && fail "a channel list was stored, not the two-output set-up"

start_app
expect_log 'audio output running: JACK "system"'
expect_both_outputs_connected
kill -INT "$app_pid"
expect_exit 20
echo "jack stereo output ok"
