/*
 * Holds a gain ramp to the exact float values of JUCE's linear smoothed value, then checks the
 * block operations built on it. A ramp is given its length by reset, or by rampAcross for a single
 * block, and moves towards a target one step per sample. Its position persists between calls, so
 * the processing methods consume it. Most comparisons are exact because a ramp that rounds
 * differently would change the sound of existing chains.
 */
#include "dsp/GainRamp.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <random>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

// The framework's linear smoothed value is the reference: the chain's ramps moved onto this class
// must step exactly as before, target changes, skips and repeated targets included.
TEST(GainRamp, StepsExactlyAsTheFrameworksLinearSmoothedValue) {
  // At 48 kHz these are 0, 720, 960 and 72000 steps. The first jumps at once, while the last
  // outlasts the at most 2000 values read per round, so new targets arrive in mid-ramp.
  for (const double seconds : {0.0, 0.015, 0.02, 1.5}) {
    SCOPED_TRACE(testing::Message() << seconds << " s");
    juce::SmoothedValue<float> reference(0.0f);
    GainRamp ramp(0.0f);
    reference.reset(48000.0, seconds);
    ramp.reset(48000.0, seconds);
    reference.setCurrentAndTargetValue(1.0f);
    ramp.setCurrentAndTargetValue(1.0f);
    // The fixed seed gives the same targets and counts on every run.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> target(0.0f, 4.0f);
    std::uniform_int_distribution<int> steps(0, 2000);
    for (int round = 0; round < 200; ++round) {
      // A repeated target and one within a float's rounding must not restart the ramp.
      const float t = round % 5 == 0 ? reference.getTargetValue() : target(random);
      reference.setTargetValue(t);
      ramp.setTargetValue(t);
      ASSERT_EQ(ramp.isSmoothing(), reference.isSmoothing());
      if (round % 7 == 3) {
        const int skip = steps(random);
        // The returned value is compared as well as the state that the skip leaves behind.
        ASSERT_EQ(ramp.skip(skip), reference.skip(skip));
      }
      const int count = steps(random);
      for (int n = 0; n < count; ++n) ASSERT_EQ(ramp.getNextValue(), reference.getNextValue()) << round << " " << n;
      ASSERT_EQ(ramp.getCurrentValue(), reference.getCurrentValue());
    }
  }
}

TEST(GainRamp, BlocksTakeOneValuePerSample) {
  GainRamp ramp(1.0f);
  ramp.reset(48000.0, 0.01);
  ramp.setTargetValue(0.25f);
  juce::SmoothedValue<float> reference(1.0f);
  // 0.01 s is 480 steps, so the 1000 samples cover both the moving part and the steady gain after
  // it.
  reference.reset(48000.0, 0.01);
  reference.setTargetValue(0.25f);

  auto left = test::whiteNoise(1000, 0.8, 1), right = test::whiteNoise(1000, 0.8, 2);
  auto mono = left;
  std::vector<float> expectedLeft(left), expectedRight(right);
  for (std::size_t n = 0; n < left.size(); ++n) {
    // One value is drawn per frame and shared by both channels; drawing one per channel would run
    // the ramp at double speed.
    const float g = reference.getNextValue();
    expectedLeft[n] *= g;
    expectedRight[n] *= g;
  }
  // The copy is taken before processing, as processLinked advances the ramp and the mono run must
  // start from the same state.
  GainRamp monoRamp = ramp;
  ramp.processLinked(left, right);
  monoRamp.process(mono);
  EXPECT_EQ(left, expectedLeft);
  EXPECT_EQ(right, expectedRight);
  EXPECT_EQ(mono, expectedLeft);
}

TEST(GainRamp, MixBlendsTheDryIntoTheWet) {
  for (const float amount : {0.0f, 0.5f, 1.0f}) {
    GainRamp mix(amount);
    mix.reset(48000.0, 0.02);
    const auto dryLeft = test::sine(200.0, 48000.0, 256, 0.3), dryRight = test::sine(300.0, 48000.0, 256, 0.3);
    auto wetLeft = test::sine(500.0, 48000.0, 256), wetRight = test::sine(900.0, 48000.0, 256);
    // The wet buffers are overwritten by the mix, so their input is kept for the expected values.
    const auto inLeft = wetLeft, inRight = wetRight;
    mix.mixLinked(wetLeft, wetRight, dryLeft, dryRight);
    for (std::size_t n = 0; n < 256; ++n) {
      // Amount 0 leaves the dry signal and amount 1 the wet one; no target is set, so the amount
      // stays constant across the block.
      EXPECT_EQ(wetLeft[n], dryLeft[n] + (inLeft[n] - dryLeft[n]) * amount);
      EXPECT_EQ(wetRight[n], dryRight[n] + (inRight[n] - dryRight[n]) * amount);
    }
  }
}

TEST(GainRamp, RampAcrossABlockGoesLinearlyFromTheLastGainToTheNewOne) {
  for (const int block : {1, 64, 4096}) {
    GainRamp gain(0.5f);
    std::vector<float> ones(static_cast<std::size_t>(block), 1.0f);
    gain.rampAcross(2.0f, block);
    gain.process(ones);
    const double step = 1.5 / block;
    // The first sample already takes a step and the last one lands on the target: with 64 samples
    // the step is 0.0234375, so the gain runs from 0.5234375 to 2.
    for (int n = 0; n < block; ++n) EXPECT_NEAR(ones[static_cast<std::size_t>(n)], 0.5 + step * (n + 1), 1e-5) << n;
    // The end is exact, although the values on the way may carry rounding from the steps.
    EXPECT_EQ(ones.back(), 2.0f);
    EXPECT_FALSE(gain.isSmoothing());

    // A steady gain multiplies every sample by the same number.
    auto x = test::whiteNoise(static_cast<std::size_t>(block), 1.0, 9);
    auto expected = x;
    for (float& v : expected) v *= 2.0f;
    // The gain already stands at 2, so the ramp has no distance to cover.
    gain.rampAcross(2.0f, block);
    gain.process(x);
    EXPECT_EQ(x, expected);
  }
}

TEST(GainRamp, ProcessingAllocatesNothing) {
  GainRamp ramp(1.0f);
  ramp.reset(48000.0, 0.015);
  auto left = test::whiteNoise(512, 0.5, 4), right = left;
  const auto dry = left;
  // The trap starts after the buffers are built, since creating those vectors allocates.
  test::AllocationTrap trap;
  ramp.setTargetValue(0.3f);
  ramp.processLinked(left, right);
  ramp.mixLinked(left, right, dry, dry);
  ramp.rampAcross(0.7f, 512);
  ramp.process(left);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
