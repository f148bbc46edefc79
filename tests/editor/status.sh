#!/usr/bin/env bash
# The status line from outside: a few ticks through the probe, each with the text, colour and lamps
# a person would see.
set -u
probe=$1
fail() { echo "$1"; exit 1; }

# expect ARGS... -- LINE...: every LINE must appear in the probe's output for ARGS.
expect() {
  local args=() out
  while [ "$1" != "--" ]; do args+=("$1"); shift; done
  shift
  out=$("$probe" status "${args[@]}") || fail "status ${args[*]} failed"
  for line in "$@"; do
    printf '%s\n' "$out" | grep -qxF -- "$line" || fail "status ${args[*]}: no '$line' in:
$out"
  done
}

expect inputMeterDb=-18 -- 'text=READY | WAITING FOR INPUT | IN -18.0 dB' 'colour=grey' 'lamp_4k=unchanged' \
  'notice_ticks=0'
expect standalone=1 fileImported=1 fileLoaded=1 silenceTicks=300 -- \
  'text=PLAY = LIVE AUDITION | CAPTURE = FAST SILENT ANALYSIS' 'colour=amber' 'text_argb=ffd1b968'
expect captureState=1 capturedSeconds=65.4 silenceTicks=91 inputMeterDb=-70.2 deEssFrequencyHz=7000 -- \
  'text=NO INPUT SIGNAL | READY / WAITING FOR INPUT | IN -70.2 dB' 'colour=red' 'background_argb=24ef5959' \
  'lamp_4k=false' 'lamp_6k=true' 'lamp_8k=false'
expect sourceLearnState=2 sourceLearnProgress=0.426 detectedInputKind=1 -- \
  'text=AUTO-DETECTED VOICE | ANALYZING VOICE 43% | KEEP SINGING' 'colour=sage' 'outline_argb=b8a8b878'
expect captureState=2 masteringProfileActive=1 masteringProfileVersion=2 outputCeilingDb=-1 \
  musicLearnState=3 'musicKeyText=A minor' detectedBpm=120 keyConfidence=0.81 bpmConfidence=0.5 -- \
  'text=MASTER PROFILE V2 | ENERGY +0.00 dB | TRUE-PEAK SAFETY -1.0 dBTP | MUSIC A MINOR | 120.0 BPM | KEY 81% | TEMPO 50%' \
  'colour=green'
expect inputMeterDb=-30 loudnessTargetEnable=1 spectralMatchEnable=1 deEssFrequencyHz=5000 -- \
  'text=READY | WAITING FOR INPUT | IN -30.0 dB | LOUDNESS TARGET REQUIRES WHOLE-SOURCE EXPORT ANALYSIS | SPECTRAL MATCH REQUIRES WHOLE-SOURCE EXPORT ANALYSIS' \
  'colour=amber' 'lamp_4k=true'
# An information notice stays hidden under red but still counts down; an error notice covers it.
expect sourceLearnState=4 'noticeText=PRESET SAVED' noticeTicks=120 -- \
  'text=VOICE UNCERTAIN | USE A CLEANER VOCAL PASS' 'colour=red' 'notice_ticks=119'
expect sourceLearnState=4 'noticeText=EXPORT FAILED' noticeIsError=1 noticeTicks=5 -- \
  'text=EXPORT FAILED' 'colour=red' 'notice_ticks=4'

"$probe" status captureState 2>/dev/null
[ $? -eq 2 ] || fail "an input without a value was accepted"
"$probe" status captureState=x 2>/dev/null
[ $? -eq 2 ] || fail "a non-number was accepted"
"$probe" status noSuchInput=1 2>/dev/null
[ $? -eq 2 ] || fail "an unknown input was accepted"
echo "status ok"
