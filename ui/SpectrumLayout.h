#pragma once
// Where the spectrum view puts its toggle, its title and its plot, from the view's size alone.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct SpectrumLayout {
  juce::Rectangle<int> toggle;  // the "SPAN" button, 7 px from the right edge
  juce::Rectangle<int> title;   // the title's line, left of the toggle
  juce::Rectangle<float> plot;  // the trace area; empty when the view is too small

  [[nodiscard]] static SpectrumLayout forSize(int width, int height) noexcept;
};

}  // namespace corvane::ui
