#pragma once
// Rendering checks draw a component offscreen and measure its pixels.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>

namespace corvane::test {

/** The component painted alone, children included, into an ARGB image of its own size (at least
    1 x 1) over `background`. */
inline juce::Image componentImage(juce::Component& component,
                                  juce::Colour background = juce::Colours::transparentBlack) {
  juce::Image image(juce::Image::ARGB, std::max(component.getWidth(), 1), std::max(component.getHeight(), 1), true);
  juce::Graphics g(image);
  g.fillAll(background);
  component.paintEntireComponent(g, false);
  return image;
}

}  // namespace corvane::test
