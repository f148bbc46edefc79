/*
 * Checks the numbers a knob is drawn from: radii, centre, value angle and the stack of side layers
 * that gives it depth. Expected values are worked by hand from the drawing area and the hero flag.
 * The helpers for layer depth and points on a circle are tested on their own, and the layer counts
 * of both knob styles agree with the depths listed there.
 */
#include "ui/KnobGeometry.h"

#include <gtest/gtest.h>

#include "ui/SideLayers.h"

namespace corvane::ui {
namespace {

TEST(KnobGeometry, RadiiFollowTheSmallerSideLessTheMarginAndNeverFallBelowNine) {
  struct Case {
    float width, height;
    bool hero;
    float outer, cap, skirt;
  };
  // R = max(min(w, h) − margin, 18)/2 with margin 3 (hero 2); r = 0.72 R; skirt r + 4.8 (hero r + 6).
  for (const auto& c : {Case{100, 100, false, 48.5f, 34.92f, 39.72f}, Case{100, 100, true, 49.0f, 35.28f, 41.28f},
                        Case{155, 56, false, 26.5f, 19.08f, 23.88f}, Case{10, 10, false, 9.0f, 6.48f, 11.28f},
                        Case{10, 10, true, 9.0f, 6.48f, 12.48f}, Case{21, 40, false, 9.0f, 6.48f, 11.28f}}) {
    // For 155 by 56 the height decides: (56 - 3) / 2 = 26.5. A side of 21 lands exactly on the
    // floor of 18, and 10 falls below it, so both give 9.
    const auto k = knobGeometry({0, 0, c.width, c.height}, 0.5f, -2.0f, 2.0f, c.hero);
    EXPECT_FLOAT_EQ(k.outerRadius, c.outer) << c.width << "x" << c.height << " hero " << c.hero;
    EXPECT_NEAR(k.capRadius, c.cap, 1e-4f);
    EXPECT_NEAR(k.skirtRadius, c.skirt, 1e-4f);
    EXPECT_FLOAT_EQ(k.arcRadius, c.outer - 1.0f);
    EXPECT_FLOAT_EQ(k.scaleRadius, c.outer - 1.8f);
  }
}

TEST(KnobGeometry, CentresOnTheDrawingAreaAndTurnsTheValueAngleWithTheValue) {
  const auto k = knobGeometry({10, 20, 155, 56}, 0.25f, -2.0f, 2.0f, false);
  EXPECT_FLOAT_EQ(k.centre.x, 87.5f);
  EXPECT_FLOAT_EQ(k.centre.y, 48.0f);
  // A quarter of the way from -2 to 2 is -2 + 0.25 * 4 = -1.
  EXPECT_FLOAT_EQ(k.valueAngle, -1.0f);
  EXPECT_FLOAT_EQ(knobGeometry({0, 0, 50, 50}, 1.0f, -2.0f, 2.0f, false).valueAngle, 2.0f);
}

TEST(KnobGeometry, HeroIsDeeperAndBolder) {
  const auto normal = knobGeometry({0, 0, 96, 96}, 0.5f, -2.0f, 2.0f, false);
  const auto hero = knobGeometry({0, 0, 96, 96}, 0.5f, -2.0f, 2.0f, true);
  EXPECT_EQ(normal.sideLayers, 7);
  EXPECT_EQ(hero.sideLayers, 11);
  EXPECT_FLOAT_EQ(normal.arcWidth, 3.6f);
  EXPECT_FLOAT_EQ(hero.arcWidth, 5.0f);
  EXPECT_FLOAT_EQ(normal.shadowStep, 2.2f);
  EXPECT_FLOAT_EQ(hero.shadowStep, 3.4f);
}

TEST(SideLayers, CountHalfPixelStepsDownToHalfAPixel) {
  struct Case {
    float depth;
    int layers;
  };
  // Lamp button 3.8 at rest and 1.2 pressed; knob 3.5, hero 5.5.
  for (const auto& c : {Case{3.8f, 7}, Case{1.2f, 2}, Case{3.5f, 7}, Case{5.5f, 11}, Case{0.5f, 1}, Case{0.49f, 0},
                        Case{0.0f, 0}, Case{-1.0f, 0}})
    EXPECT_EQ(sideLayerCount(c.depth), c.layers) << c.depth;
  EXPECT_FLOAT_EQ(sideLayerDepth(3.8f, 0), 3.8f);
  // Layer 6 is the seventh and last: 3.8 - 6 * 0.5 = 0.8. Another step would give 0.3, below the
  // half-pixel limit.
  EXPECT_NEAR(sideLayerDepth(3.8f, 6), 0.8f, 1e-6f);
}

TEST(PointOnCircle, ZeroIsTwelveOClockAndAnglesGrowClockwise) {
  const juce::Point<float> c{50, 50};
  // y grows downwards, so twelve o'clock is 50 - 10 = 40.
  EXPECT_NEAR(pointOnCircle(c, 10, 0).y, 40.0f, 1e-5f);
  EXPECT_NEAR(pointOnCircle(c, 10, juce::MathConstants<float>::halfPi).x, 60.0f, 1e-5f);
  EXPECT_NEAR(pointOnCircle(c, 10, juce::MathConstants<float>::pi).y, 60.0f, 1e-5f);
}

}  // namespace
}  // namespace corvane::ui
