#include "dsp/DeadChannelRepair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kJudge = 2400;  // 50 ms
constexpr std::size_t kFade = 480;    // 10 ms

struct Pair {
  std::vector<float> left, right;
};

/** Runs the pair through a fresh repair in blocks of `block` samples. */
Pair repairInBlocks(Pair pair, std::size_t block) {
  DeadChannelRepair repair;
  repair.prepare(kRate);
  for (std::size_t start = 0; start < pair.left.size(); start += block) {
    const std::size_t n = std::min(block, pair.left.size() - start);
    repair.processLinked(std::span<float>(pair.left).subspan(start, n), std::span<float>(pair.right).subspan(start, n));
  }
  return pair;
}

/** A voice-like line with zero crossings of its own: two tones under a slow swell. */
std::vector<float> voice(std::size_t frames, double hz, double phase) {
  auto x = test::sine(hz, kRate, frames, 0.3, phase);
  const auto overtone = test::sine(hz * 2.7, kRate, frames, 0.1, phase);
  for (std::size_t i = 0; i < frames; ++i)
    x[i] = (x[i] + overtone[i]) * static_cast<float>(0.6 + 0.4 * std::sin(static_cast<double>(i) * 1e-3));
  return x;
}

TEST(DeadChannelRepair, JudgesAndFadesForTheRate) {
  const struct {
    double rate;
    int judge, fade;
  } cases[] = {{48000.0, 2400, 480},
               {44100.0, 2205, 441},
               {96000.0, 4800, 960},
               {1000.0, 400, 80},  // floored at 8 kHz
               {std::numeric_limits<double>::quiet_NaN(), 2400, 480}};
  for (const auto& row : cases) {
    DeadChannelRepair repair;
    repair.prepare(row.rate);
    EXPECT_EQ(repair.judgeSamples(), row.judge) << row.rate;
    EXPECT_EQ(repair.fadeSamples(), row.fade) << row.rate;
  }
}

TEST(DeadChannelRepair, ADeadSideTakesTheLiveSideAfterFiftyMillisecondsFadedInOverTen) {
  const std::size_t frames = 9600;
  for (const bool rightDead : {true, false}) {
    for (const std::size_t block : {1u, 17u, 512u, 9600u}) {
      SCOPED_TRACE(testing::Message() << (rightDead ? "right" : "left") << " dead, blocks of " << block);
      Pair in{voice(frames, 220.0, 0.0), voice(frames, 310.0, 1.0)};
      // A dead input still hums below -70.5 dBFS, and a sample that is not a number is silent too.
      auto& dead = rightDead ? in.right : in.left;
      dead = test::whiteNoise(frames, 0.0002, 4);
      dead[100] = std::numeric_limits<float>::quiet_NaN();
      const auto& live = rightDead ? in.left : in.right;
      const Pair out = repairInBlocks(in, block);
      const auto& deadOut = rightDead ? out.right : out.left;
      const auto& liveOut = rightDead ? out.left : out.right;

      ASSERT_EQ(liveOut, live);
      for (std::size_t i = 0; i < kJudge; ++i) ASSERT_TRUE(deadOut[i] == dead[i] || std::isnan(dead[i])) << i;
      // Across the fade the dead side holds a growing share of the live one.
      double previousShare = 0.0;
      for (std::size_t i = kJudge; i < kJudge + kFade; ++i) {
        if (std::abs(live[i]) < 0.05f) continue;
        const double share = (deadOut[i] - dead[i]) / (live[i] - dead[i]);
        ASSERT_GE(share, previousShare - 1e-6) << i;
        ASSERT_LE(share, 1.0 + 1e-6) << i;
        previousShare = share;
      }
      for (std::size_t i = kJudge + kFade + 1; i < frames; ++i) ASSERT_EQ(deadOut[i], live[i]) << i;
    }
  }
}

