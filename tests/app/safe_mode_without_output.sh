#!/usr/bin/env bash
# With no default audio output (no ALSA default device, no JACK server) the application starts in
# safe audio mode: the notice appears once, the JACK library prints nothing, the close button quits
# even while the notice is open, the stored processor state is dropped, the window position and the
# mute switch are written, and a stored device set-up is left alone.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
alsa_default_missing
write_settings '<VALUE name="filterState" val="AAAA"/>' '<VALUE name="audioSetup" val="kept"/>' \
  '<VALUE name="shouldMuteInput" val="0"/>'

start_app
expect_log "safe audio mode: no default audio output"
expect_window "Corvane Audio Melodrix"
expect_window "Audio Output Unavailable"
sleep 2
[ "$(window_count "Audio Output Unavailable")" -eq 1 ] || fail "the notice is shown more than once"
logged "audio output running" || logged "audio output stalled" && fail "a watchdog ran in safe mode"

expect_no_jack_messages
press_close_button
expect_exit 20

has_setting filterState && fail "filterState was not removed"
has_setting windowX && has_setting windowY || fail "the window position was not written"
[ "$(setting shouldMuteInput)" = "0" ] || fail "shouldMuteInput did not keep the stored switch"
[ "$(setting audioSetup)" = "kept" ] || fail "audioSetup changed although no device was chosen"
echo "safe mode without output ok"
