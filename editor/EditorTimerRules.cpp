#include "editor/EditorTimerRules.h"

#include <algorithm>
#include <cmath>

#include "analysis/ReferenceChart.h"
#include "editor/NumberText.h"
#include "ui/Rounding.h"

namespace corvane::editor {
namespace {

constexpr int kKeyApplied = 1;
constexpr int kNoKeyFound = 2;
constexpr float kLeastNamedTempoBpm = 30.0f;  // below this a detected tempo is not worth naming

constexpr int kFullMixProfile = 1;
constexpr int kLastCaptureProfile = 7;
constexpr int kLastMeterType = 6;

/** The nearest integer (halves to even) of a parameter value clamped to `low`..`high`; a value that
    is not a number counts as `low`. */
int nearestWithin(double value, int low, int high) noexcept {
  if (!(value >= low)) return low;
  if (value >= high) return high;
  return ui::nearestInt(value);
}

/** A switch lights whenever its rounded value is above 0, even beyond its last position. */
SwitchPosition switchPosition(double value, int lastPosition) noexcept {
  return {nearestWithin(value, 0, lastPosition), nearestWithin(value, 0, 1) > 0};
}

}  // namespace

ButtonFace detectButtonFace(int musicLearnState, float musicLearnProgress) {
  if (musicLearnState == kLearnRunning) return {"DETECTING " + formatPercent(musicLearnProgress) + "%", true};
  if (musicLearnState == kLearnArmed) return {"LISTENING", true};
  return {"DETECT", false};
}

ButtonFace captureButtonFace(int captureState, std::optional<float> captureSource) {
  if (captureState == kCapturing) return {"FINISH", true};
  if (captureState == kCaptured) return {"RE-CAPTURE", false};
  const bool fullMix =
      captureSource && std::isfinite(*captureSource) && ui::nearestInt(*captureSource) == kFullMixProfile;
  return {fullMix ? "CAPTURE MIX" : "CAPTURE", false};
}

KeyTempoOutcome keyTempoOutcome(int lastSeenCount, int outcomeCount, int outcome, const juce::String& musicKeyText,
                                float overallBpm) {
  KeyTempoOutcome result{outcomeCount, std::nullopt};
  if (outcomeCount == lastSeenCount) return result;
  if (outcome == kKeyApplied) {
    auto text = "HARMONY KEY READY | " + musicKeyText.toUpperCase();
    if (overallBpm >= kLeastNamedTempoBpm && std::isfinite(overallBpm))
      text += " | " + juce::String(ui::nearestInt(overallBpm)) + " BPM";
    result.notice = StatusNotice::posted(text, false);
  } else if (outcome == kNoKeyFound) {
    result.notice = StatusNotice::posted("DETECT FOUND NO CLEAR KEY | PLAY A LONGER MUSICAL SECTION", true);
  }
  return result;
}

juce::String chartMatchText(int referenceMatchIndex, float referenceMatchConfidence) {
  if (referenceMatchIndex < 0) return {};
  const auto row = static_cast<std::size_t>(referenceMatchIndex);
  juce::String id;
  if (row < analysis::chartProfileCount()) {
    const auto name = analysis::chartProfiles()[row].id;
    id = juce::String(name.data(), name.size());
  }
  return id + "  " + formatPercent(referenceMatchConfidence) + "%";
}

SwitchPosition overdriveSwitchPosition(float overdriveMode) noexcept { return switchPosition(overdriveMode, 2); }

SwitchPosition classicSwitchPosition(float classic) noexcept { return switchPosition(classic, 3); }

SwitchPosition sideHarmonicsSwitchPosition(float sideHarmonics) noexcept {
  // The parameter runs 0..1 and its three positions sit at 0, 0.5 and 1.
  return switchPosition(2.0 * static_cast<double>(sideHarmonics), 2);
}

int captureSourceComboId(float captureSource) noexcept {
  return nearestWithin(captureSource, 0, kLastCaptureProfile) + 1;
}

int meterTypeIndex(float meterType) noexcept { return nearestWithin(meterType, 0, kLastMeterType); }

}  // namespace corvane::editor
