#pragma once
// The combo box's drawn parts: body and shadow, the recessed well, the arrow zone with its separator
// and the chevron's centre.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct ComboBoxGeometry {
  juce::Rectangle<float> body, shadow;
  static constexpr float corner = 4.5f;
  juce::Rectangle<float> well;
  static constexpr float wellCorner = 2.7f;
  juce::Rectangle<float> arrowZone;  // the right part of the well, at most 25 px wide
  bool separator = false;            // only where the well is taller than 6 px
  int separatorX = 0;
  float separatorTop = 0.0f, separatorBottom = 0.0f;
  juce::Point<float> arrowCentre;
};

[[nodiscard]] ComboBoxGeometry comboBoxGeometry(int width, int height);

/** The body's lit colour: brighter while the pointer is over the box or it has the keyboard focus. */
[[nodiscard]] juce::Colour comboBoxTopColour(bool active);

}  // namespace corvane::ui
