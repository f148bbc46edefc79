#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "dsp/vocal/PerformanceLeveler.h"
#include "tests/support/AllocationTrap.h"

using corvane::test::AllocationTrap;

namespace corvane::dsp {
namespace {

// 48 kHz with 0.1 s blocks: B = 4800 samples, centres at 2400, 7200, 12000 … for a take from 0;
// points are connected up to 4·B = 19200 samples apart; smoothing weight over one block
// k = 1 - exp(-4800/(0.45·48000)) = 0.19926260.
constexpr double kRate = 48000.0;
constexpr long long kB = 4800;

struct Segment {
  long long position;
  long long frames;
  float value;                      // a constant level: its mean square is value²
  std::optional<float> right = {};  // stereo: the mean of both channels' squares
};

struct Query {
  long long position;
  std::optional<double> gainDb;  // nothing: the curve has no answer there
};

struct Case {
  const char* name;
  double targetDb;
  std::vector<Segment> segments;
  std::size_t points;
  std::vector<Query> queries;
};

// Levels: 0.1 is -20 dBFS, 0.15848932 is -16 dBFS, 0.031622777 is -30 dBFS, 0.002 is -54 dBFS.
const std::vector<Case>& cases() {
  static const std::vector<Case> list = {
      {"points at block centres, +2 dB towards -18",
       -18.0,
       {{0, 3 * kB, 0.1f}},
       3,
       {{2400, 2.0}, {7200, 2.0}, {12000, 2.0}, {9000, 2.0}}},
      {"edges: one block before the first point and after the last",
       -18.0,
       {{0, 3 * kB, 0.1f}},
       3,
       {{0, 2.0}, {2400 - kB, 2.0}, {2400 - kB - 1, {}}, {12000 + kB, 2.0}, {12000 + kB + 1, {}}}},
      {"-30 dBFS gets +6 dB, not +12", -18.0, {{0, kB, 0.031622777f}}, 1, {{2400, 6.0}}},
      {"a loud block gets -6 dB at most", -18.0, {{0, kB, 0.9f}}, 1, {{2400, -6.0}}},
      {"below -52 dBFS is never boosted", -18.0, {{0, 2 * kB, 0.002f}}, 2, {{2400, 0.0}, {7200, 0.0}}},
      {"digital silence is never boosted", -18.0, {{0, kB, 0.0f}}, 1, {{2400, 0.0}}},
      {"target is clamped to -30", -40.0, {{0, kB, 0.1f}}, 1, {{2400, -6.0}}},
      {"a target that is not finite counts as -18",
       std::numeric_limits<double>::quiet_NaN(),
       {{0, kB, 0.1f}},
       1,
       {{2400, 2.0}}},
      // Mean square 0.01/2: -23.0103 dBFS.
      {"stereo takes the mean of both squares", -18.0, {{0, kB, 0.1f, 0.0f}}, 1, {{2400, 5.0103}}},
      // +2 and -2 dB blocks: forward f1 = 2 - 4k, backward b0 = -2 + 4k; points ±2k = ±0.3985252.
      {"neighbouring blocks are smoothed both ways",
       -18.0,
       {{0, kB, 0.1f}, {kB, kB, 0.15848932f}},
       2,
       {{2400, 0.3985252}, {7200, -0.3985252}, {4800, 0.0}}},
      // Block 0 seen twice: 4800 samples at 0.01 and 2400 at 0.16 merge to (48 + 384)/7200 = 0.06,
      // -12.2185 dBFS, a gain of -5.7815 dB; block 1 gives +2. Points: (g0 + b0)/2 and (f1 + 2)/2.
      {"a replayed range merges weighted by sample counts",
       -18.0,
       {{0, 2 * kB, 0.1f}, {0, kB / 2, 0.4f}},
       2,
       {{2400, -2.6660386}, {7200, -1.1154742}}},
      // Centres 7200 and 50400 are 9 blocks apart: two segments, each flat, nothing in between.
      {"a gap of more than four blocks restarts and has no gain inside",
       -18.0,
       {{0, 2 * kB, 0.1f}, {10 * kB, 2 * kB, 0.15848932f}},
       4,
       {{7200, 2.0}, {50400, -2.0}, {55200, -2.0}, {20000, {}}, {7201, {}}, {50399, {}}}},
      // Exactly four blocks apart still connect: k4 = 1 - exp(-19200/21600) = 0.5888877; points ±2·k4.
      {"a gap of exactly four blocks still connects",
       -18.0,
       {{0, kB, 0.1f}, {4 * kB, kB, 0.15848932f}},
       2,
       {{2400, 1.1777754}, {21600, -1.1777754}, {12000, 0.0}}},
      {"negative positions tile with floor division",
       -18.0,
       {{-kB, 2 * kB, 0.1f}},
       2,
       {{-2400, 2.0}, {2400, 2.0}, {-2400 - kB, 2.0}}},
      // Half a block, then a seek to 9600: the open block closes early, centres 2400 and 12000.
      {"a seek closes the open block", -18.0, {{0, kB / 2, 0.1f}, {2 * kB, kB, 0.1f}}, 2, {{2400, 2.0}, {12000, 2.0}}},
  };
  return list;
}

TEST(PerformanceLeveler, CurveFromObservations) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    PerformanceLeveler leveler;
    leveler.prepare(kRate, 1800.0, 0.1);
    ASSERT_EQ(leveler.blockLength(), kB);
    leveler.beginCapture();
    for (const Segment& s : c.segments) {
      std::vector<float> left(static_cast<std::size_t>(s.frames), s.value);
      if (s.right) {
        std::vector<float> right(left.size(), *s.right);
        leveler.capture(left, right, s.position);
      } else {
        leveler.capture(left, s.position);
      }
    }
    ASSERT_TRUE(leveler.finalize(c.targetDb));
    EXPECT_EQ(leveler.curve().size(), c.points);
    for (const Query& q : c.queries) {
      float gain = 123.0f;
      const bool ok = leveler.gainDbAt(q.position, gain);
      EXPECT_EQ(ok, q.gainDb.has_value()) << "at " << q.position;
      if (ok && q.gainDb) {
        EXPECT_NEAR(gain, *q.gainDb, 1e-4) << "at " << q.position;
      }
    }
  }
}

