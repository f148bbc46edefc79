#include "editor/ChromeLettering.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

juce::Rectangle<float> inkedBounds(const ChromeLettering& lettering) {
  juce::Rectangle<float> bounds;
  for (const auto& outline : lettering.outlines)
    bounds = bounds.isEmpty() ? outline.getBounds() : bounds.getUnion(outline.getBounds());
  return bounds;
}

TEST(ChromeLettering, SpacesOnlyEmptyTextOrEmptyAreaDrawNothing) {
  struct Case {
    const char* text;
    juce::Rectangle<float> area;
  };
  for (const auto& c : {Case{"   ", {10.0f, 10.0f, 200.0f, 40.0f}}, Case{"", {10.0f, 10.0f, 200.0f, 40.0f}},
                        Case{"MELODRIX", {10.0f, 10.0f, 0.0f, 40.0f}}, Case{"MELODRIX", {10.0f, 10.0f, 200.0f, 0.0f}},
                        Case{"MELODRIX", {10.0f, 10.0f, 200.0f, -4.0f}}}) {
    EXPECT_TRUE(layOutChromeLettering(c.area, c.text).outlines.empty()) << "'" << c.text << "'";
    juce::Image image(juce::Image::ARGB, 240, 80, true);
    {
      juce::Graphics g(image);
      g.fillAll(juce::Colour(0xff20251c));
      drawBubbleText(g, c.area, c.text, juce::Colour(0xffd9ddd2));
    }
    for (int y = 0; y < image.getHeight(); ++y)
      for (int x = 0; x < image.getWidth(); ++x)
        ASSERT_EQ(image.getPixelAt(x, y), juce::Colour(0xff20251c)) << "'" << c.text << "' at " << x << "," << y;
  }
}

TEST(ChromeLettering, OneOutlinePerInkedGlyph) {
  EXPECT_EQ(layOutChromeLettering({0.0f, 0.0f, 300.0f, 40.0f}, "MELODRIX").outlines.size(), 8u);
  EXPECT_EQ(layOutChromeLettering({0.0f, 0.0f, 300.0f, 40.0f}, "CORVANE AUDIO").outlines.size(), 12u);
}

// The scale is the smaller of the two ratios: a wide band is filled in height and the lettering
// stays at the left; a narrow band is filled in width and the lettering is centred vertically.
TEST(ChromeLettering, ScaleIsTheSmallerRatioWithAFiveUnitMargin) {
  const juce::Rectangle<float> wide{20.0f, 30.0f, 900.0f, 40.0f};
  const auto inWide = layOutChromeLettering(wide, "MELODRIX");
  ASSERT_FALSE(inWide.outlines.empty());
  const float k = inWide.scale;
  const auto wideInk = inkedBounds(inWide);
  EXPECT_NEAR(wideInk.getX(), wide.getX() + 5.0f * k, 1e-3f);
  EXPECT_NEAR(wideInk.getY(), wide.getY() + 5.0f * k, 1e-3f);
  EXPECT_NEAR(wideInk.getHeight() + 10.0f * k, wide.getHeight(), 1e-3f);
  EXPECT_LT(wideInk.getRight() + 5.0f * k, wide.getCentreX()) << "the lettering should keep to the left";
  // More width changes nothing when the height limits.
  EXPECT_FLOAT_EQ(layOutChromeLettering(wide.withWidth(1800.0f), "MELODRIX").scale, k);

  const juce::Rectangle<float> narrow{20.0f, 30.0f, 120.0f, 300.0f};
  const auto inNarrow = layOutChromeLettering(narrow, "MELODRIX");
  const float kn = inNarrow.scale;
  const auto narrowInk = inkedBounds(inNarrow);
  EXPECT_LT(kn, k);
  EXPECT_NEAR(narrowInk.getX(), narrow.getX() + 5.0f * kn, 1e-3f);
  EXPECT_NEAR(narrowInk.getWidth() + 10.0f * kn, narrow.getWidth(), 1e-3f);
  EXPECT_NEAR(narrowInk.getY() - narrow.getY(), narrow.getBottom() - narrowInk.getBottom(), 1e-3f);
  // The ink keeps its proportions: both fits are the same lettering at two scales.
  EXPECT_NEAR(narrowInk.getWidth() / narrowInk.getHeight(), wideInk.getWidth() / wideInk.getHeight(), 1e-3f);
}

