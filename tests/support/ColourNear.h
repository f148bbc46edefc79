#pragma once
// Colour checks of rendering tests: a pixel is the expected colour within a tolerance per channel.
#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cstdlib>

namespace corvane::test {

inline ::testing::AssertionResult near(juce::Colour actual, juce::Colour expected, int tolerance) {
  const int worst =
      std::max({std::abs(actual.getRed() - expected.getRed()), std::abs(actual.getGreen() - expected.getGreen()),
                std::abs(actual.getBlue() - expected.getBlue())});
  if (worst <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << actual.toDisplayString(false) << " is not within " << tolerance << " of "
                                       << expected.toDisplayString(false);
}

}  // namespace corvane::test
