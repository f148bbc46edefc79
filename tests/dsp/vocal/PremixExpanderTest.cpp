/*
 * Checks a downward expander, which turns sound below a threshold further down, by at most a set
 * depth. Settled tones and single points of the curve are held against values worked out by hand,
 * moving signals against bruteForce, which repeats the whole calculation one sample at a time.
 * Processing overwrites its input, so a test copies the signal first wherever it compares the two.
 * Envelope and gain carry over between calls, so the result must not depend on block size.
 */
#include "dsp/vocal/PremixExpander.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

TEST(PremixExpander, SettlesAtItsKneeAndDepth) {
  // With a threshold of -49 dB a steady 2 kHz sine whose mean absolute value sits `below` dB under
  // it settles at: the full distance under the knee, (3 - o)^2/12 inside it (o = -below), nothing
  // above it, and never more than the depth.
  const struct {
    double depthDb;
    double below;
    double expectedDb;
  } cases[] = {{16, 20, -16.0}, {16, 10, -10.0}, {16, 2, -25.0 / 12.0}, {16, 0, -0.75},
               {16, -4, 0.0},   {8, 20, -8.0},   {0, 20, 0.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "depth " << c.depthDb << ", " << c.below << " dB below the threshold");
    PremixExpander expander;
    expander.prepare(kRate);
    expander.setSettings({-49.0, c.depthDb});
    const double meanAbs = std::pow(10.0, (-49.0 - c.below) / 20.0);
    // A sine's mean absolute value is 2/pi of its peak, hence the factor pi/2. Two seconds span 13
    // closing time constants of 150 ms, enough for the gain to settle.
    auto tone = test::sine(2000.0, kRate, static_cast<std::size_t>(2.0 * kRate), meanAbs * std::numbers::pi / 2.0);
    const auto input = tone;
    for (std::size_t start = 0; start < tone.size(); start += 512)
      expander.process(std::span<float>(tone).subspan(start, std::min<std::size_t>(512, tone.size() - start)));
    EXPECT_NEAR(expander.gainDb(), c.expectedDb, 0.05);
    // 12288 samples are 512 whole periods of 24 samples, so no partial cycle skews the ratio. It
    // measures the gain the audio received, not just the one reported.
    const std::vector<float> inTail(input.end() - 12288, input.end()), outTail(tone.end() - 12288, tone.end());
    double in = 0.0, out = 0.0;
    for (std::size_t n = 0; n < inTail.size(); ++n) {
      in += std::abs(inTail[n]);
      out += std::abs(outTail[n]);
    }
    EXPECT_NEAR(20.0 * std::log10(out / in), c.expectedDb, 0.1);
  }
}

TEST(PremixExpander, TheStaticCurveIsTheHandComputedKnee) {
  const PremixExpanderSettings settings{-40.0, 12.0};
  // At -38.5 dB the level is 1.5 dB over the threshold: 1.5^2/12 = 0.1875. At -43 dB the knee
  // gives 6^2/12 = 3 and meets the straight line; at -60 dB the 20 dB distance is cut to the depth
  // of 12.
  const struct {
    double envelopeDb, expectedDb;
  } cases[] = {{-20.0, 0.0},     {-37.0, 0.0},  {-38.5, -0.1875}, {-40.0, -0.75},
               {-41.5, -1.6875}, {-43.0, -3.0}, {-45.0, -5.0},    {-60.0, -12.0}};
  for (const auto& c : cases)
    EXPECT_NEAR(PremixExpander::staticGainDb(c.envelopeDb, settings), c.expectedDb, 1e-12) << c.envelopeDb;
}

