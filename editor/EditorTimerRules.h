#pragma once
// The editor timer's other small rules: button captions, the key/tempo outcome notice, the chart
// label and the positions the switches and combo boxes take from their parameters. Pure functions
// of the values one tick read; the timer applies what they return where it changed.
#include <juce_core/juce_core.h>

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

}  // namespace corvane::editor
