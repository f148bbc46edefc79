/*
 * Tests a pitch panel from its parts to the whole: the functions that turn measurements into a
 * text and a colour, the split of the panel into areas, the curve in the plot area, and the
 * painted component. The result of PitchDisplayGeometry::forSize is handed to buildTrace, so a
 * plot without width or height decides that no curve is built. The component gets its input
 * through public fields, which are set before it is painted.
 */
#include "ui/PitchDisplay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/ComponentImage.h"
#include "ui/PitchReadouts.h"

namespace corvane::ui {
namespace {

const juce::Colour kLive{0xffa8b878};
const juce::Colour kIdle{0xffb9bdb2};
const juce::Colour kCorrecting{0xffd1b968};

TEST(PitchReadouts, TheNoteReadoutNamesTheNearestNoteOnlyForAConfidentPitch) {
  struct Case {
    float hz, confidence;
    const char* text;
    juce::Colour colour;
  };
  // The edges: 20 Hz is accepted and 19.9 is not, and confidence must exceed 0.02. NaN must also
  // end in the waiting text, although each comparison with it is false. Note 15.49 rounds to 15,
  // which is D# (15 mod 12 = 3) in octave 15 / 12 - 1 = 0.
  const Case cases[] = {
      {440.0f, 0.5f, "LIVE A4  440.0 Hz", kLive},
      {261.63f, 0.5f, "LIVE C4  261.6 Hz", kLive},
      {27.5f, 0.9f, "LIVE A0  27.5 Hz", kLive},
      {20.0f, 0.03f, "LIVE D#0  20.0 Hz", kLive},  // 12·log2(20/440) + 69 = 15.49: D#0
      {466.16f, 1.0f, "LIVE A#4  466.2 Hz", kLive},
      {4186.0f, 1.0f, "LIVE C8  4186.0 Hz", kLive},
      {19.9f, 0.5f, "LIVE --  WAITING FOR INPUT", kIdle},
      {440.0f, 0.02f, "LIVE --  WAITING FOR INPUT", kIdle},
      {0.0f, 0.0f, "LIVE --  WAITING FOR INPUT", kIdle},
      {std::nanf(""), 0.9f, "LIVE --  WAITING FOR INPUT", kIdle},
  };
  for (const auto& c : cases) {
    const auto readout = pitchNoteReadout(c.hz, c.confidence);
    EXPECT_EQ(readout.text, c.text) << c.hz;
    EXPECT_EQ(readout.colour, c.colour) << c.hz;
  }
}

TEST(PitchReadouts, TheCorrectionReadoutCarriesItsSignAndLightsAboveATwentiethOfACent) {
  struct Case {
    float cents;
    const char* text;
    juce::Colour colour;
  };
  // The sign comes from the value before rounding: -0.04 prints as -0.0, yet negative zero counts
  // as +0.0. The colour depends on the size of the unrounded value, so 0.05 stays idle although it
  // prints as +0.1. As 0.05f is slightly above the double 0.05, the limit has to be compared as a
  // float.
  const Case cases[] = {
      {0.0f, "CORR +0.0 ct", kIdle},        {-0.0f, "CORR +0.0 ct", kIdle},
      {0.05f, "CORR +0.1 ct", kIdle},       {0.06f, "CORR +0.1 ct", kCorrecting},
      {-3.2f, "CORR -3.2 ct", kCorrecting}, {12.34f, "CORR +12.3 ct", kCorrecting},
      {-0.04f, "CORR -0.0 ct", kIdle},
  };
  for (const auto& c : cases) {
    const auto readout = pitchCorrectionReadout(c.cents);
    EXPECT_EQ(readout.text, c.text) << c.cents;
    EXPECT_EQ(readout.colour, c.colour) << c.cents;
  }
}

TEST(PitchReadouts, TheFooterAddsTheConfidentKeyAndTempo) {
  struct Case {
    const char* key;
    float keyConfidence, bpm, bpmConfidence;
    const char* text;
  };
  // SIGNAL PATH stands in when neither key nor tempo qualifies. The key needs a confidence above
  // 0.01. The tempo range of 30 to 300 is tested before rounding: 29.9 and 300.5 are dropped,
  // though they would round to 30 and 300.
  const Case cases[] = {
      {"A minor", 0.5f, 0.0f, 0.0f, "CORRECTION FIELD  |  KEY A MINOR"},
      {"A minor", 0.5f, 128.4f, 0.3f, "CORRECTION FIELD  |  KEY A MINOR  |  BPM 128"},
      {"", 0.0f, 300.0f, 0.3f, "CORRECTION FIELD  |  BPM 300"},
      {"", 0.0f, 300.5f, 0.3f, "CORRECTION FIELD  |  SIGNAL PATH"},
      {"", 0.0f, 30.0f, 0.02f, "CORRECTION FIELD  |  BPM 30"},
      {"", 0.0f, 29.9f, 0.9f, "CORRECTION FIELD  |  SIGNAL PATH"},
      {"", 0.0f, 0.0f, 0.0f, "CORRECTION FIELD  |  SIGNAL PATH"},
      {"C# major", 0.01f, 120.0f, 0.01f, "CORRECTION FIELD  |  SIGNAL PATH"},
      {"F# major", 0.011f, 120.5f, 0.5f, "CORRECTION FIELD  |  KEY F# MAJOR  |  BPM 120"},  // halves to even
  };
  for (const auto& c : cases) {
    const auto readout = pitchFooterReadout(c.key, c.keyConfidence, c.bpm, c.bpmConfidence);
    EXPECT_EQ(readout.text, c.text) << c.key << " " << c.bpm;
    EXPECT_EQ(readout.colour, juce::Colour(0xc2b9bdb2));
  }
}

TEST(PitchDisplayGeometry, SplitsThePanelIntoHeaderPlotAndFooter) {
  struct Case {
    int width, height;
    int iw, ih, header, footer, body;
    float plotY, pw, ph;
  };
  // Inner size is the panel less 24 x 18, not below 0. The header takes up to 18 px, the footer up
  // to 21 of the rest, and the body what remains: 86 - 18 - 21 = 47. The plot is 8 px lower than
  // the body, so 39, and 2 px narrower than the inner width. At 200 x 50 the footer gets 14 and
  // nothing is left for the plot.
  const Case cases[] = {
      {437, 104, 413, 86, 18, 21, 47, 31.0f, 411.0f, 39.0f},
      {200, 50, 176, 32, 18, 14, 0, 31.0f, 174.0f, 0.0f},
      {26, 30, 2, 12, 12, 0, 0, 25.0f, 0.0f, 0.0f},
      {10, 10, 0, 0, 0, 0, 0, 13.0f, 0.0f, 0.0f},
  };
  for (const auto& c : cases) {
    const auto g = PitchDisplayGeometry::forSize(c.width, c.height);
    EXPECT_EQ(g.innerWidth, c.iw) << c.width;
    EXPECT_EQ(g.innerHeight, c.ih) << c.width;
    EXPECT_EQ(g.header, c.header) << c.width;
    EXPECT_EQ(g.footer, c.footer) << c.width;
    EXPECT_EQ(g.body, c.body) << c.width;
    EXPECT_EQ(g.plotX, 13.0f);
    EXPECT_EQ(g.plotY, c.plotY) << c.width;
    EXPECT_EQ(g.plotWidth, c.pw) << c.width;
    EXPECT_EQ(g.plotHeight, c.ph) << c.width;
  }
}

TEST(PitchDisplay, TheTraceTakesAPointEveryThreePixelsAroundTheCentre) {
  const auto geometry = PitchDisplayGeometry::forSize(437, 104);
  juce::Path trace;
  PitchDisplay::buildTrace(trace, geometry, 1.2f);
  int points = 0;
  juce::Path::Iterator it(trace);
  while (it.next()) {
    ++points;
    EXPECT_TRUE(std::isfinite(it.x1) && std::isfinite(it.y1));
    EXPECT_LE(std::abs(it.y1 - geometry.centreY()), 0.17f * geometry.plotHeight + 1.0e-3f);
  }
  // One starting point plus one per 3 px step, at x = 0, 3 ... 411: 138 elements. Closing the path
  // would add another and break the count.
  EXPECT_EQ(points, 1 + 411 / 3);
  // At x = 0 the phase alone sets the height: t = 0.6 · phase.
  const float t = 0.6f * 1.2f;
  juce::Path::Iterator first(trace);
  ASSERT_TRUE(first.next());
  EXPECT_FLOAT_EQ(first.x1, 13.0f);
  // With t = 0.72 the point lies about 3.08 px below the centre, within the limit of 0.17 * 39 =
  // 6.63.
  EXPECT_NEAR(first.y1, geometry.centreY() + 0.17f * 39.0f * std::sin(t) * (0.6f + 0.4f * std::sin(0.37f * t)), 1e-4);
}

TEST(PitchDisplay, ANarrowPanelDrawsNoTraceInsteadOfANaNPoint) {
  // The plot is 26 px narrower than the panel, so 26 is the widest panel with no plot. A position
  // taken as a fraction of that width would be 0 / 0.
  for (const int width : {1, 20, 25, 26}) {
    juce::Path trace;
    PitchDisplay::buildTrace(trace, PitchDisplayGeometry::forSize(width, 104), 0.5f);
    EXPECT_TRUE(trace.isEmpty()) << width;
  }
  juce::Path flat;
  PitchDisplay::buildTrace(flat, PitchDisplayGeometry::forSize(300, 50), 0.5f);  // no plot height
  EXPECT_TRUE(flat.isEmpty());
  juce::Path narrowest;  // a plot 4 px wide: the first point and one more
  PitchDisplay::buildTrace(narrowest, PitchDisplayGeometry::forSize(30, 104), 0.5f);
  EXPECT_FALSE(narrowest.isEmpty());
  EXPECT_TRUE(std::isfinite(narrowest.getBounds().getY()));
}

TEST(PitchDisplay, PaintsTheReadoutsInTheirColours) {
  PitchDisplay display;
  display.setSize(437, 104);
  display.pitchHz = 440.0f;
  display.pitchConfidence = 0.8f;
  display.correctionCents = -3.2f;
  const auto image = test::componentImage(display);
  // The readout line (y 9 ... 27): green ink at the left, amber at the right.
  const auto inkOf = [&](int fromX, int toX, juce::Colour colour) {
    int count = 0;
    for (int y = 9; y < 27; ++y)
      for (int x = fromX; x < toX; ++x) {
        const auto p = image.getPixelAt(x, y);
        // A tolerance below 20 per channel accepts slightly blended text edges yet keeps the
        // colours apart: the red of kLive and kCorrecting differs by 41, so no pixel can count as
        // both.
        if (std::abs(p.getRed() - colour.getRed()) < 20 && std::abs(p.getGreen() - colour.getGreen()) < 20 &&
            std::abs(p.getBlue() - colour.getBlue()) < 20)
          ++count;
      }
    return count;
  };
  EXPECT_GT(inkOf(12, 120, kLive), 10);
  EXPECT_EQ(inkOf(300, 425, kLive), 0);
  EXPECT_GT(inkOf(340, 425, kCorrecting), 10);
  EXPECT_EQ(inkOf(12, 120, kCorrecting), 0);
}

TEST(PitchDisplay, PaintsAtEverySmallSize) {
  PitchDisplay display;
  display.keyText = "A minor";
  display.keyConfidence = 0.5f;
  // Covers sizes from nothing up to a footer only 4 px high (40 - 18 - 18). There is no pixel
  // check: the test passes when each paint returns.
  for (int w = 0; w <= 40; ++w)
    for (int h = 0; h <= 40; h += 4) {
      display.setSize(w, h);
      (void)test::componentImage(display);
    }
  SUCCEED();
}

}  // namespace
}  // namespace corvane::ui
