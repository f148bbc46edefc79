#pragma once
// The colour rules that report a control's state: the knob's status colour and the switches' accent.
// Pure functions, so that tables can pin them and every painter agrees.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

/** What a knob's value arc shows at one setting. */
struct StatusColour {
  juce::Colour colour;  // the arc's colour before the hover brightening
  bool glow = false;    // the wide translucent arc above 70 %
  bool seventyPercentMark = false;
};

/** The knob's status colour at `sliderPos` (0…1). Normally blue deepening to 63 %, turning green at
    exactly 70 % and jumping to orange-to-red above it, with a glow there; with `linearStatus` an even
    blue-to-green run with neither glow nor 70 % mark. */
[[nodiscard]] StatusColour statusColour(float sliderPos, bool linearStatus);

/** The arc's colour: brightened while the pointer is over the knob or dragging it. */
[[nodiscard]] juce::Colour valueColour(juce::Colour status, bool over);

/** A hardware switch's accent: blue wins over red, red over the default green. */
[[nodiscard]] juce::Colour accentColour(bool blueActive, bool redActive);

/** A lamp button's lamp: red when "redActive", green otherwise. */
[[nodiscard]] juce::Colour lampColour(bool redActive);

}  // namespace corvane::ui
