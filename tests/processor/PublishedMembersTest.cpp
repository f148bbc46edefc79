#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "processor/PluginProcessor.h"

namespace {

// The members that the audio thread and another thread both touch are exercised from two threads
// at once, the way the chain and the timer or the editor use them. Built with ThreadSanitizer the
// test is quiet only when each of them is an atomic with the right ordering; in every build it
// checks that a payload published before its position or length is seen complete.
TEST(PublishedMembers, AudioAndMessageThreadsShareThemWithoutRaces) {
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor p;
  constexpr int kSamples = 200000;  // well below 2^24, so every index is exact as a float
  p.vocalTakeBuffer.assign(kSamples, 0.0f);
  std::atomic<bool> stop{false};
  // Recording starts before the audio thread does: started after it, a loaded machine let the
  // thread run its first samples unrecorded and the take came out short.
  p.vocalTakeRecording.store(true);

  std::thread audio([&] {
    for (int i = 0; i < kSamples; ++i) {
      // Analysis ring: samples first, then the position with release.
      p.analysisRing[static_cast<std::size_t>(i % CorvaneMelodrixAudioProcessor::kAnalysisRingSize)].store(
          static_cast<float>(i), std::memory_order_relaxed);
      p.analysisRingWritePosition.store(static_cast<std::uint64_t>(i + 1), std::memory_order_release);
      // Vocal take: the sample, then the length with release.
      if (p.vocalTakeRecording.load() && !p.vocalTakeFull.load()) {
        p.vocalTakeBuffer[static_cast<std::size_t>(i)] = static_cast<float>(i) + 0.5f;
        p.vocalTakeLength.store(i + 1, std::memory_order_release);
      }
      p.audioRunning.store((i & 1) != 0);
      (void)p.fileChannelCount.load();
      (void)p.profileHitMapAvailable.load();
      (void)p.captureResultReady.load();
      (void)p.analysisRingSampleRate.load();
    }
    p.vocalTakeFull.store(true);
    stop.store(true);
  });

  int checks = 0;
  while (!stop.load()) {
    p.fileChannelCount.store(checks & 1 ? 2 : 1);
    p.profileHitMapAvailable.store((checks & 2) != 0);
    p.captureResultReady.store((checks & 4) != 0);
    p.analysisRingSampleRate.store(48000.0);
    (void)p.audioRunning.load();

    const auto position = p.analysisRingWritePosition.load(std::memory_order_acquire);
    if (position > 0) {
      // The newest sample behind the position holds its own index or, after an overrun, a later one.
      const auto newest = position - 1;
      const float value =
          p.analysisRing[static_cast<std::size_t>(newest % CorvaneMelodrixAudioProcessor::kAnalysisRingSize)].load(
              std::memory_order_relaxed);
      ASSERT_GE(value, static_cast<float>(newest));
    }
    const int length = p.vocalTakeLength.load(std::memory_order_acquire);
    if (length > 0) {
      ASSERT_EQ(p.vocalTakeBuffer[static_cast<std::size_t>(length - 1)], static_cast<float>(length - 1) + 0.5f);
    }
    ++checks;
  }
  audio.join();
  EXPECT_EQ(p.vocalTakeLength.load(), kSamples);
  EXPECT_EQ(p.analysisRingWritePosition.load(), static_cast<std::uint64_t>(kSamples));
}

}  // namespace
