// The look-and-feel's buttons, combo box and knobs drawn offscreen over the panel colour and checked
// by measured properties of the pixels: where ink is and which hue dominates.
#include "ui/CorvaneLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/ui/UiTestSupport.h"
#include "ui/ButtonGeometry.h"
#include "ui/ComboBoxGeometry.h"
#include "ui/ComponentProperties.h"
#include "ui/KnobGeometry.h"

namespace corvane::ui {
namespace {

using test::kPanel;
using test::luminance;
using test::pixelAt;
using test::render;

using LookAndFeelRendering = test::LookAndFeelTest;

bool dominates(juce::Colour c, int channel, int margin) {
  const int v[] = {c.getRed(), c.getGreen(), c.getBlue()};
  for (int i = 0; i < 3; ++i)
    if (i != channel && v[channel] < v[i] + margin) return false;
  return true;
}

// The lens just below and right of its centre, clear of the glint at its upper left.
juce::Colour lampLens(const juce::Image& image, int width, int height, bool down) {
  const auto g = lampButtonGeometry(width, height, down);
  return pixelAt(image, g.lampCentre + juce::Point<float>(0.5f, 0.5f));
}

TEST_F(LookAndFeelRendering, ALitLampIsGreenOrRedAnUnlitOneDark) {
  auto green = button("CAPTURE", 134, 47, true);
  auto red = button("CAPTURE", 134, 47, true, {{props::redActive, true}});
  auto unlit = button("CAPTURE", 134, 47, false);
  EXPECT_TRUE(dominates(lampLens(render(*green), 134, 47, false), 1, 12))
      << test::hex(lampLens(render(*green), 134, 47, false));
  EXPECT_TRUE(dominates(lampLens(render(*red), 134, 47, false), 0, 60))
      << test::hex(lampLens(render(*red), 134, 47, false));
  const auto dark = lampLens(render(*unlit), 134, 47, false);
  EXPECT_LT(std::max({dark.getRed(), dark.getGreen(), dark.getBlue()}), 0x40) << test::hex(dark);
}

TEST_F(LookAndFeelRendering, APressedLampButtonLeavesItsTopRowEmptyAndIsLitWhileOff) {
  auto b = button("DETECT", 58, 16, false);
  const auto rest = render(*b);
  b->setState(juce::Button::buttonDown);
  const auto pressed = render(*b);
  int restInk = 0;
  for (int x = 0; x < 58; ++x) {
    EXPECT_EQ(pressed.getPixelAt(x, 0), kPanel) << x;
    restInk += rest.getPixelAt(x, 0) != kPanel ? 1 : 0;
  }
  EXPECT_GT(restInk, 40);  // at rest the body's outline reaches the top row
  EXPECT_TRUE(dominates(lampLens(pressed, 58, 16, true), 1, 12)) << test::hex(lampLens(pressed, 58, 16, true));
  EXPECT_LT(luminance(lampLens(rest, 58, 16, false)), 0x40);
}

TEST_F(LookAndFeelRendering, AReticleKeyButtonHasNoCaption) {
  auto captioned = button("CAPTURE", 134, 47, true);
  auto reticle = button("CAPTURE", 134, 47, true, {{props::reticleKey, true}});
  auto blank = button("", 134, 47, true);
  EXPECT_NE(render(*captioned).getPixelAt(67, 23), render(*blank).getPixelAt(67, 23));
  const auto a = render(*reticle);
  const auto b = render(*blank);
  for (int y = 0; y < 47; ++y)
    for (int x = 0; x < 134; ++x) ASSERT_EQ(a.getPixelAt(x, y), b.getPixelAt(x, y)) << x << "," << y;
}

// The rows of the caption area that carry caption ink (the caption compared with a blank button),
// as separate runs of rows: one per line of text.
int captionLinesDrawn(const juce::Image& captioned, const juce::Image& blank, juce::Rectangle<int> area) {
  int runs = 0;
  bool inRun = false;
  for (int y = area.getY() - 2; y < area.getBottom() + 2; ++y) {
    bool ink = false;
    for (int x = area.getX(); x < area.getRight() && !ink; ++x)
      ink = std::abs(luminance(captioned.getPixelAt(x, y)) - luminance(blank.getPixelAt(x, y))) > 40;
    if (ink && !inRun) ++runs;
    inRun = ink;
  }
  return runs;
}

TEST_F(LookAndFeelRendering, PageSwitchCaptionTooWideForOneLineWrapsInsteadOfLosingItsEnd) {
  for (const char* caption : {"TONE / AIR", "SPACE FX"}) {
    auto wide = button(caption, 54, 44, false);
    auto blank = button("", 54, 44, false);
    EXPECT_EQ(captionLinesDrawn(render(*wide), render(*blank), lampButtonGeometry(54, 44, false).captionArea), 2)
        << caption;
  }
  auto fits = button("CAPTURE", 134, 47, false);
  auto blank = button("", 134, 47, false);
  EXPECT_EQ(captionLinesDrawn(render(*fits), render(*blank), lampButtonGeometry(134, 47, false).captionArea), 1);
}

TEST_F(LookAndFeelRendering, GlyphCaptionsPutInkInTheirIconPlates) {
  for (const char* glyph : {"\xe2\x9a\x99", "\xe2\x97\x80", "\xe2\x96\xb6", "TIP"}) {
    auto plate = button(juce::String(juce::CharPointer_UTF8(glyph)), 28, 28, false, {{props::utilityIcon, true}});
    auto blank = button("", 28, 28, false, {{props::utilityIcon, true}});
    const auto withGlyph = render(*plate);
    const auto without = render(*blank);
    const auto area = iconPlateGeometry(28, 28, false, "").plate.toNearestInt();
    int inked = 0, outside = 0;
    for (int y = 0; y < 28; ++y)
      for (int x = 0; x < 28; ++x) {
        const auto a = withGlyph.getPixelAt(x, y), b = without.getPixelAt(x, y);
        if (std::abs(luminance(a) - luminance(b)) < 40) continue;
        (area.reduced(2).contains(x, y) ? inked : outside) += 1;
      }
    EXPECT_GE(inked, 6) << glyph;
    EXPECT_EQ(outside, 0) << glyph;
  }
}

TEST_F(LookAndFeelRendering, AnIconPlateWinsOverTheHardwareSwitch) {
  auto both = button("TIP", 34, 28, true, {{props::utilityIcon, true}, {props::hwswitch, true}});
  auto icon = button("TIP", 34, 28, true, {{props::utilityIcon, true}});
  const auto a = render(*both);
  const auto b = render(*icon);
  for (int y = 0; y < 28; ++y)
    for (int x = 0; x < 34; ++x) ASSERT_EQ(a.getPixelAt(x, y), b.getPixelAt(x, y)) << x << "," << y;
}

TEST_F(LookAndFeelRendering, AComboBoxWithAWellOfSixPixelsOrLessHasNoSeparator) {
  // The separator is a light column at the arrow zone's left edge, brighter than both neighbours.
  auto separatorContrast = [this](int width, int height) {
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    g.fillAll(kPanel);
    lookAndFeel.drawComboBoxBody(g, width, height, false);
    const auto geometry = comboBoxGeometry(width, height);
    const int x = geometry.separatorX;
    const int y = static_cast<int>(geometry.well.getCentreY());
    return luminance(image.getPixelAt(x, y)) -
           std::max(luminance(image.getPixelAt(x - 1, y)), luminance(image.getPixelAt(x + 1, y)));
  };
  EXPECT_GT(separatorContrast(126, 39), 8);
  EXPECT_GT(separatorContrast(60, 16), 8);
  EXPECT_LE(separatorContrast(126, 11), 0);
  EXPECT_LE(separatorContrast(60, 10), 0);
}

class KnobRendering : public LookAndFeelRendering {
 protected:
  static constexpr int kMargin = 20, kSize = 100;

