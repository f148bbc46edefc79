/*
 * Turns the analysis values into finished strings, each paired with its colour. The three
 * functions share no state, so they can be called in any order.
 */
#include "ui/PitchReadouts.h"

#include <cmath>

#include "analysis/NoteNames.h"
#include "ui/Rounding.h"

namespace corvane::ui {

namespace {
const juce::Colour kLive{0xffa8b878};
const juce::Colour kIdle{0xffb9bdb2};
const juce::Colour kCorrecting{0xffd1b968};
const juce::Colour kFooter{0xc2b9bdb2};
}  // namespace

ColouredText pitchNoteReadout(float pitchHz, float pitchConfidence) {
  // Written as a negated "and" so that a NaN pitch or confidence also gives the waiting text.
  if (!(pitchHz >= 20.0f && pitchConfidence > 0.02f)) return {"LIVE --  WAITING FOR INPUT", kIdle};
  // The MIDI note number: 440 Hz gives log2(1) = 0 and so note 69, pitch class 69 % 12 = 9 and
  // octave 69 / 12 - 1 = 4. The guard above keeps the logarithm's argument positive.
  const int note = nearestInt(12.0 * std::log2(static_cast<double>(pitchHz) / 440.0) + 69.0);
  const int pitchClass = ((note % 12) + 12) % 12;
  return {"LIVE " + juce::String(analysis::kNoteNames[static_cast<std::size_t>(pitchClass)]) +
              juce::String(note / 12 - 1) + "  " + juce::String(pitchHz, 1) + " Hz",
          kLive};
}

ColouredText pitchCorrectionReadout(float correctionCents) {
  // A negative value brings its own minus sign; a negative zero reads as +0.0.
  const auto value =
      correctionCents >= 0.0f ? "+" + juce::String(std::abs(correctionCents), 1) : juce::String(correctionCents, 1);
  return {"CORR " + value + " ct", std::abs(correctionCents) > 0.05f ? kCorrecting : kIdle};
}

ColouredText pitchFooterReadout(const juce::String& keyText, float keyConfidence, float tempoBpm,
                                float tempoConfidence) {
  juce::String footer("CORRECTION FIELD");
  bool detail = false;
  if (keyText.isNotEmpty() && keyConfidence > 0.01f) {
    footer << "  |  KEY " << keyText.toUpperCase();
    detail = true;
  }
  // Both limits are inclusive, and a NaN tempo fails the comparisons and is left out.
  if (tempoBpm >= 30.0f && tempoBpm <= 300.0f && tempoConfidence > 0.01f) {
    footer << "  |  BPM " << nearestInt(tempoBpm);
    detail = true;
  }
  if (!detail) footer << "  |  SIGNAL PATH";
  return {footer, kFooter};
}

}  // namespace corvane::ui
