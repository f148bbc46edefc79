#pragma once
// Every child of the editor that the layout places, written once. A row's first word is the child's
// id in `EditorLayout::Child`, its name in dumps and lookups by name ("settingsButton") and the
// editor member it is, all three the same word; a knob of the editor's knob factory also names the
// parameter it turns (a `ParameterId`). The rows stand in the order in which `resized` applies
// them, which matters once: `spectrumView` before `modeToggle`, because the view places its toggle
// when it is resized and the editor's placement must win.
//
// The enum, the name table, the editor's child lookup, its set of missing knobs and each factory
// knob's parameter are all expanded from this list: a row is given to CHILD(member) for a child
// the editor builds itself, or to KNOB(member, parameter) for a knob of the factory, which is
// missing when the parameter tree lacks its parameter. `modeToggle` is the spectrum view's toggle,
// which the editor places as one of its own; `inputTrimKnob` and `outputGainKnob` are built
// directly, never missing, and so are plain children.
#define CORVANE_EDITOR_CHILDREN(CHILD, KNOB) \
  CHILD(settingsButton)                      \
  CHILD(tipsButton)                          \
  CHILD(levelMatchButton)                    \
  CHILD(monitorOriginalButton)               \
  CHILD(undoButton)                          \
  CHILD(redoButton)                          \
  CHILD(presetPrevButton)                    \
  CHILD(presetNextButton)                    \
  CHILD(presetCombo)                         \
  CHILD(rewindButton)                        \
  CHILD(playButton)                          \
  CHILD(fileLabel)                           \
  CHILD(timeLabel)                           \
  CHILD(seekSlider)                          \
  CHILD(inputPeakStrip)                      \
  CHILD(outputPeakStrip)                     \
  CHILD(statusLabel)                         \
  CHILD(detectButton)                        \
  CHILD(captureSourceLabel)                  \
  CHILD(captureSourceCombo)                  \
  CHILD(sideHarmonicsSwitch)                 \
  CHILD(overdriveSwitch)                     \
  CHILD(classicSwitch)                       \
  CHILD(pitchDisplay)                        \
  CHILD(inputMeter)                          \
  CHILD(outputMeter)                         \
  KNOB(deEssKnob, deessAmount)               \
  KNOB(smoothKnob, smoothDepth)              \
  KNOB(aurelleKnob, aurelleAmount)           \
  KNOB(lowShelfKnob, lowShelf)               \
  KNOB(highShelfKnob, highShelf)             \
  KNOB(airKnob, air)                         \
  KNOB(harmonicsKnob, harmonyAmount)         \
  KNOB(glueKnob, glueAmount)                 \
  KNOB(dryWetKnob, masterMix)                \
  KNOB(widthKnob, spatialWidth)              \
  KNOB(depthKnob, spatialDepth)              \
  KNOB(widenerKnob, widthAmount)             \
  CHILD(imagerButton)                        \
  CHILD(spatialDetectButton)                 \
  CHILD(deEss4kButton)                       \
  CHILD(deEss6kButton)                       \
  CHILD(deEss8kButton)                       \
  CHILD(inputTrimKnob)                       \
  CHILD(outputGainKnob)                      \
  CHILD(toneAirButton)                       \
  CHILD(spaceFxButton)                       \
  CHILD(spectrumView)                        \
  CHILD(waveformView)                        \
  CHILD(modeToggle)                          \
  CHILD(analyzerDetectButton)                \
  CHILD(captureButton)                       \
  CHILD(premixButton)                        \
  KNOB(premixEnergyKnob, premixEnergy)       \
  CHILD(outputProtectButton)                 \
  KNOB(outputCeilingKnob, outputCeiling)     \
  CHILD(settingsPanel)                       \
  CHILD(faceplateComponent)                  \
  CHILD(liveOverlay)
