// The whole callback at every host block size, from one sample to 4096, with every stage on and
// inside the real-time sanitizer's scope; the renders of every size agree with each other.
#include <gtest/gtest.h>

#include <string>

#include "tests/processor/HostBlockRender.h"
#include "tests/rtsan/RealtimeScope.h"

namespace corvane::test {
namespace {

constexpr double kRate = 48000.0;

class HostBlockSizeRealtime : public ::testing::TestWithParam<ChainSettings> {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_P(HostBlockSizeRealtime, EveryBlockSizeStaysRealtimeSafeAndRendersTheSameSamples) {
  const auto take = voiceLikeTake(kRate, 0.5);
  const BlockRunner inScope = [](CorvaneMelodrixAudioProcessor& processor, const auto& block) {
    const juce::ScopedLock lock(processor.getCallbackLock());  // held by the framework's player
    RealtimeScope scope;
    block();
  };
  const auto reference = renderInBlocks(take, kRate, kHostBlockSizes.back(), GetParam(), inScope);
  for (const int size : kHostBlockSizes) {
    if (size == kHostBlockSizes.back()) continue;
    const auto difference = compareRenders(renderInBlocks(take, kRate, size, GetParam(), inScope), reference);
    EXPECT_EQ(difference.largest, 0.0) << "blocks of " << size << " first differ at frame " << difference.firstFrame;
  }
}

INSTANTIATE_TEST_SUITE_P(Chain, HostBlockSizeRealtime,
                         ::testing::Values(ChainSettings::defaults, ChainSettings::everyStageOn,
                                           ChainSettings::everyStageOnOversampled4x),
                         [](const auto& instance) { return std::string(nameOf(instance.param)); });

}  // namespace
}  // namespace corvane::test
