/*
 * Checks a stereo whole-sample delay against shifted copies of its input. The cases prepare a line
 * with a maximum delay and a channel count, set a delay and process buffers in place, so a copy of
 * the input is kept wherever the output is compared with it. The line carries held samples from
 * one call to the next, which the small block sizes exercise.
 */
#include "dsp/AlignmentDelay.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

TEST(AlignmentDelay, DelaysBothChannelsByTheSameWholeNumberOfSamples) {
  for (const int delay : {1, 7, 37, 128}) {
    for (const std::size_t block : {1u, 50u, 256u}) {
      SCOPED_TRACE(testing::Message() << "delay " << delay << ", blocks of " << block);
      AlignmentDelay line;
      line.prepare(128, 2);
      line.setDelay(delay);
      const auto left = test::whiteNoise(1000, 1.0, 1), right = test::whiteNoise(1000, 1.0, 2);
      auto l = left, r = right;
      for (std::size_t start = 0; start < l.size(); start += block) {
        // 1000 is no multiple of 256, so the last block holds 232 samples and the subspans stay
        // inside the buffers.
        const std::size_t count = std::min(block, l.size() - start);
        line.processLinked(std::span<float>(l).subspan(start, count), std::span<float>(r).subspan(start, count));
      }
      const auto d = static_cast<std::size_t>(delay);
      for (std::size_t n = 0; n < l.size(); ++n) {
        // Exact equality is fair because a whole-sample delay moves values without arithmetic:
        // with a delay of 7, output 10 is input 3.
        ASSERT_EQ(l[n], n < d ? 0.0f : left[n - d]) << n;
        ASSERT_EQ(r[n], n < d ? 0.0f : right[n - d]) << n;
      }
    }
  }
}

TEST(AlignmentDelay, NoDelayPassesTheBlockAndANewDelayStartsFromSilence) {
  AlignmentDelay line;
  line.prepare(64, 1);
  auto x = test::whiteNoise(256, 1.0, 3);
  const auto original = x;
  line.process(x);
  EXPECT_EQ(x, original);

  line.setDelay(10);
  line.process(x);
  line.setDelay(20);  // the ten samples held back are dropped
  std::vector<float> impulse(64, 0.0f);
  impulse[0] = 1.0f;
  line.process(impulse);
  for (std::size_t n = 0; n < 64; ++n) EXPECT_EQ(impulse[n], n == 20 ? 1.0f : 0.0f) << n;

  line.setDelay(500);
  EXPECT_EQ(line.delay(), 64);  // held to the prepared maximum
  line.reset();
  EXPECT_EQ(line.delay(), 64);
}

TEST(AlignmentDelay, ProcessingAllocatesNothing) {
  AlignmentDelay line;
  line.prepare(100, 2);
  line.setDelay(40);
  auto left = test::whiteNoise(512, 1.0, 5), right = left;
  test::AllocationTrap trap;
  line.processLinked(left, right);
  // The change of delay lies inside the trapped span, so it must not allocate either.
  line.setDelay(60);
  line.process(left);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