  // The knob drawn straight into a larger image, so that the glow outside its area shows.
  juce::Image knob(float value, std::initializer_list<std::pair<const char*, juce::var>> properties) {
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&lookAndFeel);
    for (const auto& [name, v] : properties) slider.getProperties().set(name, v);
    const auto rotary = slider.getRotaryParameters();
    juce::Image image(juce::Image::ARGB, kSize + 2 * kMargin, kSize + 2 * kMargin, true);
    juce::Graphics g(image);
    g.fillAll(kPanel);
    lookAndFeel.drawRotarySlider(g, kMargin, kMargin, kSize, kSize, value, rotary.startAngleRadians,
                                 rotary.endAngleRadians, slider);
    slider.setLookAndFeel(nullptr);
    return image;
  }

  static juce::Point<float> at(float proportion, float radius) {
    const juce::Slider::RotaryParameters rotary{juce::MathConstants<float>::pi * 1.2f,
                                                juce::MathConstants<float>::pi * 2.8f, true};
    const auto angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
    const float c = static_cast<float>(kMargin) + static_cast<float>(kSize) / 2.0f;
    return pointOnCircle({c, c}, radius, angle);
  }

  static constexpr float R = (kSize - 3) / 2.0f;  // the normal knob's outer radius
};

TEST_F(KnobRendering, APlainKnobHasNoScaleTrackOrArc) {
  const auto plain = knob(0.6f, {{props::plainKnob, true}});
  const auto normal = knob(0.6f, {});
  // Along the upper-left of the arc, where neither shadow nor side layers reach.
  for (const float proportion : {0.2f, 0.3f, 0.4f, 0.5f})
    for (const float radius : {R - 3.0f, R - 1.0f, R + 1.0f}) {
      EXPECT_EQ(pixelAt(plain, at(proportion, radius)), kPanel) << proportion << " " << radius;
      EXPECT_NE(pixelAt(normal, at(proportion, radius)), kPanel) << proportion << " " << radius;
    }
}

TEST_F(KnobRendering, OnlyANormalKnobAboveSeventyPercentGlows) {
  // The glow's stroke (u + 4.5 wide) reaches 1.45 px beyond the track's (u + 1.6): count the pixels
  // centred in that ring along the lit part of the arc.
  const auto glowPixels = [](const juce::Image& image) {
    int inked = 0, red = 0;
    const float c = static_cast<float>(kMargin) + static_cast<float>(kSize) / 2.0f;
    for (int y = 0; y < image.getHeight(); ++y)
      for (int x = 0; x < image.getWidth(); ++x) {
        const juce::Point<float> p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
        const float radius = p.getDistanceFrom({c, c});
        if (radius < R + 2.4f || radius > R + 2.9f) continue;
        // Angles of the arc's first 85 %, measured clockwise from its start at 216 degrees.
        const float angle = std::atan2(p.x - c, c - p.y);
        const float fromStart =
            std::fmod(angle - 1.2f * juce::MathConstants<float>::pi + 4.0f * juce::MathConstants<float>::pi,
                      2.0f * juce::MathConstants<float>::pi);
        if (fromStart > 0.85f * 1.6f * juce::MathConstants<float>::pi) continue;
        const auto colour = image.getPixelAt(x, y);
        if (colour == kPanel) continue;
        ++inked;
        if (dominates(colour, 0, 8)) ++red;
      }
    return std::pair{inked, red};
  };
  const auto [normalInk, normalRed] = glowPixels(knob(0.9f, {}));
  EXPECT_GT(normalInk, 40);
  EXPECT_GE(normalRed, normalInk * 9 / 10);
  EXPECT_EQ(glowPixels(knob(0.9f, {{props::linearStatus, true}})).first, 0);
  EXPECT_EQ(glowPixels(knob(0.7f, {})).first, 0);
}

TEST_F(KnobRendering, TheSeventyPercentMarkIsGreenExceptOnALinearStatusKnob) {
  // The mark reaches 1 px further in than the track: R − 1 − 3.6 … R − 3.6.
  const auto mark = at(0.7f, R - 4.1f);
  EXPECT_TRUE(dominates(pixelAt(knob(0.2f, {}), mark), 1, 40)) << test::hex(pixelAt(knob(0.2f, {}), mark));
  EXPECT_FALSE(dominates(pixelAt(knob(0.2f, {{props::linearStatus, true}}), mark), 1, 20));
}

TEST_F(KnobRendering, TheValueArcTakesTheStatusColour) {
  const auto arc = [this](float value) { return pixelAt(knob(value, {}), at(0.1f, R - 1.0f)); };
  EXPECT_TRUE(dominates(arc(0.3f), 2, 60)) << test::hex(arc(0.3f));   // blue
  EXPECT_TRUE(dominates(arc(0.7f), 1, 60)) << test::hex(arc(0.7f));   // green
  EXPECT_TRUE(dominates(arc(1.0f), 0, 120)) << test::hex(arc(1.0f));  // red
}

// The part of a knob that does not move with its value is drawn once per size and style and then
// composited: a knob drawn over a face that other knobs left in the cache (another value, another
// place, the other styles of the same size before it) looks as a fresh look-and-feel draws it, to
// within the rounding of one compositing step.
TEST_F(KnobRendering, AKnobOverItsCachedFaceLooksAsAFreshDrawing) {
  struct Case {
    float value;
    int x, y;
    bool hero, plain;
  };
  const auto draw = [](CorvaneLookAndFeel& laf, const Case& c) {
    juce::Slider slider(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    if (c.hero) slider.getProperties().set(props::hero, true);
    if (c.plain) slider.getProperties().set(props::plainKnob, true);
    const auto rotary = slider.getRotaryParameters();
    juce::Image image(juce::Image::ARGB, 160, 160, true);
    {
      juce::Graphics g(image);
      g.fillAll(kPanel);
      laf.drawRotarySlider(g, c.x, c.y, 90, 90, c.value, rotary.startAngleRadians, rotary.endAngleRadians, slider);
    }
    slider.setLookAndFeel(nullptr);
    return image;
  };
  const Case cases[] = {{0.2f, 10, 10, false, false}, {0.9f, 37, 21, false, false}, {0.5f, 3, 60, true, false},
                        {0.75f, 50, 5, false, true},  {0.05f, 64, 64, true, false}, {0.6f, 10, 10, false, false}};
  for (const auto& c : cases) {
    CorvaneLookAndFeel fresh;
    const auto cached = draw(lookAndFeel, c);
    const auto reference = draw(fresh, c);
    int largest = 0;
    for (int y = 0; y < 160; ++y)
      for (int x = 0; x < 160; ++x) {
        const auto a = cached.getPixelAt(x, y), b = reference.getPixelAt(x, y);
        largest = std::max({largest, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                            std::abs(a.getBlue() - b.getBlue())});
      }
    EXPECT_LE(largest, 3) << "value " << c.value << " at " << c.x << "," << c.y << (c.hero ? " hero" : "")
                          << (c.plain ? " plain" : "");
  }
}

}  // namespace
}  // namespace corvane::ui
