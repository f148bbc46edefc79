/*
 * Checks a level meter strip in three ways: its layout as plain numbers, its level and held peak
 * through setLevelDb and a click, and its painting through pixels of a rendered image. Several
 * pixel tests take their sampling column from the same geometryFor that the number tests pin down,
 * so a layout change can affect both. The held peak stays at the loudest level while quieter ones
 * follow, so tests that need the two apart send the loud level first.
 */
#include "ui/PeakMeterStrip.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/DesktopMouse.h"
#include "tests/ui/UiTestSupport.h"

namespace corvane::ui {
namespace {

using test::render;

TEST(PeakMeterStrip, Texts) {
  PeakMeterStrip strip("IN");
  EXPECT_EQ(strip.getTitle(), "IN level meter");
  EXPECT_EQ(strip.getDescription(), "Live level with a click-to-reset peak-hold marker");
  EXPECT_EQ(strip.getTooltip(),
            juce::String(juce::CharPointer_UTF8("IN meter \xe2\x80\x94 click to reset the held peak")));
  EXPECT_EQ(strip.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
  PeakMeterStrip out("OUT");
  EXPECT_EQ(out.getTooltip(),
            juce::String(juce::CharPointer_UTF8("OUT meter \xe2\x80\x94 click to reset the held peak")));
}

TEST(PeakMeterStrip, Geometry) {
  // 20 x 180: margin 3.2, track 13.6 wide, inset 2.448.
  const auto g = PeakMeterStrip::geometryFor(20, 180);
  EXPECT_NEAR(g.track.getX(), 3.2f, 1e-5f);
  EXPECT_EQ(g.track.getY(), 2.0f);
  EXPECT_NEAR(g.track.getWidth(), 13.6f, 1e-5f);
  EXPECT_EQ(g.track.getHeight(), 176.0f);
  // The corner is 0.28 and the side inset 0.18 of the 13.6 px track width, so the inner area
  // starts at 3.2 + 2.448 = 5.648.
  EXPECT_NEAR(g.corner, 3.808f, 1e-5f);
  EXPECT_NEAR(g.inner.getX(), 5.648f, 1e-5f);
  EXPECT_NEAR(g.inner.getWidth(), 8.704f, 1e-4f);
  EXPECT_EQ(g.inner.getY(), 4.0f);
  EXPECT_EQ(g.inner.getHeight(), 172.0f);
  EXPECT_FALSE(g.namePlate);
  // Margins are clamped to 2 ... 7 px.
  EXPECT_EQ(PeakMeterStrip::geometryFor(10, 100).track.getX(), 2.0f);
  EXPECT_EQ(PeakMeterStrip::geometryFor(100, 100).track.getX(), 7.0f);
  // Sizes without room must give an empty track: a width of 4 less two margins of 2 leaves 0, and
  // so does a height of 4 less 4.
  for (const auto& size :
       {juce::Point<int>{0, 10}, juce::Point<int>{10, 0}, juce::Point<int>{4, 100}, juce::Point<int>{20, 4}})
    EXPECT_TRUE(PeakMeterStrip::geometryFor(size.x, size.y).track.isEmpty()) << size.toString();
}

// Width and height must both suffice. 34 x 47 fails by one pixel of height (43), while 37 x 44 is
// wide enough at 25.16 but only 40 high. At 60 px the margin is held at 7, leaving a track of 46.
TEST(PeakMeterStrip, NamePlateNeedsATrack23By44) {
  struct Case {
    int width, height;
    bool plate;
  };
  // Track width = W - 2 * clamp(0.16 W, 2, 7): 33 px gives 22.44, 34 px gives 23.12; height = H - 4.
  for (const auto& c :
       {Case{34, 48, true}, Case{33, 200, false}, Case{34, 47, false}, Case{60, 48, true}, Case{37, 44, false}})
    EXPECT_EQ(PeakMeterStrip::geometryFor(c.width, c.height).namePlate, c.plate) << c.width << "x" << c.height;
}

TEST(PeakMeterStrip, FillAndPeakPositions) {
  const auto g = PeakMeterStrip::geometryFor(20, 180);
  struct Case {
    float db;
    float top;
  };
  // top = 4 + 172 * (1 - (db + 60) / 63), the whole inner area at +3 and above, nothing below -60.
  for (const auto& c : {Case{3.0f, 4.0f}, Case{6.0f, 4.0f}, Case{-60.0f, 176.0f}, Case{-72.0f, 176.0f},
                        Case{-18.0f, 4.0f + 172.0f * 21.0f / 63.0f}}) {
    const auto fill = g.filledArea(c.db);
    EXPECT_NEAR(fill.getY(), c.top, 1e-3f) << c.db;
    EXPECT_NEAR(fill.getBottom(), 176.0f, 1e-3f);
    EXPECT_NEAR(g.peakY(c.db), c.top, 1e-3f) << c.db;
  }
  // n = nearest(172 / 7) = 25 lines at 4 + k * 172 / 25.
  const auto rows = g.segmentLineRows();
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows.front(), 11);  // 10.88
  EXPECT_EQ(rows.back(), 169);  // 169.12
  // Inner heights of 32 and 1992 px would give 5 and 285 segments; the limits turn these into 8
  // and 36. Lines lie between segments, so there is one fewer: 7 and 35.
  EXPECT_EQ(PeakMeterStrip::geometryFor(20, 40).segmentLineRows().size(), 7u) << "at least 8 segments";
  EXPECT_EQ(PeakMeterStrip::geometryFor(20, 2000).segmentLineRows().size(), 35u) << "at most 36 segments";
}

TEST(PeakMeterStrip, PeakMarkerEndsAtMinus71AndAHalf) {
  EXPECT_FALSE(PeakMeterStrip::showsPeakMarker(-71.5f));
  EXPECT_TRUE(PeakMeterStrip::showsPeakMarker(-71.49f));
}

TEST(PeakMeterStrip, AClickResetsTheHeldPeakToTheLevel) {
  PeakMeterStrip strip("OUT");
  strip.setSize(20, 180);
  strip.setLevelDb(0.0f);
  // Ten quiet updates separate the level from the held peak of 0; if the two were still equal, the
  // click would have nothing to reset.
  for (int i = 0; i < 10; ++i) strip.setLevelDb(-40.0f);
  ASSERT_EQ(strip.getPeakDb(), 0.0f);
  test::DesktopMouse mouse(strip);
  auto& repaints = test::RepaintCounter::watch(strip);
  mouse.click({10.0f, 90.0f});
  EXPECT_EQ(strip.getPeakDb(), strip.getLevelDb());
  EXPECT_LT(strip.getPeakDb(), -30.0f);
  EXPECT_GE(repaints.count(), 1);
}

// The gradient fill reaches (level + 60) / 63 of the inner height, within a pixel.
TEST(PeakMeterStrip, FilledHeightMatchesTheLevel) {
  for (const float target : {-40.0f, -20.0f, -6.0f}) {
    PeakMeterStrip strip("IN");
    strip.setSize(20, 180);
    // A loud start holds the peak marker well above the falling level, clear of the fill's top.
    strip.setLevelDb(3.0f);
    for (int i = 0; i < 20; ++i) strip.setLevelDb(target);
    ASSERT_EQ(strip.getPeakDb(), 3.0f);
    const auto image = render(strip);
    const auto g = PeakMeterStrip::geometryFor(20, 180);
    const int x = static_cast<int>(g.inner.getCentreX());
    // Fill pixels are bright gradient colours; the empty track and the segment lines over it are
    // dark (lines over the fill stay brighter than 0x38 in green).
    int firstFilledRow = -1;
    // Starting at row 12 skips the peak marker, which +3 dB puts at y = 4. If no bright pixel is
    // found, the row stays -1 and the comparison below fails.
    for (int y = 12; y < 180; ++y) {
      if (image.getPixelAt(x, y).getGreen() > 0x38) {
        firstFilledRow = y;
        break;
      }
    }
    // Uses the level read back from the strip instead of target, so the check doesn't depend on
    // how far the level has moved after 20 updates. A level of exactly -20 would give 4 + 172 * 23
    // / 63 = 66.8.
    const float expectedTop = 4.0f + g.inner.getHeight() * (1.0f - (strip.getLevelDb() + 60.0f) / 63.0f);
    EXPECT_NEAR(static_cast<float>(firstFilledRow), expectedTop, 1.0f) << target << " dB";
  }
}

TEST(PeakMeterStrip, GradientRunsFromRedAtTheTopToGreenAtTheBottom) {
  // Pins the JUCE brightening arithmetic: for red, 255 - (255 - 145) / 1.08 = 153.1, cut to 153 =
  // 0x99.
  EXPECT_EQ(juce::Colour(0xff91cf38).brighter(0.08f), juce::Colour(0xff99d246));
  PeakMeterStrip strip("IN");
  strip.setSize(20, 180);
  strip.setLevelDb(3.0f);
  const auto image = render(strip);
  const auto g = PeakMeterStrip::geometryFor(20, 180);
  const int x = static_cast<int>(g.inner.getCentreX());
  // Rows clear of the segment lines and of the peak marker at the very top.
  const auto nearTop = image.getPixelAt(x, 8);
  // Row 173 lies between the last segment line at 169 and the end of the inner area at 176. It is
  // slightly above the gradient's lower end, hence the tolerance of 6.
  const auto nearBottom = image.getPixelAt(x, 173);
  EXPECT_GT(nearTop.getRed(), 0xe0);
  EXPECT_LT(nearTop.getGreen(), 0x80);
  EXPECT_NEAR(nearBottom.getRed(), 0x91, 6);
  EXPECT_NEAR(nearBottom.getGreen(), 0xcf, 6);
}

TEST(PeakMeterStrip, NamePlateDrawsTheNameOnlyWhenThereIsRoom) {
  for (const int width : {34, 30}) {
    PeakMeterStrip strip("IN");
    strip.setSize(width, 120);
    // At -72 dB there is neither fill nor peak marker, so bright pixels near the top must come
    // from the name. A width of 30 leaves a track of 20.4 px, below the 23 the plate needs.
    strip.setLevelDb(-72.0f);
    const auto image = render(strip);
    const int ink =
        test::countPixels(image, {0, 4, width, 12}, [](juce::Colour c) { return c.getBrightness() > 0.5f; });
    if (width == 34)
      EXPECT_GT(ink, 5);
    else
      EXPECT_EQ(ink, 0);
  }
}

TEST(PeakMeterStrip, KeptTrackFollowsANewSize) {
  PeakMeterStrip strip("IN");
  strip.setSize(20, 180);
  strip.setLevelDb(-12.0f);
  (void)render(strip);
  // The strip has already painted at 20 x 180, so a track kept from that size would differ from
  // the fresh strip. Both get the same single level, leaving the earlier size as the one
  // difference.
  strip.setSize(34, 120);
  PeakMeterStrip fresh("IN");
  fresh.setSize(34, 120);
  fresh.setLevelDb(-12.0f);
  EXPECT_EQ(test::compare(render(strip), render(fresh)).pixels, 0);
}

}  // namespace
}  // namespace corvane::ui
