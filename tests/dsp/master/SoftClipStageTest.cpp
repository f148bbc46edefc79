/*
 * Checks the soft clip stage against its knee curve: the identity up to the ceiling, then 1 +
 * tanh(4(u - 1))/4 of it. Steady and slow signals are compared with the curve itself, and the
 * others cover the readout, the bypass, the enable ramp and non-finite input. Processing is in
 * place, and settings given before prepare are the starting point, while later ones are ramped to.
 */
#include "dsp/master/SoftClipStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

SoftClipStage preparedStage(bool enabled, double ceilingDb, double amount) {
  SoftClipStage s;
  s.setSettings({enabled, ceilingDb, amount});
  s.prepare(48000.0);
  return s;
}

TEST(SoftClipStage, ConstantInputsSettleOnTheKnee) {
  struct Case {
    double ceilingDb, inputOverCeiling, expectedOverCeiling;
  };
  // Inside the ceiling the knee is the identity; far above it approaches 1 + tanh(4·3)/4 ≈ 1.25.
  const Case cases[] = {{-1.0, 0.5, 0.5},
                        {-1.0, 0.99, 0.99},
                        {-1.0, 4.0, 1.0 + std::tanh(12.0) / 4.0},
                        {-3.0, 4.0, 1.0 + std::tanh(12.0) / 4.0},
                        {-0.1, -4.0, -(1.0 + std::tanh(12.0) / 4.0)},
                        {-1.0, 1.5, 1.0 + std::tanh(2.0) / 4.0}};
  for (const auto& c : cases) {
    auto s = preparedStage(true, c.ceilingDb, 1.0);
    const double ceiling = std::pow(10.0, c.ceilingDb / 20.0);
    // A constant input makes successive samples equal after the first, so the anti-aliased output
    // settles on the knee value itself; 100 ms leaves ample time for that.
    std::vector<float> x(4800, static_cast<float>(c.inputOverCeiling * ceiling));
    s.process(x);
    EXPECT_NEAR(x.back() / ceiling, c.expectedOverCeiling, 1e-6) << c.ceilingDb << " " << c.inputOverCeiling;
  }
  EXPECT_NEAR(1.0 + std::tanh(12.0) / 4.0, 1.25, 1e-9);
}

TEST(SoftClipStage, ReadoutIsTheLargestReduction) {
  auto s = preparedStage(true, -1.0, 1.0);
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  std::vector<float> x(4800, static_cast<float>(4.0 * ceiling));
  s.process(x);
  // The steady part goes from 4 to about 1.25 times the ceiling, a ratio of 3.2 or about 10.1 dB.
  EXPECT_NEAR(s.clipReductionDb(), 20.0 * std::log10(4.0 / (1.0 + std::tanh(12.0) / 4.0)), 1e-3);
}

TEST(SoftClipStage, AmountZeroOrDisabledIsIdentityWithinTheClamp) {
  const std::pair<bool, double> settings[] = {{false, 1.0}, {true, 0.0}, {false, 0.0}};
  for (const auto& [enabled, amount] : settings) {
    auto s = preparedStage(enabled, -1.0, amount);
    // The level of 40 goes beyond the clamp at 32, so the clamp is exercised as well as the
    // identity.
    auto x = test::whiteNoise(20000, 40.0, 7);
    const auto in = x;
    {
      test::AllocationTrap trap;
      // The two halves of one buffer serve as left and right, so the single loop below checks both
      // channels.
      s.processLinked(std::span<float>(x.data(), 10000), std::span<float>(x.data() + 10000, 10000));
      EXPECT_EQ(trap.count(), 0u);
    }
    for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(x[n], std::clamp(in[n], -32.0f, 32.0f)) << n;
  }
}

TEST(SoftClipStage, SlowSignalsFollowTheKnee) {
  // For a slowly moving input the anti-aliased excess equals the knee's excess at the midpoint, so
  // the output is the knee applied directly.
  auto s = preparedStage(true, -1.0, 1.0);
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  // The steepest step is 3·2π·20/48000 = 0.008 of the ceiling, small enough for the midpoint to
  // stand for the mean over the step.
  auto x = test::sine(20.0, 48000.0, 48000, 3.0 * ceiling);
  const auto in = x;
  s.process(x);
  double worst = 0.0;
  for (std::size_t n = 1; n < x.size(); ++n) {
    const double mid = (double(in[n]) + double(in[n - 1])) / 2.0;
    // The excess is taken at the midpoint but added to the current sample, so input inside the
    // knee passes without delay.
    const double expected = double(in[n]) + (SoftClipStage::knee(mid / ceiling) - mid / ceiling) * ceiling;
    worst = std::max(worst, std::abs(double(x[n]) - expected));
  }
  EXPECT_LT(worst, 1e-4);
}

TEST(SoftClipStage, EnablingRampsOverFiveMilliseconds) {
  auto s = preparedStage(false, -1.0, 1.0);
  s.setSettings({true, -1.0, 1.0});
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  std::vector<float> x(4800, static_cast<float>(4.0 * ceiling));
  s.process(x);
  // After one sample barely anything is clipped; after 50 ms (10 time constants) all of it.
  EXPECT_GT(x[0] / ceiling, 3.9);
  // After 10 time constants e^-10 = 4.5e-5 of the excess of 2.75 is still missing, about 1.2e-4,
  // which the tolerance has to cover.
  EXPECT_NEAR(x[2400] / ceiling, 1.25, 2e-4);
}

TEST(SoftClipStage, NonFiniteInputBecomesSilence) {
  auto s = preparedStage(true, -1.0, 1.0);
  std::vector<float> x = {NAN, INFINITY, -INFINITY, 0.5f};
  s.process(x);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_EQ(x[1], 0.0f);
  EXPECT_EQ(x[2], 0.0f);
  // The sample after the bad ones must be exact too: they have to enter the stage's history as 0,
  // or the next difference would carry them on.
  EXPECT_EQ(x[3], 0.5f);
}

}  // namespace
}  // namespace corvane::dsp
