/*
 * Maps a control's setting and flags to colours without drawing anything, so painters that pass
 * equal inputs get equal colours.
 */
#include "ui/ControlColours.h"

#include <algorithm>

namespace corvane::ui {

namespace {
const juce::Colour kCoolBlue{0xff33b1ff};
const juce::Colour kDeepBlue{0xff103fb0};
const juce::Colour kGreen{0xff2ed16b};
const juce::Colour kOrange{0xffff8a1e};
const juce::Colour kRed{0xffff2d2d};
}  // namespace

StatusColour statusColour(float sliderPos, bool linearStatus) {
  if (linearStatus) return {kCoolBlue.interpolatedWith(kGreen, sliderPos), false, false};
  // Picks the band and the position within it. At 0.665 the second band gives (0.665 - 0.63) /
  // 0.07 = 0.5, halfway from deep blue to green; just above 0.7 the colour jumps to orange instead
  // of continuing from green.
  const float v = std::clamp(sliderPos, 0.0f, 1.0f);
  juce::Colour colour;
  if (v < 0.63f)
    colour = kCoolBlue.interpolatedWith(kDeepBlue, v / 0.63f);
  else if (v <= 0.7f)
    colour = kDeepBlue.interpolatedWith(kGreen, (v - 0.63f) / 0.07f);
  else
    colour = kOrange.interpolatedWith(kRed, (v - 0.7f) / 0.3f);
  // The glow asks about the setting itself, not the clamped one: a value past 1 still glows.
  return {colour, sliderPos > 0.7f, true};
}

juce::Colour valueColour(juce::Colour status, bool over) { return over ? status.brighter(0.28f) : status; }

juce::Colour accentColour(bool blueActive, bool redActive) {
  if (blueActive) return juce::Colour(0xff56a9ff);
  if (redActive) return juce::Colour(0xffef5959);
  return juce::Colour(0xffa8b878);
}

juce::Colour lampColour(bool redActive) { return redActive ? juce::Colour(0xffef5959) : juce::Colour(0xffafc77c); }

}  // namespace corvane::ui
