#pragma once
// The pitch display's three texts with their colours, from the values the editor timer hands it.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct ColouredText {
  juce::String text;
  juce::Colour colour;
};

/** "LIVE A4  440.0 Hz" in green when a pitch of at least 20 Hz is known with confidence above
    0.02, else "LIVE --  WAITING FOR INPUT" in grey. */
[[nodiscard]] ColouredText pitchNoteReadout(float pitchHz, float pitchConfidence);

/** "CORR +0.0 ct": amber when the correction is more than 0.05 cent either way, else grey. */
[[nodiscard]] ColouredText pitchCorrectionReadout(float correctionCents);

/** "CORRECTION FIELD" followed by the key and the tempo when they are confident, or by
    "SIGNAL PATH" when neither is. */
[[nodiscard]] ColouredText pitchFooterReadout(const juce::String& keyText, float keyConfidence, float tempoBpm,
                                              float tempoConfidence);

}  // namespace corvane::ui
