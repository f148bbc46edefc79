#pragma once
// The editor timer's other small rules: button captions, the key/tempo outcome notice, the chart
// label and the positions the switches and combo boxes take from their parameters. Pure functions
// of the values one tick read; the timer applies what they return where it changed.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

#include "editor/StatusLineRules.h"

namespace corvane::editor {

/** A button's caption and toggle state. */
struct ButtonFace {
  juce::String text;
  bool toggled = false;

  bool operator==(const ButtonFace&) const = default;
};

/** DETECT: "DETECTING " + percent while the key/tempo learn runs (state 2), "LISTENING" while it
    waits for input (1), "DETECT" otherwise; toggled in states 1 and 2. */
[[nodiscard]] ButtonFace detectButtonFace(int musicLearnState, float musicLearnProgress);

/** CAPTURE: "FINISH" (toggled) while capturing, "RE-CAPTURE" once captured, otherwise
    "CAPTURE MIX" when `capture_source` rounds to Full Mix and "CAPTURE" for every other profile
    or a missing parameter. */
[[nodiscard]] ButtonFace captureButtonFace(int captureState, std::optional<float> captureSource);

/** The outcome step's memory and what it posts. */
struct KeyTempoOutcome {
  int lastSeenCount = 0;               // the new `lastMusicLearnOutcomeCount`
  std::optional<StatusNotice> notice;  // to hand to `showStatusNotice`
};

/** A key/tempo detection that the processor counted since the last tick: outcome 1 posts the
    information notice "HARMONY KEY READY | " + the key upper-cased (+ " | " + nearest tempo +
    " BPM" when `overallBpm` is at least 30), outcome 2 the error notice that no key was found,
    any other outcome nothing. An unchanged count posts nothing, so an outcome counted before the
    editor opened (its count taken at construction) stays silent. */
[[nodiscard]] KeyTempoOutcome keyTempoOutcome(int lastSeenCount, int outcomeCount, int outcome,
                                              const juce::String& musicKeyText, float overallBpm);

/** The chart-match label: empty for index -1 (no match), else the matched row's id (empty for an
    index beyond the chart), two blanks and the confidence as a whole percentage. */
[[nodiscard]] juce::String chartMatchText(int referenceMatchIndex, float referenceMatchConfidence);

/** A hardware switch's drawn position and lit state. */
struct SwitchPosition {
  int position = 0;
  bool lit = false;

  bool operator==(const SwitchPosition&) const = default;
};

/** From the plain parameter values, rounding halves to even. */
[[nodiscard]] SwitchPosition overdriveSwitchPosition(float overdriveMode) noexcept;      // 0..2
[[nodiscard]] SwitchPosition classicSwitchPosition(float classic) noexcept;              // 0..3
[[nodiscard]] SwitchPosition sideHarmonicsSwitchPosition(float sideHarmonics) noexcept;  // 0..2, from 0..1

/** The capture-source combo's item id (1 to 8) for the `capture_source` value. */
[[nodiscard]] int captureSourceComboId(float captureSource) noexcept;

/** The meter type index (0 to 6) for the `meter_type` value. */
[[nodiscard]] int meterTypeIndex(float meterType) noexcept;

/** The preset combo's selection while no preset file is current: DEFAULT (id 1) once every
    parameter is back at its default and nothing is selected, nothing (id 0) once a parameter left
    its default while DEFAULT shows; otherwise `shownId` stays. */
[[nodiscard]] int defaultPresetSelection(bool allParametersAtDefault, int shownId) noexcept;

/** What the live overlay shows; a change of any of the three repaints it. */
struct LiveOverlayState {
  int shownTempo = -1;    // the nearest whole tempo, or -1 when it is too weak to show
  int liveKeyTonic = -1;  // the pitch readout's live key, -1 for none
  int scaleIndex = -1;    // the `scale` choice while a key shows, else -1

  bool operator==(const LiveOverlayState&) const = default;
};

/** The tempo shows above 1 bpm with a confidence above 0.25; the scale only beside a key. */
[[nodiscard]] LiveOverlayState liveOverlayState(float overallBpm, float overallBpmConfidence, int liveKeyTonic,
                                                float scale) noexcept;

/** The pitch display's animation phase one tick later: 0.12 on, kept below 128 pi. */
[[nodiscard]] float advancePitchDisplayPhase(float phase) noexcept;

/** The readouts the pitch display is handed each tick, made safe to draw: a frequency, shift or
    tempo that is not a number counts as 0, a confidence is kept within 0..1 (0 when not a number). */
struct PitchDisplayValues {
  float pitchHz = 0.0f;
  float pitchConfidence = 0.0f;
  float correctionCents = 0.0f;
  float tempoBpm = 0.0f;
  float tempoConfidence = 0.0f;
  float keyConfidence = 0.0f;

  bool operator==(const PitchDisplayValues&) const = default;
};

/** Sanitises the readouts in the order of `PitchDisplayValues`. */
[[nodiscard]] PitchDisplayValues pitchDisplayValues(const PitchDisplayValues& published) noexcept;

/** The transport strip's position and length in seconds, as the transport reports them (0 while
    it knows no rate): both 0 without a file, never negative, 0 for a value that is not a number. */
struct TransportTimes {
  double position = 0.0;
  double length = 0.0;

  bool operator==(const TransportTimes&) const = default;
};

[[nodiscard]] TransportTimes transportTimes(bool fileLoaded, double positionSeconds, double lengthSeconds) noexcept;

/** Whether the playhead shown needs moving: position or length off by 1 ms or more. */
[[nodiscard]] bool playheadMoved(const TransportTimes& shown, const TransportTimes& now) noexcept;

/** The time label: "M:SS / M:SS". */
[[nodiscard]] juce::String transportTimeText(const TransportTimes& times);

/** What the transport reports of a file being captured. */
struct CaptureTransport {
  bool sourcePresent = false;
  bool looping = false;
  std::int64_t readPosition = 0;
  std::int64_t totalLength = 0;
};

/** A file capture whose file played out is finished by the tick: capturing, a file loaded, and its
    source gone or, not looping, read to its end. */
[[nodiscard]] bool fileCaptureEnded(int captureState, bool fileLoaded, const CaptureTransport& transport) noexcept;

}  // namespace corvane::editor
