/*
 * Checks the level meter component from its texts to its pixels. Readings and type changes go in
 * through the setters, and the static helpers that give segment levels, colours and geometry are
 * first tested against fixed numbers. The drawing tests then use those same helpers to find which
 * pixel of a rendered meter to look at and what colour it should have, so a wrong helper would
 * mislead them too. Order matters in the setup: a type change makes the next level update jump, so
 * the type is set before the reading that is to be drawn.
 */
#include "ui/MeterComponent.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/DesktopMouse.h"
#include "tests/ui/UiTestSupport.h"

namespace corvane::ui {
namespace {

using test::render;

TEST(MeterComponent, TextsFollowTheName) {
  MeterComponent in("IN");
  EXPECT_EQ(in.getTitle(), "IN level meter");
  EXPECT_EQ(in.getDescription(), "Live input level in decibels; Input Trim is beside this meter");
  EXPECT_EQ(
      in.getTooltip(),
      juce::String(juce::CharPointer_UTF8("Input meter \xe2\x80\x94 Input Trim is the adjacent front-panel knob")));
  // SIDE stands for a name that is neither IN nor OUT: it gets the output wording, so IN is the
  // special case and the output texts are the fallback.
  for (const char* name : {"OUT", "SIDE"}) {
    MeterComponent out(name);
    EXPECT_EQ(out.getTitle(), juce::String(name) + " level meter");
    EXPECT_EQ(out.getDescription(), "Live processed output level in decibels; Output Gain is beside this meter");
    EXPECT_EQ(
        out.getTooltip(),
        juce::String(juce::CharPointer_UTF8("Output meter \xe2\x80\x94 Output Gain is the adjacent front-panel knob")));
  }
  EXPECT_EQ(in.getTypeCaption(), "PEAK");
  EXPECT_EQ(in.getLevelDb(), -72.0f);
  EXPECT_EQ(in.getPeakDb(), -72.0f);
}

TEST(MeterComponent, MeterTypeCaptionsByIndex) {
  const char* expected[] = {"PEAK", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "TRUE PK"};
  ASSERT_EQ(meterTypeShortNames.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_STREQ(meterTypeShortNames[i], expected[i]);
}

TEST(MeterComponent, ATypeChangeSnapsTheNextUpdateAndRepaints) {
  MeterComponent meter("OUT");
  meter.setSize(65, 199);
  meter.setVisible(true);
  auto& repaints = test::RepaintCounter::watch(meter);
  meter.setLevelDb(0.0f);
  meter.setMeterType(0, "PEAK");
  EXPECT_EQ(repaints.count(), 1) << "an unchanged type does nothing";
  meter.setMeterType(5, "K-20");
  EXPECT_EQ(repaints.count(), 2);
  EXPECT_EQ(meter.getMeterType(), 5);
  EXPECT_EQ(meter.getTypeCaption(), "K-20");
  meter.setLevelDb(-30.0f);
  EXPECT_EQ(meter.getLevelDb(), -30.0f);
  EXPECT_EQ(meter.getPeakDb(), -30.0f);
  EXPECT_EQ(repaints.count(), 3);
  // Setting the same index and caption again must not arm another snap. The next reading therefore
  // falls normally: -30 - 10 * 0.14 = -31.4.
  meter.setMeterType(5, "K-20");
  meter.setLevelDb(-40.0f);
  EXPECT_NEAR(meter.getLevelDb(), -31.4f, 1e-4f) << "the snap applies to one update only";
  // Either the index or the caption counts as a change.
  meter.setMeterType(5, "K20");
  meter.setLevelDb(-40.0f);
  EXPECT_EQ(meter.getLevelDb(), -40.0f);
}

TEST(MeterComponent, SegmentLevelsAndZones) {
  EXPECT_EQ(MeterComponent::segmentDb(0), -60.0f);
  EXPECT_EQ(MeterComponent::segmentDb(17), 3.0f);
  // The 18 segments divide -60 to 3 dB into 17 equal steps, so segment 13 sits at -60 + 13 * 63 /
  // 17 = -11.8235 dB.
  EXPECT_NEAR(MeterComponent::segmentDb(13), -11.8235f, 1e-4f);
  EXPECT_TRUE(MeterComponent::isSegmentLit(-60.0f, 0));
  EXPECT_FALSE(MeterComponent::isSegmentLit(-60.1f, 0));
  EXPECT_TRUE(MeterComponent::isSegmentLit(3.0f, 17));

  struct Case {
    float db;
    int type;
    juce::Colour expected;
  };
  const juce::Colour red{0xffef5959}, amber{0xffd1b968}, green{0xffa8b878};
  // Both limits are exclusive: exactly -3 dB is still amber and exactly -12 dB is already green.
  // The red limit is tested under type 0 alone, while the amber limit moves with the type, to -14
  // dB for type 4 and -20 dB for type 5.
  for (const auto& c : {Case{-2.9f, 0, red}, Case{-3.0f, 0, amber}, Case{-11.9f, 0, amber}, Case{-12.0f, 0, green},
                        Case{-13.0f, 4, amber}, Case{-14.0f, 4, green}, Case{-19.2f, 5, amber}, Case{-20.0f, 5, green},
                        Case{-12.0f, 6, green}, Case{-11.0f, 1, amber}})
    EXPECT_EQ(MeterComponent::zoneColour(c.db, c.type), c.expected) << c.db << " type " << c.type;
}

TEST(MeterComponent, PeakMarkerEndsAtMinus71) {
  EXPECT_FALSE(MeterComponent::showsPeakMarker(-71.0f));
  EXPECT_TRUE(MeterComponent::showsPeakMarker(-70.99f));
  EXPECT_FALSE(MeterComponent::showsPeakMarker(-72.0f));
}

TEST(MeterComponent, GeometryAtTheEditorsSize) {
  const auto g = MeterComponent::geometryFor(65, 199);
  EXPECT_EQ(g.captionArea, juce::Rectangle<float>(4.0f, 4.0f, 57.0f, 13.0f));
  // a = 191, caption 13, rest 178, readout 24, type caption 10.
  EXPECT_EQ(g.readoutArea, juce::Rectangle<float>(4.0f, 171.0f, 57.0f, 14.0f));
  EXPECT_EQ(g.typeCaptionArea, juce::Rectangle<float>(4.0f, 185.0f, 57.0f, 10.0f));
  // The column runs from y = 21, 4 px under the caption, to y = 167, 4 px above the readout. The
  // gap between segments is 1.2 % of that height: 146 * 0.012 = 1.752.
  EXPECT_FLOAT_EQ(g.columnHeight, 146.0f);
  EXPECT_FLOAT_EQ(g.bottom, 167.0f);
  EXPECT_FLOAT_EQ(g.segmentGap, 1.752f);
  EXPECT_NEAR(g.segmentHeight, (146.0f - 17.0f * 1.752f) / 18.0f, 1e-5f);
  EXPECT_FLOAT_EQ(g.gutter, 16.0f);
  EXPECT_FLOAT_EQ(g.barWidth, 13.0f);
  EXPECT_FLOAT_EQ(g.barX, 34.0f);  // 9 + 16 + 31/2 - 13/2
  // The top segment reaches the top of the column exactly.
  EXPECT_NEAR(g.segment(17).getY(), g.bottom - g.columnHeight, 1e-3f);
}

TEST(MeterComponent, ScaleGutterNeedsRoom) {
  struct Case {
    // At width 43 the column is 25 px wide, one short of the minimum, so there is no gutter. At 44
    // it is 26 px and 42 % of that is 10.92. At 60 the 42 % would give 17.64, so the 16 px limit
    // applies.
    int width;
    float gutter;
  };
  // Column width = W - 18; a gutter needs 26 px of it and is at most 16 px (and 42 %).
  for (const auto& c : {Case{40, 0.0f}, Case{43, 0.0f}, Case{44, 10.92f}, Case{60, 16.0f}, Case{120, 16.0f}})
    EXPECT_NEAR(MeterComponent::geometryFor(c.width, 199).gutter, c.gutter, 1e-4f) << c.width;
}

TEST(MeterComponent, TinyMetersDrawNothingAndDoNotFail) {
  for (const auto& size : {juce::Point<int>{0, 0}, juce::Point<int>{1, 1}, juce::Point<int>{2, 3},
                           juce::Point<int>{9, 9}, juce::Point<int>{30, 12}}) {
    MeterComponent meter("IN");
    meter.setSize(size.x, size.y);
    meter.setLevelDb(0.0f);
    // A JUCE image cannot have a zero side, so the 0 x 0 meter is painted into a single pixel.
    juce::Image image(juce::Image::ARGB, std::max(size.x, 1), std::max(size.y, 1), true);
    juce::Graphics g(image);
    meter.paintEntireComponent(g, false);
    const auto geometry = MeterComponent::geometryFor(size.x, size.y);
    EXPECT_GE(geometry.columnHeight, 0.0f);
    // Segment height has a floor of 1.6 px that holds even when the column has shrunk to nothing,
    // so segments can be taller in total than a tiny column.
    EXPECT_GE(geometry.segmentHeight, 1.6f);
  }
}

// Every segment's centre pixel is exactly its zone colour when lit and something else when not.
TEST(MeterComponent, LitSegmentsShowTheirZoneColourUnderPeakAndK20) {
  struct Case {
    int type;
    float level;
  };
  for (const auto& c : {Case{0, 3.0f}, Case{0, -13.0f}, Case{0, -30.0f}, Case{5, 3.0f}, Case{5, -21.0f}, Case{4, -1.0f},
                        Case{0, -60.1f}}) {
    MeterComponent meter("OUT");
    meter.setSize(65, 199);
    meter.setMeterType(c.type, meterTypeShortNames[static_cast<std::size_t>(c.type)]);
    // One call is enough to reach the wanted level: a new meter rests at -72 dB, each level here
    // is higher, and a rise is taken at once. The peak lands on the same value, so the marker sits
    // at the top of the lit part.
    meter.setLevelDb(c.level);
    const auto image = render(meter);
    const auto geometry = MeterComponent::geometryFor(65, 199);
    const float markerY = geometry.yForDb(meter.getPeakDb());
    int lit = 0;
    for (int i = 0; i < MeterComponent::kSegments; ++i) {
      const auto centre = geometry.segment(i).getCentre();
      // The peak marker's band may cover a segment's centre; it is checked on its own below.
      if (MeterComponent::showsPeakMarker(meter.getPeakDb()) && std::abs(centre.y - markerY) < 3.0f) continue;
      const auto pixel = image.getPixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
      const auto zone = MeterComponent::zoneColour(MeterComponent::segmentDb(i), c.type);
      if (MeterComponent::isSegmentLit(c.level, i)) {
        ++lit;
        EXPECT_TRUE(test::colourNear(pixel, zone.getARGB()))
            << "segment " << i << " type " << c.type << ": " << pixel.toString();
      } else {
        EXPECT_FALSE(test::colourNear(pixel, zone.getARGB())) << "segment " << i << " type " << c.type << " is unlit";
        EXPECT_LT(pixel.getBrightness(), 0.3f) << "segment " << i;
      }
    }
    // Reaching 18 also shows that the marker at 3 dB made the loop skip no segment. A skipped
    // segment is not counted, which is why the lower levels have no expected count here.
    if (c.level >= 3.0f) {
      EXPECT_EQ(lit, 18);
    }
  }
}

TEST(MeterComponent, K20LightsAmberFromMinus20UpToMinus3) {
  MeterComponent meter("OUT");
  meter.setSize(65, 199);
  meter.setLevelDb(-1.0f);
  meter.setMeterType(5, "K-20");
  // The type change armed a snap, and this reading uses it up by landing on the level the meter
  // already had.
  meter.setLevelDb(-1.0f);
  const auto image = render(meter);
  const auto geometry = MeterComponent::geometryFor(65, 199);
  const juce::Colour amber{0xffd1b968}, green{0xffa8b878};
  // Segment 15, at about -4.4 dB, is the last one lit at -1 dB; segment 16 is at about -0.7 dB.
  // The change from green to amber falls between segment 10 at -22.9 dB and segment 11 at -19.2
  // dB.
  for (int i = 0; i < 16; ++i) {
    const auto centre = geometry.segment(i).getCentre();
    const auto pixel = image.getPixelAt(static_cast<int>(centre.x), static_cast<int>(centre.y));
    const float db = MeterComponent::segmentDb(i);
    EXPECT_TRUE(test::colourNear(pixel, (db > -20.0f ? amber : green).getARGB())) << "segment " << i << " at " << db;
  }
}

TEST(MeterComponent, PeakMarkerIsAWhiteLineAtThePeak) {
  MeterComponent meter("OUT");
  meter.setSize(65, 199);
  meter.setLevelDb(-6.0f);
  // Twelve updates bring the level down to about -42.8 dB but stay within the peak's 30-update
  // hold. The marker is thus left alone at -6 dB, far above the lit segments.
  for (int i = 0; i < 12; ++i) meter.setLevelDb(-50.0f);
  ASSERT_EQ(meter.getPeakDb(), -6.0f);
  const auto geometry = MeterComponent::geometryFor(65, 199);
  const auto image = render(meter);
  const int y = static_cast<int>(std::nearbyint(geometry.yForDb(-6.0f)));
  // Left of the bar, within the marker line's reach, over the dark body.
  EXPECT_EQ(image.getPixelAt(static_cast<int>(geometry.barX), y), juce::Colours::white);
  EXPECT_EQ(image.getPixelAt(static_cast<int>(geometry.barX) + 6, y), juce::Colours::white);

  MeterComponent quiet("OUT");
  quiet.setSize(65, 199);
  // -71 dB is the highest peak that shows no marker. The rows around the foot of the column are
  // searched because a marker for so low a value would be expected there.
  quiet.setLevelDb(-71.0f);
  const auto none = render(quiet);
  const int bottom = static_cast<int>(geometry.bottom);
  for (int row = bottom - 3; row <= bottom + 1; ++row)
    EXPECT_NE(none.getPixelAt(static_cast<int>(geometry.barX), row), juce::Colours::white) << row;
}

TEST(MeterComponent, ScaleLabelsAppearOnlyWithAGutter) {
  for (const int width : {40, 60}) {
    MeterComponent meter("OUT");
    meter.setSize(width, 199);
    // At -72 dB no segment is lit and no peak marker is drawn, so neither can add bright pixels to
    // the count.
    meter.setLevelDb(-72.0f);
    const auto image = render(meter);
    const auto geometry = MeterComponent::geometryFor(width, 199);
    // The searched strip starts at the top of the column, y = 21, and stops 3 px left of the bar,
    // so the bar itself is left out.
    const juce::Rectangle<int> gutter{4, 21, static_cast<int>(geometry.barX) - 7,
                                      static_cast<int>(geometry.bottom) - 17};
    const int ink = test::countPixels(image, gutter, [](juce::Colour c) { return c.getRed() > 0x60; });
    if (width == 40)
      EXPECT_EQ(ink, 0);
    else
      EXPECT_GT(ink, 40);
  }
}

// The body, captions and scale are kept between paints; a new size or meter type must redraw them.
TEST(MeterComponent, KeptBodyFollowsANewSizeAndType) {
  MeterComponent meter("IN");
  meter.setSize(65, 199);
  meter.setLevelDb(-12.0f);
  (void)render(meter);
  meter.setSize(40, 150);
  meter.setMeterType(4, "K-14");
  meter.setLevelDb(-12.0f);

  MeterComponent fresh("IN");
  fresh.setSize(40, 150);
  fresh.setMeterType(4, "K-14");
  fresh.setLevelDb(-12.0f);
  // The second meter has never had another size or type, so a single differing pixel would mean
  // that something drawn for 65 x 199 or for PEAK was kept.
  EXPECT_EQ(test::compare(render(meter), render(fresh)).pixels, 0);
}

}  // namespace
}  // namespace corvane::ui