TEST(PerformanceLeveler, BlockCentresOfATakeFromZero) {
  PerformanceLeveler leveler;
  leveler.prepare(kRate, 1800.0, 0.1);
  leveler.beginCapture();
  std::vector<float> take(static_cast<std::size_t>(3 * kB), 0.1f);
  for (std::size_t start = 0; start < take.size(); start += 512) {
    const std::size_t n = std::min<std::size_t>(512, take.size() - start);
    leveler.capture(std::span<const float>(take.data() + start, n), static_cast<long long>(start));
  }
  ASSERT_TRUE(leveler.finalize(-18.0));
  const auto curve = leveler.curve();
  ASSERT_EQ(curve.size(), 3u);
  EXPECT_EQ(curve[0].position, 2400);
  EXPECT_EQ(curve[1].position, 7200);
  EXPECT_EQ(curve[2].position, 12000);
}

TEST(PerformanceLeveler, NothingCapturedBuildsNoCurve) {
  PerformanceLeveler leveler;
  float gain = 0.0f;
  EXPECT_EQ(leveler.captureProgress(), 0.0);
  EXPECT_FALSE(leveler.finalize(-18.0));
  leveler.prepare(kRate, 1800.0, 0.1);
  leveler.beginCapture();
  EXPECT_FALSE(leveler.finalize(-18.0));
  EXPECT_FALSE(leveler.gainDbAt(0, gain));
  // Capture is ignored unless it was begun.
  std::vector<float> x(100, 0.1f);
  leveler.capture(x, 0);
  EXPECT_FALSE(leveler.finalize(-18.0));
}

