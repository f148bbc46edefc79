/*
 * Drives the classic analog stage through its public calls alone and checks limits on the result
 * instead of exact waveforms. Most tests enable the stage before preparing it, run a buffer
 * through in blocks, then inspect the samples and the guard and reduction readouts. Because the
 * stage carries state between calls, each case builds its own instance, and the tests that need
 * settled behaviour first feed it enough signal.
 */
#include "dsp/vocal/ClassicAnalogStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

using test::runBlocks;

// Largest absolute sample, 0 for an empty buffer. A NaN loses the comparison inside std::max and
// is skipped, so this can't stand in for a finiteness check.
double peakOf(const std::vector<float>& x) {
  double p = 0.0;
  for (float v : x) p = std::max(p, double(std::abs(v)));
  return p;
}

struct GuardCase {
  double hz, peak;
  bool stereo;
};

TEST(ClassicAnalogStage, OutputGuardHoldsASettledSineUnderItsInput) {
  // Every case is a steady sine above the guard's -38 dB mean-square threshold, so once settled
  // the output may carry at most 0.985 of the input's RMS and of its peak (a guard gain of 0.25
  // is never needed for the stage's gentle colour).
  const GuardCase cases[] = {{1000.0, 0.25, false}, {150.0, 0.5, false}, {5000.0, 0.1, true}, {440.0, 0.9, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz at " << c.peak << (c.stereo ? " stereo" : " mono"));
    ClassicAnalogStage stage;
    stage.setSettings({true});
    stage.prepare(kRate);
    const auto input = test::sine(c.hz, kRate, 48000 * 4, c.peak);
    auto l = input, r = input;
    runBlocks(stage, l, c.stereo ? &r : nullptr);
    // Only the last half second of four is compared, after the smoothers have settled. It holds
    // whole cycles at each test frequency, for example 75 at 150 Hz, so the RMS isn't skewed by a
    // partial cycle.
    const std::vector<float> inTail(input.end() - 24000, input.end()), outTail(l.end() - 24000, l.end());
    EXPECT_LE(test::rms(outTail), 0.985 * test::rms(inTail) * 1.001);
    EXPECT_LE(peakOf(outTail), 0.985 * peakOf(inTail) * 1.001);
    // Without a lower bound, a stage that muted its output would pass the two limits above.
    EXPECT_GT(test::rms(outTail), 0.5 * test::rms(inTail));
    EXPECT_GE(stage.guardGain(), 0.25);
    EXPECT_GE(stage.gainReductionDb(), 0.0f);
    EXPECT_LE(stage.gainReductionDb(), 5.0f);
  }
}

TEST(ClassicAnalogStage, SilenceStaysSilentWithTheGuardOpen) {
  ClassicAnalogStage stage;
  stage.setSettings({true});
  stage.prepare(kRate);
  std::vector<float> x(48000, 0.0f);
  runBlocks(stage, x);
  for (float v : x) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(stage.guardGain(), 1.0);
}

TEST(ClassicAnalogStage, DisabledPassesSamplesBitExactlyOnceFadedOut) {
  ClassicAnalogStage stage;
  stage.setSettings({true});
  stage.prepare(kRate);
  auto warm = test::whiteNoise(24000, 0.5, 1);
  runBlocks(stage, warm);
  stage.setSettings({false});
  // One second of other noise lets the mix fade to zero, so the next buffer must come back bit for
  // bit.
  auto fade = test::whiteNoise(48000, 0.5, 2);
  runBlocks(stage, fade);
  const auto input = test::whiteNoise(4800, 0.5, 3);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
  EXPECT_EQ(stage.gainReductionDb(), 0.0f);
}

TEST(ClassicAnalogStage, RateIsClampedToItsRange) {
  const std::pair<double, double> cases[] = {
      {8000.0, 11025.0}, {std::numeric_limits<double>::quiet_NaN(), 48000.0}, {1e7, 768000.0}, {96000.0, 96000.0}};
  for (const auto& [in, expected] : cases) {
    ClassicAnalogStage stage;
    stage.prepare(in);
    EXPECT_EQ(stage.sampleRate(), expected);
  }
}

TEST(ClassicAnalogStage, NonFiniteAndHugeInputStayBounded) {
  ClassicAnalogStage stage;
  stage.setSettings({true});
  stage.prepare(kRate);
  std::vector<float> x = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                          std::numeric_limits<float>::infinity()};
  // The remaining samples sit at 30, beyond the ±16 output ceiling.
  x.resize(4800, 30.0f);
  runBlocks(stage, x);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_TRUE(test::allFiniteWithin(x, 16.0f));
}

TEST(ClassicAnalogStage, PrepareSettingsAndProcessDoNotAllocate) {
  ClassicAnalogStage stage;
  auto l = test::whiteNoise(512, 0.5, 1), r = test::whiteNoise(512, 0.5, 2);
  // Set after the buffers exist, so their own allocations aren't counted.
  test::AllocationTrap trap;
  stage.setSettings({true});
  stage.prepare(96000.0);
  stage.process(l);
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
