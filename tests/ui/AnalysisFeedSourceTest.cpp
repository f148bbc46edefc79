#include "ui/AnalysisFeedSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "tests/processor/ProcessorInternals.h"
#include "ui/SpectrumRefresh.h"

namespace corvane::ui {
namespace {

using Processor = CorvaneMelodrixAudioProcessor;

TEST(AnalysisFeedSource, ReadsTheProcessorsRingPositionAndRate) {
  Processor p;
  AnalysisFeedSource feed(p);
  EXPECT_EQ(feed.sampleCapacity(), 16384);
  EXPECT_EQ(feed.maxUnpublishedSamples(), 256);
  EXPECT_EQ(feed.writePosition(), 0u);
  EXPECT_EQ(feed.sampleRate(), 48000.0);

  for (int i = 0; i < 16384; ++i) p.analysisRing[static_cast<std::size_t>(i)].store(static_cast<float>(i));
  p.analysisRingWritePosition.store(40000);
  p.analysisRingSampleRate.store(44100.0);
  EXPECT_EQ(feed.writePosition(), 40000u);
  EXPECT_EQ(feed.sampleRate(), 44100.0);
  // Positions wrap at the capacity: 16380 ... 16387 are cells 16380 ... 16383, then 0 ... 3.
  std::vector<float> copy(8, -1.0f);
  ASSERT_TRUE(feed.copySamples(16380 + 2 * 16384, 8, copy.data()));
  EXPECT_EQ(copy, (std::vector<float>{16380, 16381, 16382, 16383, 0, 1, 2, 3}));
  EXPECT_TRUE(feed.copySamples(5, 0, copy.data()));
  EXPECT_FALSE(feed.copySamples(0, 16385, copy.data()));
  EXPECT_FALSE(feed.copySamples(0, -1, copy.data()));
}

/** The processor's feed read by a reader that stalls halfway through each copy, as a preempted
    message thread may, for up to three of the writer's blocks: a writer that publishes late can then
    overwrite the copy's second half unseen. */
class StallingFeed final : public SpectrumSource {
 public:
  StallingFeed(const AnalysisFeedSource& source, const std::atomic<std::int64_t>& blockNanoseconds)
      : feed(source), blockTime(blockNanoseconds) {}

  bool copySamples(std::uint64_t firstPosition, int count, float* destination) const override {
    const int half = count / 2;
    if (!feed.copySamples(firstPosition, half, destination)) return false;
    const auto stall = std::chrono::nanoseconds(
        std::uniform_int_distribution<std::int64_t>(0, 3 * std::max<std::int64_t>(blockTime.load(), 1))(random));
    const auto until = std::chrono::steady_clock::now() + stall;
    while (std::chrono::steady_clock::now() < until) std::this_thread::yield();
    return feed.copySamples(firstPosition + static_cast<std::uint64_t>(half), count - half, destination + half);
  }
  [[nodiscard]] int sampleCapacity() const override { return feed.sampleCapacity(); }
  [[nodiscard]] std::uint64_t writePosition() const override { return feed.writePosition(); }
  [[nodiscard]] double sampleRate() const override { return feed.sampleRate(); }
  [[nodiscard]] int maxUnpublishedSamples() const override { return feed.maxUnpublishedSamples(); }

 private:
  const AnalysisFeedSource& feed;
  const std::atomic<std::int64_t>& blockTime;
  mutable std::mt19937 random{7};
};

// The writer publishes a ramp (each sample holds its own position modulo 2^24, exact in a float)
// through the chain's publishing step in 8192-sample blocks, as fast as it can; the reader copies
// the newest 8192 samples over and over, stalling in the middle of each copy. Every copy the
// overrun test lets through must be one unbroken run of the ramp: a copy that held a cell of a
// later lap would break it. (With the position published once per block and no allowance for
// unpublished cells, this finds broken copies within a few hundred blocks.) On a loaded machine
// the reader may be starved through a whole lap of the ramp, so the writer goes on until the reader
// has seen enough copies of both kinds.
TEST(AnalysisFeedSource, EveryAcceptedCopyIsOneContiguousRunOfTheRamp) {
  Processor p;
  p.setPlayConfigDetails(2, 2, 48000.0, 8192);
  p.prepareToPlay(48000.0, 8192);
  AnalysisFeedSource feed(p);
  std::atomic<std::int64_t> blockNanoseconds{0};
  const StallingFeed stalling(feed, blockNanoseconds);
  constexpr int kBlock = 8192;
  constexpr int kBlocks = 2100;  // past 2^24 samples, so the ramp's wrap is crossed too
  constexpr int kMostBlocks = 100 * kBlocks;
  constexpr int kEnoughOfEach = 20;
  constexpr std::uint32_t kWrap = 1u << 24;
  std::atomic<bool> done{false}, enough{false};

  std::thread writer([&] {
    juce::AudioBuffer<float> block(2, kBlock);
    std::uint32_t value = 0;
    for (int b = 0; b < kBlocks || (!enough.load() && b < kMostBlocks); ++b) {
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < kBlock; ++i) {
        block.setSample(0, i, static_cast<float>(value));
        block.setSample(1, i, static_cast<float>(value));
        value = (value + 1) % kWrap;
      }
      ProcessorInternals::publishBlock(p, block);
      const auto took = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
      blockNanoseconds.store((blockNanoseconds.load() * 7 + took.count()) / 8);
    }
    done.store(true);
  });

  std::vector<float> copy(SpectrumRefresh::kFrameSize);
  int accepted = 0, overruns = 0, broken = 0;
  while (!done.load()) {
    if (accepted >= kEnoughOfEach && overruns >= kEnoughOfEach) enough.store(true);
    const auto result = SpectrumRefresh::copyNewest(stalling, copy.data());
    if (result.status == SpectrumRefresh::Copy::Status::overrun) {
      ++overruns;
      continue;
    }
    ASSERT_EQ(result.status, SpectrumRefresh::Copy::Status::copied);
    ++accepted;
    for (int i = 1; i < result.count; ++i) {
      const auto previous = static_cast<std::uint32_t>(copy[static_cast<std::size_t>(i - 1)]);
      const auto current = static_cast<std::uint32_t>(copy[static_cast<std::size_t>(i)]);
      if (current != (previous + 1) % kWrap) {
        ++broken;
        break;
      }
    }
  }
  writer.join();
  EXPECT_EQ(broken, 0) << accepted << " copies accepted, " << overruns << " discarded";
  EXPECT_GT(accepted, 0) << overruns << " discarded";
  EXPECT_GT(overruns, 0) << accepted << " accepted";
  RecordProperty("accepted", accepted);
  RecordProperty("overruns", overruns);
}

}  // namespace
}  // namespace corvane::ui
