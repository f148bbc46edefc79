#pragma once
// Offscreen pictures of widgets and the measurements the rendering tests take of them.
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdlib>

namespace corvane::ui::test {

/** The faceplate-like ground the meters are drawn over in tests. */
inline const juce::Colour kGround{0xff20251c};

/** The component drawn alone into an image of its own size, over `background`. */
inline juce::Image render(juce::Component& component, juce::Colour background = kGround) {
  juce::Image image(juce::Image::ARGB, std::max(component.getWidth(), 1), std::max(component.getHeight(), 1), true);
  juce::Graphics g(image);
  g.fillAll(background);
  component.paintEntireComponent(g, false);
  return image;
}

/** The largest difference of any channel between two colours. */
inline int channelDifference(juce::Colour a, juce::Colour b) {
  return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                   std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
}

/** Equal but for a rounding step of the renderer (one per colour channel, alpha exact). */
inline bool sameColour(juce::Colour a, juce::Colour b) {
  return channelDifference(a, b) <= 1 && a.getAlpha() == b.getAlpha();
}

struct Difference {
  int largest = 0;        // the largest channel difference of any pixel
  int pixelsOverOne = 0;  // pixels that differ by more than a rounding step
  int pixels = 0;         // pixels that differ at all
};

/** How two pictures of the same size differ. */
inline Difference compare(const juce::Image& a, const juce::Image& b) {
  Difference result;
  for (int y = 0; y < a.getHeight(); ++y) {
    for (int x = 0; x < a.getWidth(); ++x) {
      const int d = channelDifference(a.getPixelAt(x, y), b.getPixelAt(x, y));
      result.largest = std::max(result.largest, d);
      if (d > 0) ++result.pixels;
      if (d > 1) ++result.pixelsOverOne;
    }
  }
  return result;
}

/** Pixels of `area` whose colour passes `test`. */
template <typename Test>
int countPixels(const juce::Image& image, juce::Rectangle<int> area, Test&& test) {
  int count = 0;
  for (int y = area.getY(); y < area.getBottom(); ++y)
    for (int x = area.getX(); x < area.getRight(); ++x)
      if (test(image.getPixelAt(x, y))) ++count;
  return count;
}

}  // namespace corvane::ui::test
