#include "ui/SpectrumAxis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "ui/SpectrumLayout.h"

namespace corvane::ui {
namespace {

TEST(SpectrumLayout, PlacesTheToggleTitleAndPlotForTheViewSize) {
  struct Case {
    int width, height;
    juce::Rectangle<int> toggle, title;
    juce::Rectangle<float> plot;
  };
  // Worked by hand: a = W - 14; the toggle min(max(W/6, 38), a, 58) wide and
  // min(max(nearest(0.16(H - 10)), 14), H - 10, 21) high; the header t = 0.16(H - 10) within 14 ... 21.
  const Case cases[] = {
      {506, 46, {441, 5, 58, 14}, {7, 5, 429, 14}, {7.0f, 20.0f, 492.0f, 20.0f}},
      {200, 120, {155, 5, 38, 18}, {7, 5, 143, 18}, {7.0f, 23.6f, 186.0f, 90.4f}},
      {900, 300, {835, 5, 58, 21}, {7, 5, 823, 21}, {7.0f, 27.0f, 886.0f, 267.0f}},
      {30, 12, {7, 5, 16, 2}, {7, 5, 0, 2}, {7.0f, 8.0f, 16.0f, 0.0f}},
      {13, 40, {7, 5, 0, 14}, {7, 5, 0, 14}, {}},
      {0, 0, {7, 5, 0, 0}, {7, 5, 0, 0}, {}},
  };
  for (const auto& c : cases) {
    const auto layout = SpectrumLayout::forSize(c.width, c.height);
    EXPECT_EQ(layout.toggle, c.toggle) << c.width << "x" << c.height;
    EXPECT_EQ(layout.title, c.title) << c.width << "x" << c.height;
    EXPECT_NEAR(layout.plot.getX(), c.plot.getX(), 1.0e-4) << c.width << "x" << c.height;
    EXPECT_NEAR(layout.plot.getY(), c.plot.getY(), 1.0e-4) << c.width << "x" << c.height;
    EXPECT_NEAR(layout.plot.getWidth(), c.plot.getWidth(), 1.0e-4) << c.width << "x" << c.height;
    EXPECT_NEAR(layout.plot.getHeight(), c.plot.getHeight(), 1.0e-4) << c.width << "x" << c.height;
  }
}

TEST(SpectrumAxis, EdgesBinsAndLabelFollowTheRate) {
  struct Case {
    double rate;
    double low, high;
    int firstBin, lastBin;
    const char* label;
  };
  // 48 kHz: bins of 5.859375 Hz, so 20 Hz rounds up to bin 4 and 20 kHz down to bin 3413.
  // 60 Hz: Nyquist 30 Hz is below 40, so the low edge is 30/32 = 0.9375 Hz, bin 128 of 0.00732 Hz.
  const Case cases[] = {
      {48000.0, 20.0, 20000.0, 4, 3413, "20 - 20000 Hz"}, {44100.0, 20.0, 20000.0, 4, 3715, "20 - 20000 Hz"},
      {22050.0, 20.0, 11025.0, 8, 4096, "20 - 11025 Hz"}, {96000.0, 20.0, 20000.0, 2, 1706, "20 - 20000 Hz"},
      {60.0, 0.9375, 30.0, 128, 4096, "20 - 30 Hz"},
  };
  for (const auto& c : cases) {
    const auto axis = SpectrumAxis::forPlot({7.0f, 20.0f, 492.0f, 20.0f}, c.rate);
    EXPECT_DOUBLE_EQ(axis.lowHz, c.low) << c.rate;
    EXPECT_DOUBLE_EQ(axis.highHz, c.high) << c.rate;
    EXPECT_EQ(axis.firstBin, c.firstBin) << c.rate;
    EXPECT_EQ(axis.lastBin, c.lastBin) << c.rate;
    EXPECT_EQ(axis.rangeLabel(), c.label) << c.rate;
    EXPECT_FLOAT_EQ(axis.xOf(axis.lowHz), 7.0f) << c.rate;
    EXPECT_FLOAT_EQ(axis.xOf(axis.highHz), 499.0f) << c.rate;
  }
}

TEST(SpectrumAxis, PositionsAreLogarithmicInFrequencyAndLinearInDecibels) {
  const auto axis = SpectrumAxis::forPlot({10.0f, 20.0f, 300.0f, 90.0f}, 48000.0);
  // 20 Hz ... 20 kHz is three decades: each decade takes a third of the width.
  EXPECT_NEAR(axis.xOf(200.0), 110.0f, 1.0e-3);
  EXPECT_NEAR(axis.xOf(2000.0), 210.0f, 1.0e-3);
  EXPECT_FLOAT_EQ(axis.xOf(5.0), 10.0f);       // below the span: the left edge
  EXPECT_FLOAT_EQ(axis.xOf(30000.0), 310.0f);  // above: the right edge
  EXPECT_FLOAT_EQ(axis.yOf(0.0f), 20.0f);
  EXPECT_FLOAT_EQ(axis.yOf(-45.0f), 65.0f);
  EXPECT_FLOAT_EQ(axis.yOf(-90.0f), 110.0f);
  EXPECT_FLOAT_EQ(axis.yOf(6.0f), 20.0f);
  EXPECT_FLOAT_EQ(axis.yOf(-120.0f), 110.0f);
  // Without a rate the span is empty and everything sits at the left edge.
  const auto none = SpectrumAxis::forPlot({10.0f, 20.0f, 300.0f, 90.0f}, 0.0);
  EXPECT_FLOAT_EQ(none.xOf(1000.0), 10.0f);
}

TEST(SpectrumAxis, TracePointsKeepTheLoudestBinOfEachPixelColumnAndBothEnds) {
  for (const float width : {100.0f, 492.0f, 1300.0f}) {
    const auto axis = SpectrumAxis::forPlot({7.0f, 20.0f, width, 60.0f}, 48000.0);
    std::vector<float> levels(4097);
    for (std::size_t k = 0; k < levels.size(); ++k)
      levels[k] = -45.0f + 40.0f * std::sin(0.37f * static_cast<float>(k)) * std::cos(0.011f * static_cast<float>(k));
    std::vector<juce::Point<float>> points(4097);
    const int count = spectrumTracePoints(axis, levels.data(), points.data());
    ASSERT_GT(count, 2);
    EXPECT_LE(count, static_cast<int>(width) + 3);
    EXPECT_EQ(points[0], juce::Point<float>(axis.xOfBin(axis.firstBin), axis.yOf(levels[4])));
    EXPECT_EQ(points[static_cast<std::size_t>(count - 1)],
              juce::Point<float>(axis.xOfBin(axis.lastBin), axis.yOf(levels[3413])));
    // Brute force: the highest level of the bins in each pixel column, against the topmost point there.
    std::map<int, float> loudest;
    for (int k = axis.firstBin; k <= axis.lastBin; ++k) {
      const int column = static_cast<int>(std::floor(axis.xOfBin(k)));
      const auto found = loudest.find(column);
      if (found == loudest.end() || levels[static_cast<std::size_t>(k)] > found->second)
        loudest[column] = levels[static_cast<std::size_t>(k)];
    }
    std::map<int, float> topmost;
    for (int i = 0; i < count; ++i) {
      const auto p = points[static_cast<std::size_t>(i)];
      if (i > 0) {
        ASSERT_GE(p.x, points[static_cast<std::size_t>(i - 1)].x);
      }
      const int column = static_cast<int>(std::floor(p.x));
      const auto found = topmost.find(column);
      if (found == topmost.end() || p.y < found->second) topmost[column] = p.y;
    }
    ASSERT_EQ(topmost.size(), loudest.size()) << width;
    for (const auto& [column, level] : loudest) EXPECT_FLOAT_EQ(topmost[column], axis.yOf(level)) << column;
  }
}

}  // namespace
}  // namespace corvane::ui
