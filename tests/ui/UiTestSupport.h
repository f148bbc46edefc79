#pragma once
// Shared by the interface's table and rendering tests: colour comparison with the framework's ±1
// rounding allowance, and offscreen snapshots over an opaque panel fill.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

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
  juce::Image image(juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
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
