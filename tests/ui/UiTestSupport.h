#pragma once
// Shared by the interface's table and rendering tests: colour comparison with the framework's ±1
// rounding allowance, and offscreen snapshots over an opaque panel fill.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/CorvaneLookAndFeel.h"

namespace corvane::ui::test {

/** The faceplate's olive: every snapshot is drawn over it, so translucent ink shows as a blend. */
inline const juce::Colour kPanel{0xff3b4233};

inline std::string hex(juce::Colour c) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(c.getARGB()));
  return text;
}

/** Equal within `tolerance` per channel, alpha included. */
inline ::testing::AssertionResult colourNear(juce::Colour actual, juce::uint32 expected, int tolerance = 1) {
  const juce::Colour e(expected);
  const bool near =
      std::abs(actual.getAlpha() - e.getAlpha()) <= tolerance && std::abs(actual.getRed() - e.getRed()) <= tolerance &&
      std::abs(actual.getGreen() - e.getGreen()) <= tolerance && std::abs(actual.getBlue() - e.getBlue()) <= tolerance;
  if (near) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << hex(actual) << " is not " << hex(e) << " ±" << tolerance;
}

/** The component painted alone, with its children, over `background`. */
inline juce::Image render(juce::Component& component, juce::Colour background = kPanel) {
  juce::Image image(juce::Image::ARGB, std::max(component.getWidth(), 1), std::max(component.getHeight(), 1), true);
  juce::Graphics g(image);
  g.fillAll(background);
  component.paintEntireComponent(g, false);
  return image;
}

/** The pixel under the floating-point point p. */
inline juce::Colour pixelAt(const juce::Image& image, juce::Point<float> p) {
  return image.getPixelAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

inline int luminance(juce::Colour c) { return (c.getRed() * 30 + c.getGreen() * 59 + c.getBlue() * 11) / 100; }

/** The largest difference of any channel, alpha included, between two colours. */
inline int channelDifference(juce::Colour a, juce::Colour b) {
  return std::max({std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                   std::abs(a.getBlue() - b.getBlue()), std::abs(a.getAlpha() - b.getAlpha())});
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

/** A test that draws widgets with the look-and-feel. */
class LookAndFeelTest : public ::testing::Test {
 protected:
  // Declared before every widget a test makes, so it outlives them.
  CorvaneLookAndFeel lookAndFeel;

  /** A text button drawn by the look-and-feel, at a size and toggle state, with these properties. */
  std::unique_ptr<juce::TextButton> button(const juce::String& text, int width, int height, bool on,
                                           std::initializer_list<std::pair<const char*, juce::var>> properties = {}) {
    auto b = std::make_unique<juce::TextButton>(text);
    b->setLookAndFeel(&lookAndFeel);
    b->setSize(width, height);
    b->setToggleState(on, juce::dontSendNotification);
    for (const auto& [name, value] : properties) b->getProperties().set(name, value);
    return b;
  }
};

}  // namespace corvane::ui::test
