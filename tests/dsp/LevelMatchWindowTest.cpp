/*
 * Checks that power pairs added one per sample yield a level correction when a window fills. Each
 * test calls prepare first, since the window length follows from the rate, then feeds add until
 * the closing sample, where its return value tells whether the gain was updated.
 */
#include "dsp/LevelMatchWindow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane::dsp {
namespace {

TEST(LevelMatchWindow, WindowsLastTwentyMillisecondsAtEveryRate) {
  const struct {
    double rate;
    // At 48000 Hz, 0.02 s is 960 samples. The 1000 Hz row expects 160, which is 20 ms at 8000 Hz,
    // and NaN expects the 48 kHz length.
    int samples;
  } cases[] = {
      {48000.0, 960}, {44100.0, 882}, {96000.0, 1920}, {1000.0, 160}, {std::numeric_limits<double>::quiet_NaN(), 960}};
  for (const auto& row : cases) {
    LevelMatchWindow window;
    window.prepare(row.rate);
    EXPECT_EQ(window.windowSamples(), row.samples) << row.rate;
  }
}

// Mean squares per sample, held for a whole window; corrections worked out by hand in dB.
TEST(LevelMatchWindow, EachFullWindowGivesTheGainBackToTheInputLevelWithinTwelveDecibels) {
  const struct {
    const char* name;
    double inputDb, outputDb;
    bool passes;
    double correctionDb;  // the correction in force after the window
  } cases[] = {
      {"output 6 dB louder", -20.0, -14.0, true, -6.0},
      {"output 3 dB quieter", -20.0, -23.0, true, 3.0},
      {"limited to +12 dB", -20.0, -50.0, true, 12.0},
      {"limited to -12 dB", -30.0, -5.0, true, -12.0},
      {"quiet input keeps the last", -65.0, -20.0, false, 0.0},
      {"quiet output keeps the last", -20.0, -61.0, false, 0.0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    LevelMatchWindow window;
    window.prepare(48000.0);
    // Powers use 10·log10, the gain 20·log10: -20 against -14 dB gives a gain near 0.501, so -6
    // dB.
    const double in = std::pow(10.0, row.inputDb / 10.0), out = std::pow(10.0, row.outputDb / 10.0);
    for (int i = 0; i < window.windowSamples() - 1; ++i) ASSERT_FALSE(window.add(in, out)) << i;
    EXPECT_EQ(window.add(in, out), row.passes);
    EXPECT_NEAR(20.0 * std::log10(window.correctionGain()), row.correctionDb, 1.0e-4);
  }
}

TEST(LevelMatchWindow, ResetDropsTheSumOfTheOpenWindow) {
  LevelMatchWindow window;
  window.prepare(48000.0);
  for (int i = 0; i < 500; ++i) window.add(1.0, 1.0e-4);  // would call for +12 dB
  window.reset();
  // Had the 500 samples still counted, add would close the window early and fail here.
  for (int i = 0; i < window.windowSamples() - 1; ++i) ASSERT_FALSE(window.add(0.01, 0.01));
  ASSERT_TRUE(window.add(0.01, 0.01));
  EXPECT_NEAR(window.correctionGain(), 1.0f, 1.0e-6f);
}

}  // namespace
}  // namespace corvane::dsp