// Non-finite samples count as 0 and samples are clamped to ±8 before squaring.
TEST(PerformanceLeveler, SamplesAreSanitisedBeforeSquaring) {
  PerformanceLeveler leveler;
  leveler.prepare(kRate, 1800.0, 0.1);
  leveler.beginCapture();
  std::vector<float> block(static_cast<std::size_t>(kB), 0.2f);
  for (std::size_t i = 0; i < block.size(); i += 2) block[i] = std::numeric_limits<float>::quiet_NaN();
  leveler.capture(block, 0);  // mean square 0.02: -16.99 dBFS, gain -1.0103 dB
  std::vector<float> loud(static_cast<std::size_t>(kB), 100.0f);
  leveler.capture(loud, 10 * kB);  // clamped to 8: far above target, -6 dB
  ASSERT_TRUE(leveler.finalize(-18.0));
  float gain = 0.0f;
  ASSERT_TRUE(leveler.gainDbAt(2400, gain));
  EXPECT_NEAR(gain, -1.0103, 1e-4);
  ASSERT_TRUE(leveler.gainDbAt(10 * kB + 2400, gain));
  EXPECT_NEAR(gain, -6.0, 1e-6);
}

// Positions near either end of the 64-bit timeline neither overflow nor wrap: samples past the
// end are dropped, and the queries stay false far away from the curve.
TEST(PerformanceLeveler, TimelineEndsAreSafe) {
  constexpr long long kMax = std::numeric_limits<long long>::max();
  constexpr long long kMin = std::numeric_limits<long long>::min();
  PerformanceLeveler leveler;
  leveler.prepare(kRate, 1800.0, 0.1);
  leveler.beginCapture();
  std::vector<float> x(100, 0.1f);
  leveler.capture(x, kMax - 9);  // ten samples fit
  leveler.capture(x, kMin);      // the block holding kMin cannot be represented: dropped
  std::vector<float> y(10 * kB, 0.1f);
  leveler.capture(y, kMin + 5 * kB);
  ASSERT_TRUE(leveler.finalize(-18.0));
  EXPECT_GE(leveler.curve().size(), 10u);
  float gain = 0.0f;
  EXPECT_TRUE(leveler.gainDbAt(kMax, gain));
  EXPECT_FALSE(leveler.gainDbAt(kMin, gain));
  EXPECT_FALSE(leveler.gainDbAt(0, gain));
}

struct PrepareCase {
  double rate, maxSeconds, blockSeconds;
  long long block;
  std::size_t capacity;  // ceil(maxSeconds·rate/B) + 4, seen through captureProgress
};

TEST(PerformanceLeveler, PrepareClampsAndSizesStorage) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const PrepareCase cases[] = {
      {48000.0, 1800.0, 0.1, 4800, 18004},
      {nan, nan, nan, 4800, 18004},           // 48000, 1800, 0.1
      {1000.0, 100.0, 0.01, 400, 36004},      // 8000 Hz, 1800 s, 0.05 s
      {44100.0, 20000.0, 1.0, 22050, 28804},  // 14400 s, 0.5 s
  };
  for (const auto& c : cases) {
    PerformanceLeveler leveler;
    leveler.prepare(c.rate, c.maxSeconds, c.blockSeconds);
    EXPECT_EQ(leveler.blockLength(), c.block);
    leveler.beginCapture();
    std::vector<float> x(static_cast<std::size_t>(c.block) + 1, 0.1f);
    leveler.capture(x, 0);  // one block written, the next one open
    EXPECT_DOUBLE_EQ(leveler.captureProgress(), 2.0 / static_cast<double>(c.capacity)) << c.rate;
  }
}

TEST(PerformanceLeveler, CaptureAndQueryAllocateNothing) {
  PerformanceLeveler leveler;
  leveler.prepare(kRate, 1800.0, 0.1);
  std::vector<float> left(512, 0.1f), right(512, 0.05f);
  float gain = 0.0f;
  {
    AllocationTrap trap;
    leveler.beginCapture();
    for (long long p = 0; p < 20 * kB; p += 512) leveler.capture(left, right, p);
    leveler.capture(left, 20 * kB);
    EXPECT_EQ(trap.count(), 0u);
  }
  ASSERT_TRUE(leveler.finalize(-18.0));
  AllocationTrap trap;
  for (long long p = -kB; p < 25 * kB; p += 100) (void)leveler.gainDbAt(p, gain);
  (void)leveler.captureProgress();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
