#!/usr/bin/env bash
# Space plays and pauses an imported file in the real application. Without any output device it
# raises the "Audio output required" alert; with a JACK server on the dummy driver it plays (the
# seek slider moves between two screenshots) and Space again pauses (the slider stays put).
source "$(dirname "${BASH_SOURCE[0]}")/common.bash"
files="$work/files"
mkdir -p "$files"
sox -n -r 48000 -c 2 -b 24 "$files/take.wav" synth 30 sine 220 gain -6 || fail "sox could not make the source"
# The seek slider's rectangle at the standalone editor's opening size (1024 x 623).
slider_shot() { import -window "$window" -crop 602x25+132+586 +repage "$work/slider.png" && md5sum <"$work/slider.png"; }

start_x
alsa_default_missing
write_settings '<VALUE name="windowX" val="0"/>' '<VALUE name="windowY" val="0"/>'
start_app
expect_window "Corvane Audio Melodrix"
window=$(main_window)
expect_window "Audio Output Unavailable"
press_return_in "Audio Output Unavailable"
import_file "$files/take.wav"
focus_editor
xdotool key space
expect_window "Audio output required" 10
kill -INT "$app_pid"
expect_exit 20

start_jack
start_app
expect_log 'audio output running: JACK'
expect_window "Corvane Audio Melodrix"
window=$(main_window)
import_file "$files/take.wav"
focus_editor
xdotool mousemove --window "$window" 900 100  # the pointer off the strip
before=$(slider_shot)
xdotool key space
sleep 1.5
playing=$(slider_shot)
[ "$before" != "$playing" ] || fail "the seek slider did not move after Space"
sleep 1.5
[ "$(slider_shot)" != "$playing" ] || fail "the seek slider stopped while playing"
xdotool key space
sleep 0.5
paused=$(slider_shot)
sleep 1.5
[ "$(slider_shot)" = "$paused" ] || fail "the seek slider moved after Space paused"
has_window "Audio output required" && fail "asked for an output although JACK plays"
kill -INT "$app_pid"
expect_exit 20
echo "file playback ok"
