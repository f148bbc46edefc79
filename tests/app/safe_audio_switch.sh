#!/usr/bin/env bash
# "--safe-audio" (also inside a longer argument) forces safe mode although an output exists; the
# window opens at its stored position, the JACK library prints nothing, and SIGINT quits, writing
# the keys of a safe-mode quit.
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
start_x
alsa_default_present
write_settings '<VALUE name="windowX" val="37"/>' '<VALUE name="windowY" val="41"/>'

start_app --quiet x--safe-audio
expect_log "safe audio mode: requested on the command line"
expect_window "Corvane Audio Melodrix"
expect_window "Safe Audio Mode"
geometry=$(xdotool getwindowgeometry --shell "$(main_window)")
echo "$geometry" | grep -qx 'X=37' && echo "$geometry" | grep -qx 'Y=41' || fail "window not at its stored position: $geometry"

expect_no_jack_messages
kill -INT "$app_pid"
expect_exit 20

[ "$(setting windowX)" = "37" ] && [ "$(setting windowY)" = "41" ] || fail "the window position was not kept"
[ "$(setting shouldMuteInput)" = "1" ] || fail "shouldMuteInput is not the default (on)"
has_setting audioSetup && fail "audioSetup written although no device was chosen"
echo "safe audio switch ok"