// The old repair judged each block alone: a one-sample block at a zero crossing, or a block inside a
// short gap of one side, took the other side's samples.
TEST(DeadChannelRepair, ZeroCrossingsAndGapsShorterThanTheJudgingTimeChangeNothing) {
  const std::size_t frames = 24000;
  Pair in{voice(frames, 180.0, 0.0), voice(frames, 250.0, 2.0)};
  // A 40 ms pause of the right side while the left goes on.
  std::fill(in.right.begin() + 6000, in.right.begin() + 7920, 0.0f);
  for (const std::size_t block : {1u, 17u, 64u, 512u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    const Pair out = repairInBlocks(in, block);
    EXPECT_EQ(out.left, in.left);
    EXPECT_EQ(out.right, in.right);
  }
}

TEST(DeadChannelRepair, ARevivedSideFadesBackToItsOwnSignalWithoutAStep) {
  const std::size_t frames = 14400, revival = 7200;
  Pair in{voice(frames, 200.0, 0.0), voice(frames, 290.0, 0.5)};
  std::fill(in.right.begin(), in.right.begin() + static_cast<long>(revival), 0.0f);
  const Pair out = repairInBlocks(in, 17);

  ASSERT_EQ(out.right[revival - 1], in.left[revival - 1]);  // repaired up to the revival
  for (std::size_t i = revival + kFade + 1; i < frames; ++i) ASSERT_EQ(out.right[i], in.right[i]) << i;
  // No step larger than either signal's own from one sample to the next.
  double largestOwnStep = 0.0, largestStep = 0.0;
  for (std::size_t i = revival - kFade; i < revival + 2 * kFade; ++i) {
    largestOwnStep = std::max({largestOwnStep, static_cast<double>(std::abs(in.left[i] - in.left[i - 1])),
                               static_cast<double>(std::abs(in.right[i] - in.right[i - 1]))});
    largestStep = std::max(largestStep, static_cast<double>(std::abs(out.right[i] - out.right[i - 1])));
  }
  EXPECT_LE(largestStep, largestOwnStep * 1.01);
}

TEST(DeadChannelRepair, SilenceOnBothSidesChangesNothingAndThePairStaysRepairedThroughAPause) {
  const std::size_t frames = 28800;
  Pair in{voice(frames, 240.0, 0.0), std::vector<float>(frames, 0.0f)};
  // Both sides silent for 100 ms, the left speaks for 200 ms, pauses 200 ms and speaks again.
  std::fill(in.left.begin(), in.left.begin() + 4800, 0.0f);
  std::fill(in.left.begin() + 14400, in.left.begin() + 24000, 0.0f);
  for (const std::size_t block : {1u, 480u}) {
    SCOPED_TRACE(testing::Message() << "blocks of " << block);
    const Pair out = repairInBlocks(in, block);
    EXPECT_EQ(out.left, in.left);
    // Out of silence on both sides the copy starts whole at the live side's first sample.
    for (std::size_t i = 0; i < frames; ++i) ASSERT_EQ(out.right[i], in.left[i]) << i;
  }
}

TEST(DeadChannelRepair, ResetForgetsHowLongASideHasBeenSilent) {
  DeadChannelRepair repair;
  repair.prepare(kRate);
  auto left = voice(4800, 220.0, 0.0);
  std::vector<float> right(4800, 0.0f);
  repair.processLinked(left, right);
  EXPECT_EQ(repair.copy(), DeadChannelRepair::Copy::leftIntoRight);
  EXPECT_GT(repair.copyGain(), 0.0);

  repair.reset();
  EXPECT_EQ(repair.copy(), DeadChannelRepair::Copy::none);
  left = voice(kJudge - 1, 220.0, 0.0);
  right.assign(kJudge - 1, 0.0f);
  repair.processLinked(left, right);
  EXPECT_TRUE(std::all_of(right.begin(), right.end(), [](float x) { return x == 0.0f; }));
}

TEST(DeadChannelRepair, RepairingAllocatesNothing) {
  DeadChannelRepair repair;
  repair.prepare(kRate);
  auto left = voice(9600, 220.0, 0.0);
  std::vector<float> right(9600, 0.0f);
  test::AllocationTrap trap;
  repair.processLinked(left, right);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
