#!/usr/bin/env bash
# With a JACK server but no ALSA default device, the application finds its output in the server:
# it starts in normal mode, plays through the server on both outputs and warns of nothing.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
alsa_default_missing
start_jack

start_app
expect_log "normal audio mode"
expect_log 'audio output running: JACK "system"'
expect_window "Corvane Audio Melodrix"
expect_both_outputs_connected
sleep 2
has_window "Audio Output Unavailable" && fail "a warning although the JACK server plays"
logged "safe audio mode" && fail "safe audio mode although a JACK server answers"

kill -INT "$app_pid"
expect_exit 20
echo "jack only output ok"
