/*
 * Checks that painting through the cache gives the same picture as painting directly, and that the
 * stored picture is reused until something it depends on changes. One drawing function serves both
 * paths, which makes the images comparable. The redraw test wraps it in a counter and uses one
 * cache throughout, so each expected count builds on the calls before it.
 */
#include "ui/LayerCache.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace corvane::ui {
namespace {

// Mixes a translucent shadow, a gradient and an outline, so blending errors show. The shapes reach
// x = 61 and y = 32.5 and so fit the 62 by 34 area given to the cache.
void drawLayers(juce::Graphics& g) {
  g.setColour(juce::Colour(0x9e000000));
  g.fillRoundedRectangle(0.5f, 2.5f, 60.0f, 30.0f, 5.0f);
  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff151b16), 0.5f, 0.5f, juce::Colour(0xff080b09), 60.5f, 30.5f, true));
  g.fillRoundedRectangle(0.5f, 0.5f, 60.0f, 30.0f, 5.0f);
  g.setColour(juce::Colour(0xcc566052));
  g.drawRoundedRectangle(0.5f, 0.5f, 60.0f, 30.0f, 5.0f, 1.0f);
}

int largestDifference(const juce::Image& a, const juce::Image& b) {
  int largest = 0;
  for (int y = 0; y < a.getHeight(); ++y)
    for (int x = 0; x < a.getWidth(); ++x) {
      const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
      largest = std::max({largest, std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                          std::abs(p.getBlue() - q.getBlue()), std::abs(p.getAlpha() - q.getAlpha())});
    }
  return largest;
}

TEST(LayerCache, DrawsWhatTheLayersDrawDirectlyAtEveryPixelScale) {
  for (const float scale : {1.0f, 2.0f, 1.5f}) {
    // Both sizes stay whole at every scale used; at 1.5 they are 93 and 51, so no edge is cut off.
    const int width = static_cast<int>(62 * scale), height = static_cast<int>(34 * scale);
    juce::Image direct(juce::Image::ARGB, width, height, true);
    juce::Image cached(juce::Image::ARGB, width, height, true);
    for (auto* image : {&direct, &cached}) {
      juce::Graphics g(*image);
      g.fillAll(juce::Colour(0xff40503a));  // an opaque faceplate under the display
    }
    {
      juce::Graphics g(direct);
      g.addTransform(juce::AffineTransform::scale(scale));
      drawLayers(g);
    }
    LayerCache cache;
    {
      juce::Graphics g(cached);
      g.addTransform(juce::AffineTransform::scale(scale));
      // Gets the unscaled size; the scale is carried by the graphics context alone.
      cache.draw(g, 62, 34, 0, drawLayers);
    }
    // Compositing through the cache rounds once more, by at most one step.
    EXPECT_LE(largestDifference(direct, cached), 1) << scale;
  }
}

TEST(LayerCache, RedrawsOnlyWhenTheSizeTheScaleOrTheKeyChanges) {
  LayerCache cache;
  int draws = 0;
  const auto count = [&](juce::Graphics& g) {
    ++draws;
    drawLayers(g);
  };
  juce::Image image(juce::Image::ARGB, 200, 100, true);
  // Each call makes a new graphics context, so reuse can come only from what the cache itself
  // holds.
  const auto paint = [&](int width, int height, std::uint64_t key, float scale = 1.0f) {
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    cache.draw(g, width, height, key, count);
  };
  paint(62, 34, 1);
  paint(62, 34, 1);
  EXPECT_EQ(draws, 1);
  paint(63, 34, 1);
  EXPECT_EQ(draws, 2);
  paint(63, 34, 2);
  EXPECT_EQ(draws, 3);
  // Same size and key as before: the scale alone must force a redraw, or a coarse picture would be
  // stretched.
  paint(63, 34, 2, 2.0f);
  EXPECT_EQ(draws, 4);
  paint(63, 34, 2, 2.0f);
  EXPECT_EQ(draws, 4);
  cache.clear();
  paint(63, 34, 2, 2.0f);
  EXPECT_EQ(draws, 5);
  // The size differs from the stored one, yet a zero width must return without calling the
  // painter.
  paint(0, 34, 2);  // nothing to draw
  EXPECT_EQ(draws, 5);
}

}  // namespace
}  // namespace corvane::ui
