// Regression: one-sample blocks clicked. The dead-channel repair judged each block alone, so a
// single sample at a zero crossing counted as a dead side and took the other side's sample; the
// level match likewise followed each block's own level. The chain now renders the same samples
// whatever block size the host uses, and allocates nothing at any of them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/processor/HostBlockRender.h"
#include "tests/support/AllocationTrap.h"

namespace {

using corvane::test::ChainSettings;
using corvane::test::kHostBlockSizes;

constexpr double kRate = 48000.0;

class HostBlockSize : public ::testing::TestWithParam<ChainSettings> {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(HostBlockSize, EveryBlockSizeRendersTheSameSamplesWithoutAllocating) {
  const auto take = corvane::test::voiceLikeTake(kRate, 2.0);
  std::size_t allocations = 0;
  const corvane::test::BlockRunner trapped = [&](CorvaneMelodrixAudioProcessor& processor, const auto& block) {
    const juce::ScopedLock lock(processor.getCallbackLock());  // held by the framework's player
    corvane::test::AllocationTrap trap;
    block();
    allocations += trap.count();
  };

  const auto reference = corvane::test::renderInBlocks(take, kRate, kHostBlockSizes.back(), GetParam(), trapped);
  EXPECT_EQ(allocations, 0u) << "blocks of " << kHostBlockSizes.back();
  for (const int size : kHostBlockSizes) {
    if (size == kHostBlockSizes.back()) continue;
    allocations = 0;
    const auto rendered = corvane::test::renderInBlocks(take, kRate, size, GetParam(), trapped);
    EXPECT_EQ(allocations, 0u) << "blocks of " << size;
    const auto difference = corvane::test::compareRenders(rendered, reference);
    EXPECT_EQ(difference.largest, 0.0) << "blocks of " << size << " first differ at frame " << difference.firstFrame;
  }
}

INSTANTIATE_TEST_SUITE_P(Chain, HostBlockSize,
                         ::testing::Values(ChainSettings::defaults, ChainSettings::everyStageOn,
                                           ChainSettings::everyStageOnOversampled4x),
                         [](const auto& instance) { return std::string(nameOf(instance.param)); });

TEST(HostBlockSizeDeadSide, ATrulyDeadSideStillTakesTheLiveSideAtEveryBlockSize) {
  juce::ScopedJuceInitialiser_GUI juce;
  auto take = corvane::test::voiceLikeTake(kRate, 1.0);
  std::fill(take[1].begin(), take[1].end(), 0.0f);
  const corvane::test::BlockRunner bare = [](CorvaneMelodrixAudioProcessor&, const auto& block) { block(); };
  // Judged dead after 50 ms of silence, the copy whole 10 ms later, out after the output
  // protector's look-ahead (under 5 ms).
  const auto repaired = static_cast<std::size_t>(0.065 * kRate);
  for (const int size : kHostBlockSizes) {
    SCOPED_TRACE(testing::Message() << "blocks of " << size);
    const auto out = corvane::test::renderInBlocks(take, kRate, size, ChainSettings::defaults, bare);
    double leftEnergy = 0.0;
    for (std::size_t i = repaired; i < out[0].size(); ++i) {
      ASSERT_EQ(out[1][i], out[0][i]) << i;
      leftEnergy += static_cast<double>(out[0][i]) * out[0][i];
    }
    EXPECT_GT(leftEnergy, 100.0);
  }
}

}  // namespace
