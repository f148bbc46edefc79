/*
 * Renders an overlay through its parent to an image and reads back pixels, so the painter
 * callback, the position it receives and the resulting place on screen are tested together.
 */
#include "ui/FaceplateLiveOverlay.h"

#include <gtest/gtest.h>

#include "tests/support/ComponentImage.h"

namespace corvane::ui {
namespace {

TEST(FaceplateLiveOverlay, HandsItsPainterItsPositionInTheParent) {
  juce::Point<int> seen{-1, -1};
  int calls = 0;
  FaceplateLiveOverlay overlay([&](juce::Graphics& g, juce::Point<int> position) {
    seen = position;
    ++calls;
    // Drawn in the parent's coordinates: the painter moves the origin back.
    g.setOrigin(-position);
    g.setColour(juce::Colours::red);
    g.fillRect(40, 50, 2, 2);
  });
  juce::Component parent;
  parent.setSize(200, 200);
  parent.addAndMakeVisible(overlay);
  overlay.setBounds(30, 45, 100, 100);

  const auto image = test::componentImage(parent);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, juce::Point<int>(30, 45));
  EXPECT_EQ(image.getPixelAt(40, 50), juce::Colours::red);
  // (10, 5) is (40 - 30, 50 - 45): a red pixel there would mean the overlay's offset had been
  // taken off twice. The blank alpha also shows that the overlay fills no background.
  EXPECT_EQ(image.getPixelAt(10, 5).getAlpha(), 0);
  EXPECT_FALSE(overlay.isOpaque());
  bool self = true, children = true;
  overlay.getInterceptsMouseClicks(self, children);
  EXPECT_FALSE(self);
  EXPECT_FALSE(children);
}

TEST(FaceplateLiveOverlay, AnEmptyPainterDrawsNothing) {
  FaceplateLiveOverlay overlay({});
  overlay.setSize(50, 50);
  const auto image = test::componentImage(overlay);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(image.getPixelAt(x, y).getAlpha(), 0);
}

}  // namespace
}  // namespace corvane::ui
