#include "editor/FaceplatePainter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "tests/support/ColourNear.h"

namespace corvane::editor {
namespace {

using Rect = juce::Rectangle<int>;

constexpr juce::uint32 kBody = 0xff20251c;

FaceplateInput faceplateAt(int width, int height, bool standalone, bool inputMeter = true) {
  EditorLayout::Input input;
  input.width = width;
  input.height = height;
  input.isStandalone = standalone;
  input.showInputMeter = inputMeter;
  return FaceplateInput::fromLayout(EditorLayout::compute(input), input);
}

juce::Image paint(const FaceplateInput& input, int width, int height) {
  juce::Image image(juce::Image::RGB, width, height, true);
  juce::Graphics g(image);
  paintFaceplate(g, input);
  return image;
}

// A vertical gradient's colour at pixel row y, worked out from its stops.
juce::Colour gradientAt(float y, float top, float bottom, std::initializer_list<std::pair<float, juce::uint32>> stops) {
  const float t = (y + 0.5f - top) / (bottom - top);
  auto previous = *stops.begin();
  for (const auto& stop : stops) {
    if (t <= stop.first) {
      const float span = stop.first - previous.first;
      return juce::Colour(previous.second)
          .interpolatedWith(juce::Colour(stop.second), span > 0.0f ? (t - previous.first) / span : 0.0f);
    }
    previous = stop;
  }
  return juce::Colour(previous.second);
}

using corvane::test::near;

// The default standalone window, 1024 x 623: the layout's rectangles are (from its table)
// topBar (8, 8, 1008, 38), mainArea (8, 50, 1008, 428), displayWell (284, 101, 459, 170),
// inputMeter (92, 101, 65, 199), middleStrip (101, 315, 823, 56), statusLabel (8, 546, 1008, 25).
TEST(FaceplatePainter, FixedColoursAtKnownPointsOfTheStandaloneFaceplate) {
  const auto input = faceplateAt(1024, 623, true);
  ASSERT_EQ(input.areas.displayWell, Rect(284, 101, 459, 170));
  const auto image = paint(input, 1024, 623);

  // The body outside every plate: the window's margin and the status line's strip.
  for (const auto& [x, y] : {std::pair{3, 300}, std::pair{1020, 3}, std::pair{500, 558}, std::pair{3, 620}})
    EXPECT_EQ(image.getPixelAt(x, y), juce::Colour(kBody)) << x << "," << y;

  // The top bar's gradient, between the badge's legend and the buttons.
  EXPECT_TRUE(near(image.getPixelAt(700, 27), gradientAt(27, 8, 46, {{0.0f, 0xff171c18}, {1.0f, 0xff080b09}}), 2));

  // The instrument panel, grown 18 px left of the input meter: (74, 51) to the middle strip's
  // bottom 371 plus 14, so 334 high.
  const auto panel = gradientAt(200, 51, 385, {{0.0f, 0xff2b3128}, {0.5f, 0xff20261d}, {1.0f, 0xff0e120c}});
  EXPECT_TRUE(near(image.getPixelAt(78, 200), panel, 2));
  EXPECT_TRUE(near(image.getPixelAt(280, 200), panel, 2));

  // The display well's body, above the edition legend, and its rim just left of its left edge:
  // 0.55 of the 1.1 px stroke in 8d9385 at opacity 0.68 over the panel.
  const auto wellBody = gradientAt(150, 101, 271, {{0.0f, 0xff242a22}, {0.24f, 0xff11150f}, {1.0f, 0xff070907}});
  EXPECT_TRUE(near(image.getPixelAt(720, 150), wellBody, 2));
  EXPECT_TRUE(near(image.getPixelAt(283, 200), panel.interpolatedWith(juce::Colour(0xff8d9385), 0.68f * 0.55f), 3));

  // The input meter's well: (87, 97, 75, 207).
  const auto meterBody = gradientAt(200, 97, 304, {{0.0f, 0xff242a22}, {0.24f, 0xff11150f}, {1.0f, 0xff070907}});
  EXPECT_TRUE(near(image.getPixelAt(120, 200), meterBody, 2));

  // The transport strip's body below its legend.
  EXPECT_TRUE(near(image.getPixelAt(500, 610), juce::Colour(0xff171a18), 1));
}

TEST(FaceplatePainter, SwitchedOffMeterHasNoWellAndThePanelDoesNotReachAroundIt) {
  const auto input = faceplateAt(1024, 623, true, false);
  ASSERT_TRUE(input.inputMeter.isEmpty());
  const auto image = paint(input, 1024, 623);
  // Without the meter the panel starts 18 px left of the middle strip (x 83): where the meter's
  // well was, the panel shows; further left, the main panel's plate.
  const auto panel = gradientAt(200, 51, 385, {{0.0f, 0xff2b3128}, {0.5f, 0xff20261d}, {1.0f, 0xff0e120c}});
  EXPECT_TRUE(near(image.getPixelAt(120, 200), panel, 2));
  EXPECT_FALSE(near(image.getPixelAt(78, 200), panel, 2));
}

// The capture well: captureWell (122, 385, 231, 80) joined with premixWell (378, 385, 289, 80)
// while the latter has an area, captureWell alone without it, and nothing without both.
TEST(FaceplatePainter, CaptureWellCoversThePremixWellOnlyWhileItHasAnArea) {
  const auto wellBody = gradientAt(440, 385, 465, {{0.0f, 0xff242a22}, {0.24f, 0xff11150f}, {1.0f, 0xff070907}});
  const auto brightInkIn = [](const juce::Image& image, Rect area) {
    int bright = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
      for (int x = area.getX(); x < area.getRight(); ++x) bright += image.getPixelAt(x, y).getBrightness() > 0.7f;
    return bright;
  };
  // The legend's band across the top of the joined well, and of the capture well alone.
  const Rect joinedLegend{130, 391, 529, 14};
  const Rect captureLegend{130, 391, 215, 14};

  const auto input = faceplateAt(1024, 623, true);
  const auto joined = paint(input, 1024, 623);
  EXPECT_TRUE(near(joined.getPixelAt(365, 440), wellBody, 2)) << "the gap between the two wells is inside the well";
  EXPECT_GT(brightInkIn(joined, joinedLegend), 40);

  auto alone = input;
  alone.areas.premixWell = {};
  const auto captureOnly = paint(alone, 1024, 623);
  EXPECT_TRUE(near(captureOnly.getPixelAt(200, 440), wellBody, 2));
  EXPECT_FALSE(near(captureOnly.getPixelAt(500, 440), wellBody, 2));
  EXPECT_GT(brightInkIn(captureOnly, captureLegend), 40);

  auto neither = alone;
  neither.areas.captureWell = {};
  const auto none = paint(neither, 1024, 623);
  EXPECT_FALSE(near(none.getPixelAt(200, 440), wellBody, 2));
  EXPECT_EQ(brightInkIn(none, joinedLegend), 0);
}

// The brightest and darkest pixel of the square of half-width `radius` around (x, y).
std::pair<float, float> brightnessRange(const juce::Image& image, int x, int y, int radius) {
  float brightest = 0.0f;
  float darkest = 1.0f;
  for (int py = y - radius; py < y + radius; ++py)
    for (int px = x - radius; px < x + radius; ++px) {
      brightest = std::max(brightest, image.getPixelAt(px, py).getBrightness());
      darkest = std::min(darkest, image.getPixelAt(px, py).getBrightness());
    }
  return {brightest, darkest};
}

// Screw heads of radius 6 stand 18 px in from each corner of the main panel (8, 50, 1008, 428): a
// bright highlight on the disc and a dark slot across it, neither of which the plate has.
TEST(FaceplatePainter, ScrewsAtTheMainPanelsCorners) {
  const auto image = paint(faceplateAt(1024, 623, true), 1024, 623);
  for (const auto& [x, y] : {std::pair{26, 68}, std::pair{998, 68}, std::pair{26, 460}, std::pair{998, 460}}) {
    const auto [brightest, darkest] = brightnessRange(image, x, y, 6);
    EXPECT_GT(brightest, 0.6f) << "screw at " << x << "," << y;
    EXPECT_LT(darkest, 0.12f) << "screw at " << x << "," << y;
    // Beside the screw, the plate alone.
    EXPECT_LT(image.getPixelAt(x + 16, y).getBrightness(), 0.45f) << "screw at " << x << "," << y;
  }
}

// The program strip's end screws have a radius of 2.8 px: on a standard display they would read
// as two stray characters, so the strip's ends stay plain; on a double-density display the heads
// are 5.6 device pixels wide in radius and are drawn. The strip is (8, 484, 1008, 58) at the
// default size and (8, 737, 1424, 58) at the largest; its screws sit 7 px in, at mid-height.
TEST(FaceplatePainter, TheProgramStripsEndScrewsOnlyWhereTheyAreLargeEnoughToRead) {
  struct Size {
    int width;
    int height;
    bool standalone;
  };
  for (const auto& size : {Size{1024, 623, true}, Size{900, 548, true}, Size{1440, 876, true}, Size{900, 507, false},
                           Size{1440, 811, false}}) {
    const auto input = faceplateAt(size.width, size.height, size.standalone);
    const auto& strip = input.areas.controlStripArea;
    ASSERT_FALSE(strip.isEmpty());
    const int y = strip.getCentreY();
    const auto standard = paint(input, size.width, size.height);
    for (const int x : {strip.getX() + 7, strip.getRight() - 7}) {
      // Only the strip's plate and its soft camouflage: no highlight, no slot, no rim.
      const auto [brightest, darkest] = brightnessRange(standard, x, y, 5);
      EXPECT_LT(brightest, 0.3f) << size.width << "x" << size.height << " at " << x;
      EXPECT_GT(darkest, 0.1f) << size.width << "x" << size.height << " at " << x;
      EXPECT_LT(brightest - darkest, 0.06f) << size.width << "x" << size.height << " at " << x;
    }
  }

  const auto input = faceplateAt(1024, 623, true);
  juce::Image dense(juce::Image::RGB, 2048, 1246, true);
  {
    juce::Graphics g(dense);
    g.addTransform(juce::AffineTransform::scale(2.0f));
    paintFaceplate(g, input);
  }
  for (const int x : {15, 1009}) {
    const auto [brightest, darkest] = brightnessRange(dense, 2 * x, 2 * 513, 6);
    EXPECT_GT(brightest, 0.45f) << "screw at " << x;
    EXPECT_LT(darkest, 0.12f) << "screw at " << x;
  }
}

TEST(FaceplatePainter, PluginFaceplateHasNoTransportStrip) {
  const auto input = faceplateAt(1024, 577, false);
  ASSERT_TRUE(input.areas.transportArea.isEmpty());
  const auto image = paint(input, 1024, 577);
  // Below the status line's strip (544..569) the body alone.
  for (int x = 0; x < 1024; x += 7) EXPECT_EQ(image.getPixelAt(x, 572), juce::Colour(kBody)) << x;
}

TEST(FaceplatePainter, EmptyMainAreaShowsOnlyTheBodyAndTheTopBar) {
  auto input = faceplateAt(1024, 623, true);
  input.areas.mainArea = {};
  const auto image = paint(input, 1024, 623);
  for (int y = 48; y < 623; y += 5)
    for (int x = 0; x < 1024; x += 5) ASSERT_EQ(image.getPixelAt(x, y), juce::Colour(kBody)) << x << "," << y;
  EXPECT_TRUE(near(image.getPixelAt(700, 27), gradientAt(27, 8, 46, {{0.0f, 0xff171c18}, {1.0f, 0xff080b09}}), 2));
  // The line under the top bar: 30000000 over the body.
  EXPECT_TRUE(
      near(image.getPixelAt(500, 46), juce::Colour(kBody).interpolatedWith(juce::Colours::black, 0x30 / 255.0f), 1));
}

// How many pixels of the top bar between the redo and the preset buttons differ from `other`.
int legendPixelsDiffering(const juce::Image& image, const juce::Image& other) {
  int differing = 0;
  for (int y = 13; y < 41; ++y)
    for (int x = 104; x < 320; ++x) differing += image.getPixelAt(x, y) != other.getPixelAt(x, y) ? 1 : 0;
  return differing;
}

TEST(FaceplatePainter, MakersLegendNeedsAPresetComboAndNinetySixPixels) {
  const auto input = faceplateAt(1024, 623, true);
  auto withoutCombo = input;
  withoutCombo.presetCombo = {};
  const auto bare = paint(withoutCombo, 1024, 623);
  EXPECT_GT(legendPixelsDiffering(paint(input, 1024, 623), bare), 500);

  // The legend runs from redo's right edge + 10 to the preset stepper - 12: 96 pixels draw it,
  // 95 do not.
  auto narrow = input;
  narrow.presetPrevButton.setX(narrow.redoButton.getRight() + 10 + 96 + 12);
  EXPECT_GT(legendPixelsDiffering(paint(narrow, 1024, 623), bare), 200);
  narrow.presetPrevButton.setX(narrow.presetPrevButton.getX() - 1);
  EXPECT_EQ(legendPixelsDiffering(paint(narrow, 1024, 623), bare), 0);
}

// The smallest and largest windows of both hosts, and sizes below them, whose layout leaves empty
// rectangles that every step must skip.
TEST(FaceplatePainter, PaintsEverySizeFromItsLayout) {
  struct Size {
    int width;
    int height;
    bool standalone;
  };
  for (const auto& size : {Size{900, 548, true}, Size{1440, 876, true}, Size{900, 507, false}, Size{1440, 811, false},
                           Size{120, 80, true}, Size{20, 20, false}}) {
    const auto input = faceplateAt(size.width, size.height, size.standalone);
    const auto image = paint(input, size.width, size.height);
    EXPECT_EQ(image.getPixelAt(1, 1), juce::Colour(kBody)) << size.width << "x" << size.height;
    EXPECT_EQ(image.getPixelAt(size.width - 2, size.height - 2), juce::Colour(kBody))
        << size.width << "x" << size.height;
  }
}

}  // namespace
}  // namespace corvane::editor