// Each glyph is tilted and swollen or shrunk about its own centre, then lifted (even places) or
// lowered (odd places), counting spaces: "II" laid out at the same scale shows the second I lower.
TEST(ChromeLettering, AlternateGlyphsAreLiftedAndLowered) {
  const auto lettering = layOutChromeLettering({0.0f, 0.0f, 60.0f, 600.0f}, "IIII");
  ASSERT_EQ(lettering.outlines.size(), 4u);
  const float k = lettering.scale;
  const auto centreY = [&](std::size_t i) { return lettering.outlines[i].getBounds().getCentreY(); };
  EXPECT_NEAR(centreY(1) - centreY(0), 3.2f * k, 0.05f * k);
  EXPECT_NEAR(centreY(3) - centreY(2), 3.2f * k, 0.05f * k);
  // With a space in between, the I after it sits at an even place again.
  const auto spaced = layOutChromeLettering({0.0f, 0.0f, 60.0f, 600.0f}, "I I");
  ASSERT_EQ(spaced.outlines.size(), 2u);
  EXPECT_NEAR(spaced.outlines[0].getBounds().getCentreY(), spaced.outlines[1].getBounds().getCentreY(),
              0.05f * spaced.scale);
}

TEST(ChromeLettering, DrawsChromeInsideTheArea) {
  juce::Image image(juce::Image::RGB, 300, 80, true);
  const juce::Rectangle<float> area{20.0f, 20.0f, 260.0f, 40.0f};
  {
    juce::Graphics g(image);
    g.fillAll(juce::Colour(0xff20251c));
    drawBubbleText(g, area, "MELODRIX", juce::Colour(0xffd9ddd2));
  }
  int light = 0;
  for (int y = 0; y < 80; ++y)
    for (int x = 0; x < 300; ++x)
      if (image.getPixelAt(x, y).getBrightness() > 0.6f) {
        ++light;
        EXPECT_TRUE(area.contains(static_cast<float>(x), static_cast<float>(y))) << x << "," << y;
      }
  EXPECT_GT(light, 300) << "the chrome faces should be bright";
}

// Lettering fitted into a band too low to read is left out: at 5 px of band the capitals' font
// height is k * 64 = 5 / (inked height + 10) * 64, under 6.5 px; at 8 px it is above.
TEST(ChromeLettering, LetteringSqueezedBelowAReadableHeightDrawsNothing) {
  const auto inkedPixels = [](float bandHeight, float deviceScale) {
    const int w = static_cast<int>(300.0f * deviceScale);
    const int h = static_cast<int>(20.0f * deviceScale);
    juce::Image image(juce::Image::RGB, w, h, true);
    {
      juce::Graphics g(image);
      g.addTransform(juce::AffineTransform::scale(deviceScale));
      drawBubbleText(g, {0.0f, 2.0f, 300.0f, bandHeight}, "CORVANE AUDIO", juce::Colour(0xffd9ddd2));
    }
    int inked = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) inked += image.getPixelAt(x, y) != juce::Colours::black ? 1 : 0;
    return inked;
  };
  EXPECT_EQ(inkedPixels(5.0f, 1.0f), 0);
  EXPECT_GT(inkedPixels(8.0f, 1.0f), 50);
  // The same 5 px band on a double-density display is 10 device pixels high, and is drawn.
  EXPECT_GT(inkedPixels(5.0f, 2.0f), 50);
}

}  // namespace
}  // namespace corvane::editor
