/*
 * Turns the values read in one editor tick into captions, notices, switch positions, readouts and
 * transport decisions. The functions keep no state: whatever must survive until the next tick,
 * such as the last seen outcome count, the animation phase or the times shown, comes in as an
 * argument and goes back as a result. Parameter values pass through shared clamping helpers or
 * finiteness checks before they are rounded to integers.
 */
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

constexpr int kDefaultPresetId = 1;
constexpr float kLeastShownTempoBpm = 1.0f;
constexpr float kLeastShownTempoConfidence = 0.25f;
constexpr float kPitchPhaseStep = 0.12f;
// The display's animation repeats within this span; keeping the phase small keeps it precise.
constexpr float kPitchPhaseSpan = 128.0f * juce::MathConstants<float>::pi;
constexpr double kPlayheadTolerance = 0.001;  // seconds

/** The nearest integer (halves to even) of a parameter value clamped to `low`..`high`; a value that
    is not a number counts as `low`. */
int nearestWithin(double value, int low, int high) noexcept {
  // Written as a negated comparison so that NaN, which fails every comparison, also ends here.
  // Both ends return before the rounding, so infinities and huge values never reach the integer
  // conversion.
  if (!(value >= low)) return low;
  if (value >= high) return high;
  return ui::nearestInt(value);
}

/** A switch lights whenever its rounded value is above 0, even beyond its last position. */
SwitchPosition switchPosition(double value, int lastPosition) noexcept {
  // With last position 2, a value of 5 gives position 2 and lit, while 0.5 rounds to 0 and stays
  // unlit.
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
  // The order matters: the optional is tested before it is read, and the value is known to be
  // finite before it is rounded.
  const bool fullMix =
      captureSource && std::isfinite(*captureSource) && ui::nearestInt(*captureSource) == kFullMixProfile;
  return {fullMix ? "CAPTURE MIX" : "CAPTURE", false};
}

KeyTempoOutcome keyTempoOutcome(int lastSeenCount, int outcomeCount, int outcome, const juce::String& musicKeyText,
                                float overallBpm) {
  // The new count goes back even when nothing is posted, so a caller that stores it does not
  // announce one outcome twice.
  KeyTempoOutcome result{outcomeCount, std::nullopt};
  if (outcomeCount == lastSeenCount) return result;
  if (outcome == kKeyApplied) {
    auto text = "HARMONY KEY READY | " + musicKeyText.toUpperCase();
    // NaN fails the first test, but infinity passes it and needs the second. The limit applies
    // before rounding, so 29.9 is left out although it would round to 30.
    if (overallBpm >= kLeastNamedTempoBpm && std::isfinite(overallBpm))
      text += " | " + juce::String(ui::nearestInt(overallBpm)) + " BPM";
    result.notice = StatusNotice::posted(text, false);
  } else if (outcome == kNoKeyFound) {
    result.notice = StatusNotice::posted("DETECT FOUND NO CLEAR KEY | PLAY A LONGER MUSICAL SECTION", true);
  }
  return result;
}

juce::String chartMatchText(int referenceMatchIndex, float referenceMatchConfidence) {
  // Without this return a negative index would become a huge row number, and the label would show
  // a percentage with no id.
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

// A value of 0.3 doubles to 0.6 and gives position 1; 0.25 doubles to 0.5, which rounds to the
// even 0.
SwitchPosition sideHarmonicsSwitchPosition(float sideHarmonics) noexcept {
  // The parameter runs 0..1 and its three positions sit at 0, 0.5 and 1.
  return switchPosition(2.0 * static_cast<double>(sideHarmonics), 2);
}

int captureSourceComboId(float captureSource) noexcept {
  // Item ids start at 1 because a JUCE combo box uses 0 for no selection.
  return nearestWithin(captureSource, 0, kLastCaptureProfile) + 1;
}

int meterTypeIndex(float meterType) noexcept { return nearestWithin(meterType, 0, kLastMeterType); }

// Ids other than 0 and 1 match neither case, so another selection is left alone.
int defaultPresetSelection(bool allParametersAtDefault, int shownId) noexcept {
  if (allParametersAtDefault && shownId == 0) return kDefaultPresetId;
  if (!allParametersAtDefault && shownId == kDefaultPresetId) return 0;
  return shownId;
}

LiveOverlayState liveOverlayState(float overallBpm, float overallBpmConfidence, int liveKeyTonic,
                                  float scale) noexcept {
  LiveOverlayState state;
  if (overallBpm > kLeastShownTempoBpm && overallBpmConfidence > kLeastShownTempoConfidence &&
      std::isfinite(overallBpm))
    state.shownTempo = ui::nearestInt(overallBpm);
  state.liveKeyTonic = liveKeyTonic;
  // Without a key the index stays -1, so a change of scale alone leaves the state equal and causes
  // no repaint.
  if (liveKeyTonic >= 0) state.scaleIndex = std::isfinite(scale) ? ui::nearestInt(scale) : 0;
  return state;
}

float advancePitchDisplayPhase(float phase) noexcept {
  phase += kPitchPhaseStep;
  // Subtracting the span, which is 64 full turns of 2 pi, keeps the remainder instead of jumping
  // to 0. One subtraction is enough for a phase that started within the span.
  if (phase > kPitchPhaseSpan) phase -= kPitchPhaseSpan;
  return phase;
}

PitchDisplayValues pitchDisplayValues(const PitchDisplayValues& published) noexcept {
  const auto finiteOrZero = [](float value) { return std::isfinite(value) ? value : 0.0f; };
  // NaN fails the comparison and gives 0, while positive infinity gives 1.
  const auto unit = [](float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; };
  // The values are matched to the fields by position, so this order must follow the struct's
  // declaration.
  return {finiteOrZero(published.pitchHz),  unit(published.pitchConfidence), finiteOrZero(published.correctionCents),
          finiteOrZero(published.tempoBpm), unit(published.tempoConfidence), unit(published.keyConfidence)};
}

TransportTimes transportTimes(bool fileLoaded, double positionSeconds, double lengthSeconds) noexcept {
  if (!fileLoaded) return {};
  const auto seconds = [](double value) { return value > 0.0 && std::isfinite(value) ? value : 0.0; };
  return {seconds(positionSeconds), seconds(lengthSeconds)};
}

bool playheadMoved(const TransportTimes& shown, const TransportTimes& now) noexcept {
  // The comparison is with the times shown, not those of the last tick, so slow movement adds up:
  // 0.3 ms a tick passes the tolerance on the fourth tick.
  return std::abs(shown.position - now.position) >= kPlayheadTolerance ||
         std::abs(shown.length - now.length) >= kPlayheadTolerance;
}

juce::String transportTimeText(const TransportTimes& times) {
  return formatTime(times.position) + " / " + formatTime(times.length);
}

bool fileCaptureEnded(int captureState, bool fileLoaded, const CaptureTransport& transport) noexcept {
  if (captureState != kCapturing || !fileLoaded) return false;
  // Tested before looping, so a source that is gone ends the capture even in loop mode.
  if (!transport.sourcePresent) return true;
  // A total length of 0 counts as played out at once, since position 0 already reaches it.
  return !transport.looping && transport.readPosition >= transport.totalLength;
}

}  // namespace corvane::editor
