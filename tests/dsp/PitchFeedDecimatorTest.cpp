/*
 * Checks the decimator that turns one or two channels into a low-passed mono feed at a reduced
 * rate. Samples come back through a callback with their index in the block, which feed turns into
 * positions in the whole run. The tests compare the mono path with a direct computation, follow
 * the channel choice in stereo, and count allocations during processing.
 */
#include "dsp/PitchFeedDecimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

// The two vectors run in parallel: index[k] is the input position at which sample[k] was emitted.
struct Output {
  std::vector<std::size_t> index;
  std::vector<float> sample;
};

// Runs the signal through in blocks, the last one possibly shorter. An empty right means mono;
// otherwise it must be as long as left, and block must be above zero.
Output feed(PitchFeedDecimator& decimator, const std::vector<float>& left, const std::vector<float>& right,
            std::size_t block) {
  Output out;
  for (std::size_t start = 0; start < left.size(); start += block) {
    const std::size_t count = std::min(block, left.size() - start);
    const auto l = std::span<const float>(left).subspan(start, count);
    // Taking a subspan of an empty span with a nonzero count is undefined, so mono passes a
    // default span.
    const auto r = right.empty() ? std::span<const float>{} : std::span<const float>(right).subspan(start, count);
    decimator.process(l, r, [&](std::size_t i, float sample) {
      out.index.push_back(start + i);
      out.sample.push_back(sample);
    });
  }
  return out;
}

TEST(PitchFeedDecimator, DecimatesToAtMost24kHzByPowersOfTwo) {
  const struct {
    double rate;
    int decimation;
  } cases[] = {{8000.0, 1},  {22050.0, 1}, {24000.0, 1},  {32000.0, 2},  {44100.0, 2},
               {48000.0, 2}, {96000.0, 4}, {192000.0, 8}, {768000.0, 32}};
  for (const auto& c : cases) {
    PitchFeedDecimator decimator;
    decimator.prepare(c.rate);
    EXPECT_EQ(decimator.decimation(), c.decimation) << c.rate;
    // The coefficient is for 4000 Hz at the input rate, because the filter runs before decimation.
    EXPECT_DOUBLE_EQ(decimator.lowPassCoefficient(), 1.0 - std::exp(-2.0 * std::numbers::pi * 4000.0 / c.rate));
  }
}

TEST(PitchFeedDecimator, MonoIsTwoOnePoleLowPassesAndTheMeanOfEachGroup) {
  for (const double rate : {22050.0, 48000.0, 96000.0}) {
    PitchFeedDecimator decimator;
    decimator.prepare(rate);
    const int d = decimator.decimation();
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * 4000.0 / rate);
    const auto x = test::whiteNoise(5000, 0.7, 8);
    // The direct definition.
    std::vector<float> expected;
    std::vector<std::size_t> expectedIndex;
    double s1 = 0.0, s2 = 0.0, sum = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
      s1 += (x[n] - s1) * a;
      s2 += (s1 - s2) * a;
      sum += s2;
      // A group is reported at its last input sample: with d = 4 the first outputs fall at 3 and
      // 7.
      if ((n + 1) % static_cast<std::size_t>(d) == 0) {
        expected.push_back(static_cast<float>(sum / d));
        expectedIndex.push_back(n);
        sum = 0.0;
      }
    }
    // Blocks of 1 and 3 cut through groups of 2 and 4, so the partial sum and count must carry
    // over between calls to match exactly.
    for (const std::size_t block : {1u, 3u, 480u}) {
      decimator.reset();
      const auto out = feed(decimator, x, {}, block);
      EXPECT_EQ(out.sample, expected) << rate << " " << block;
      EXPECT_EQ(out.index, expectedIndex) << rate << " " << block;
    }
  }
}

TEST(PitchFeedDecimator, TheLouderChannelTakesOverOnlyClearlyAndThenHolds) {
  PitchFeedDecimator decimator;
  decimator.prepare(48000.0);
  // Left louder at first, then the right one 1.2x (not enough) and later 2x the left (enough).
  const std::size_t third = 24000;
  std::vector<float> left = test::sine(300.0, 48000.0, 3 * third, 0.5);
  std::vector<float> right(left.size());
  // Both channels share one waveform, so the energy ratio is the gain squared: 0.25, then 1.21,
  // then 2.25.
  for (std::size_t n = 0; n < left.size(); ++n) right[n] = left[n] * (n < third ? 0.5f : n < 2 * third ? 1.1f : 1.5f);
  std::vector<int> chosen;
  // Each third spans 50 blocks; the checks read block 40 and the last blocks of the second and
  // third parts, after the choice has had time to react.
  for (std::size_t start = 0; start < left.size(); start += 480) {
    decimator.process(std::span<const float>(left).subspan(start, 480),
                      std::span<const float>(right).subspan(start, 480), [](std::size_t, float) {});
    chosen.push_back(decimator.chosenChannel());
  }
  EXPECT_EQ(chosen[40], 0);   // left louder
  EXPECT_EQ(chosen[99], 0);   // right 1.21x the energy: not clearly louder
  EXPECT_EQ(chosen[149], 1);  // right 2.25x the energy: taken over
  // Once chosen, the right channel is what the analyser hears.
  decimator.reset();
  // With left silent and right at 0.5, an average of both would settle at 0.25, so passing 0.49
  // shows that right alone is heard.
  const auto out = feed(decimator, std::vector<float>(4800, 0.0f), std::vector<float>(4800, 0.5f), 4800);
  EXPECT_EQ(decimator.chosenChannel(), 1);
  EXPECT_GT(out.sample.back(), 0.49f);
}

TEST(PitchFeedDecimator, ProcessingAllocatesNothing) {
  PitchFeedDecimator decimator;
  decimator.prepare(96000.0);
  const auto left = test::whiteNoise(512, 0.5, 2), right = test::whiteNoise(512, 0.5, 3);
  float last = 0.0f;
  // The trap comes after prepare and the noise vectors, which allocate themselves, so that it
  // surrounds process alone.
  test::AllocationTrap trap;
  decimator.process(left, right, [&](std::size_t, float sample) { last = sample; });
  EXPECT_EQ(trap.count(), 0u);
  // A nonzero value proves the callback ran, so the zero count is not from an idle call.
  EXPECT_NE(last, 0.0f);
}

}  // namespace
}  // namespace corvane::dsp
