#include "ui/CachedLayer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/UiTestSupport.h"

namespace corvane::ui {
namespace {

// A drawing with soft edges, a gradient, partial transparency and text: what the meters cache.
void drawSample(juce::Graphics& g, const juce::String& text) {
  g.setColour(juce::Colours::black.withAlpha(0.7f));
  g.fillRoundedRectangle(0.5f, 2.5f, 40.0f, 60.0f, 5.0f);
  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff242820), 0.5f, 0.5f, juce::Colour(0xff080a08), 40.5f, 60.5f, true));
  g.fillRoundedRectangle(0.5f, 0.5f, 40.0f, 60.0f, 5.0f);
  g.setColour(juce::Colour(0x948d9385));
  g.drawRoundedRectangle(0.5f, 0.5f, 40.0f, 60.0f, 5.0f, 1.0f);
  g.setColour(juce::Colours::white);
  g.drawText(text, 4, 20, 34, 12, juce::Justification::centred);
}

// The cached layer composited over a background looks like the drawing made directly, at the
// screen scales the editor meets and at a whole-pixel offset inside its parent.
TEST(CachedLayer, CompositeMatchesDirectDrawingAtEveryScale) {
  for (const float scale : {1.0f, 2.0f}) {
    for (const int offset : {0, 17}) {
      const int size = static_cast<int>(std::ceil(80.0f * scale));
      juce::Image direct(juce::Image::ARGB, size, size, true), cached(juce::Image::ARGB, size, size, true);
      CachedLayer layer;
      for (auto* image : {&direct, &cached}) {
        juce::Graphics g(*image);
        g.fillAll(juce::Colour(0xff20251c));
        g.addTransform(juce::AffineTransform::translation(static_cast<float>(offset), 3.0f).scaled(scale));
        if (image == &direct)
          drawSample(g, "IN");
        else
          layer.draw(g, 42, 64, "k", [](juce::Graphics& lg) { drawSample(lg, "IN"); });
      }
      // Blending in two steps rounds differently only where two soft edges overlap (the corners of
      // the shadow and the body).
      const auto difference = test::compare(direct, cached);
      EXPECT_LE(difference.pixelsOverOne, 4) << "scale " << scale << " offset " << offset;
      EXPECT_LE(difference.largest, 8) << "scale " << scale << " offset " << offset;
    }
  }
}

TEST(CachedLayer, RendersAgainOnlyWhenSizeScaleOrKeyChange) {
  juce::Image image(juce::Image::ARGB, 100, 100, true);
  CachedLayer layer;
  int renders = 0;
  const auto paint = [&](int width, const juce::String& key, float scale) {
    juce::Graphics g(image);
    g.addTransform(juce::AffineTransform::scale(scale));
    layer.draw(g, width, 40, key, [&](juce::Graphics&) { ++renders; });
  };
  paint(40, "PEAK", 1.0f);
  paint(40, "PEAK", 1.0f);
  EXPECT_EQ(renders, 1);
  paint(41, "PEAK", 1.0f);
  EXPECT_EQ(renders, 2);
  paint(41, "K-20", 1.0f);
  EXPECT_EQ(renders, 3);
  paint(41, "K-20", 2.0f);
  EXPECT_EQ(renders, 4);
  layer.invalidate();
  paint(41, "K-20", 2.0f);
  EXPECT_EQ(renders, 5);
}

}  // namespace
}  // namespace corvane::ui