// The expander written out sample by sample from its definition: an 8 ms peak detector on the
// larger channel, the static curve, a 2 ms opening and 150 ms closing one-pole on the gain in dB,
// and a gain within 0.0001 dB of 0 taken as open.
void bruteForce(std::vector<float>& left, std::vector<float>& right, double thresholdDb, double depthDb) {
  const auto coefficient = [](double seconds) { return std::exp(-1.0 / (seconds * kRate)); };
  const double detector = coefficient(0.008), opening = coefficient(0.002), closing = coefficient(0.15);
  double envelope = 0.0, gainDb = 0.0;
  for (std::size_t n = 0; n < left.size(); ++n) {
    const double peak = std::max(std::abs(double(left[n])), std::abs(double(right[n])));
    envelope = detector * envelope + (1.0 - detector) * peak;
    // The floor of 1e-9 (-180 dB) keeps the logarithm finite while the envelope is still zero.
    const double over = 20.0 * std::log10(std::max(envelope, 1e-9)) - thresholdDb;
    double reduction = over <= -3.0 ? -over : over < 3.0 ? (3.0 - over) * (3.0 - over) / 12.0 : 0.0;
    reduction = std::min(reduction, depthDb);
    const double k = -reduction <= gainDb ? closing : opening;
    gainDb = k * gainDb + (1.0 - k) * -reduction;
    // This runs on every sample, so a single closing step from 0 must pass 0.0001 dB to take hold.
    // That step is about 1/7200 of the reduction, which therefore has to exceed roughly 0.72 dB.
    if (gainDb > -0.0001) {
      gainDb = 0.0;
      continue;
    }
    // The comparison is exact, so the rounding to float before the multiplication matters.
    const auto g = static_cast<float>(std::pow(10.0, gainDb / 20.0));
    left[n] *= g;
    right[n] *= g;
  }
}

TEST(PremixExpander, LinkedChannelsMatchTheSampleBySampleDefinition) {
  // Bursts of noise over a quiet floor move the gain through closing and opening.
  std::vector<float> left = test::whiteNoise(48000, 0.002, 11), right = test::whiteNoise(48000, 0.002, 12);
  for (std::size_t n = 0; n < left.size(); ++n)
    if ((n / 6000) % 2 == 1) {
      // Unequal factors make the channels differ, so a gain taken from the wrong channel would
      // show.
      left[n] *= 80.0f;
      right[n] *= 40.0f;
    }
  auto expectedLeft = left, expectedRight = right;
  bruteForce(expectedLeft, expectedRight, -45.0, 14.0);
  for (const std::size_t block : {1u, 333u, 48000u}) {
    PremixExpander expander;
    expander.prepare(kRate);
    expander.setSettings({-45.0, 14.0});
    auto l = left, r = right;
    for (std::size_t start = 0; start < l.size(); start += block) {
      const std::size_t count = std::min(block, l.size() - start);
      expander.processLinked(std::span<float>(l).subspan(start, count), std::span<float>(r).subspan(start, count));
    }
    EXPECT_EQ(l, expectedLeft) << block;
    EXPECT_EQ(r, expectedRight) << block;
  }
}

TEST(PremixExpander, NoDepthLeavesTheBlockAloneAndOpensTheGain) {
  PremixExpander expander;
  expander.prepare(kRate);
  expander.setSettings({-20.0, 16.0});
  // 60 dB below the threshold, for 100 ms: the gain gets about halfway to -16 dB.
  std::vector<float> quiet(4800, 0.0001f);
  expander.process(quiet);
  ASSERT_LT(expander.gainDb(), -1.0);
  for (const double depth : {0.0, -3.0, static_cast<double>(NAN)}) {
    expander.setSettings({-20.0, depth});
    auto x = test::whiteNoise(1024, 0.001, 5);
    const auto original = x;
    expander.process(x);
    EXPECT_EQ(x, original) << depth;
    // Only the first depth starts from a closed gain, and it must open at once, without the 2 ms
    // glide.
    EXPECT_EQ(expander.gainDb(), 0.0) << depth;
  }
  expander.setSettings({-20.0, 16.0});
  // Closes the gain again, so that the reset has something to clear.
  expander.process(quiet);
  expander.reset();
  EXPECT_EQ(expander.gainDb(), 0.0);
  EXPECT_EQ(expander.envelope(), 0.0);
}

TEST(PremixExpander, ProcessingAllocatesNothing) {
  PremixExpander expander;
  expander.prepare(kRate);
  expander.setSettings({-40.0, 10.0});
  auto left = test::whiteNoise(512, 0.001, 1), right = left;
  // Set after preparation and buffer creation, so that only processing is counted.
  test::AllocationTrap trap;
  expander.processLinked(left, right);
  expander.process(left);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
