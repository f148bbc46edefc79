#include "analysis/TempoEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tests/support/AllocationTrap.h"

using corvane::analysis::TempoEstimate;
using corvane::analysis::TempoEstimator;

namespace {

constexpr double kRate = 24000.0;
constexpr std::uint64_t kHop = 120;  // the live analyser's: max(rate / 200, 32)
constexpr auto kUnlimited = std::numeric_limits<std::uint64_t>::max();

/** Short decaying noise bursts, one per beat, like a dry click track or a hi-hat. */
std::vector<float> clicks(double bpm, double seconds, std::uint32_t seed = 1) {
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate), 0.0f);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  const double period = 60.0 / bpm * kRate;
  for (double start = 0.0; start < static_cast<double>(x.size()); start += period) {
    const auto s = static_cast<std::size_t>(std::llround(start));
    for (std::size_t i = 0; i < 240 && s + i < x.size(); ++i)
      x[s + i] = static_cast<float>(0.8 * noise(rng) * std::exp(-static_cast<double>(i) / 60.0));
  }
  return x;
}

TempoEstimator prepared() {
  TempoEstimator t;
  t.prepare(kRate, kHop, 60.0);
  return t;
}

void feed(TempoEstimator& t, const std::vector<float>& x) {
  for (float v : x) t.processSample(v);
}

/** The direct sweep the running lag sums stand in for: the newest n onsets newest first, each lag's
    cross products in four partial sums (j mod 4) joined pairwise, over the root of the energies of
    its two runs, summed as prefix sums newest first. */
std::vector<double> directAutocorrelation(const TempoEstimator& t, std::uint64_t n, std::uint64_t longestLag) {
  std::vector<double> s(n), squareSums(n + 1, 0.0), r(TempoEstimator::kAutocorrelationSize, 0.0);
  for (std::uint64_t j = 0; j < n; ++j) s[j] = t.onset(j);
  for (std::uint64_t j = 0; j < n; ++j) squareSums[j + 1] = squareSums[j] + s[j] * s[j];
  for (std::uint64_t lag = 1; lag <= longestLag; ++lag) {
    double p[4] = {};
    for (std::uint64_t j = 0; j + lag < n; ++j) p[j % 4] += s[j + lag] * s[j];
    const double xy = (p[0] + p[1]) + (p[2] + p[3]);
    const double root = std::sqrt(squareSums[n - lag] * (squareSums[n] - squareSums[lag]));
    r[lag] = root > 1e-12 ? xy / root : 0.0;
  }
  return r;
}

TempoEstimate sweepToEnd(TempoEstimator& t) {
  int calls = 0;
  while (!t.advanceSweep(kUnlimited)) {
    if (++calls > 4) {
      ADD_FAILURE() << "the sweep did not finish";
      break;
    }
  }
  return t.result();
}

}  // namespace

TEST(TempoEstimatorTest, PrepareSizesTheHistoryFromRateAndHop) {
  TempoEstimator t = prepared();
  EXPECT_EQ(t.hop(), 120u);
  EXPECT_DOUBLE_EQ(t.framesPerSecond(), 200.0);
  EXPECT_EQ(t.ringSize(), 12000u);  // 60 s of 5 ms frames
  t.prepare(kRate, 3, 1.0);         // hop floored at 16, history at 4 s
  EXPECT_EQ(t.hop(), 16u);
  EXPECT_EQ(t.ringSize(), 6000u);  // 4 s x 1500 frames per second
  t.prepare(std::numeric_limits<double>::quiet_NaN(), 480, std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(t.framesPerSecond(), 100.0);  // 48 kHz fallback
  EXPECT_EQ(t.ringSize(), 1000u);                // 10 s fallback
}

TEST(TempoEstimatorTest, ClickTracksReadTheirTempoWithoutOctaveErrors) {
  struct Case {
    double bpm;
    double expected;
  };
  const Case cases[] = {{70, 70},   {90, 90},   {100, 100}, {120, 120},  {128, 128},
                        {140, 140}, {150, 150}, {174, 174}, {119.6, 120}};
  for (const auto& c : cases) {
    TempoEstimator t = prepared();
    feed(t, clicks(c.bpm, 10.0));
    const TempoEstimate e = sweepToEnd(t);
    EXPECT_TRUE(e.valid) << c.bpm;
    EXPECT_EQ(e.bpm, c.expected) << c.bpm << " BPM read " << e.bpm;
    EXPECT_GE(e.confidence, 0.2) << c.bpm;
  }
}

TEST(TempoEstimatorTest, SilenceReadsTheShortestPeriodWithNoConfidence) {
  TempoEstimator t = prepared();
  feed(t, std::vector<float>(static_cast<std::size_t>(10 * kRate), 0.0f));
  const TempoEstimate e = sweepToEnd(t);
  EXPECT_EQ(e.bpm, 200.0);  // all scores 0: the first lag scanned, 60 frames
  EXPECT_EQ(e.confidence, 0.0);
  EXPECT_FALSE(e.valid);
}

TEST(TempoEstimatorTest, NothingIsPublishedBeforeFourSecondsOfOnsets) {
  TempoEstimator t = prepared();
  const auto x = clicks(120.0, 4.0);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) t.processSample(x[i]);  // 799 whole frames
  EXPECT_EQ(t.filled(), 799u);
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(t.advanceSweep(kUnlimited));
  EXPECT_FALSE(t.sweepActive());
  EXPECT_EQ(t.result().bpm, 0.0);
  EXPECT_FALSE(t.result().valid);
  t.processSample(x.back());  // the 800th frame: 4 s
  EXPECT_TRUE(sweepToEnd(t).valid);
}

TEST(TempoEstimatorTest, ZeroBudgetDoesOneProductAndSlicingChangesNothing) {
  TempoEstimator sliced = prepared();
  TempoEstimator whole = prepared();
  const auto x = clicks(128.0, 4.0);  // exactly 800 frames: n = 800, longest lag 799
  feed(sliced, x);
  feed(whole, x);
  const TempoEstimate expected = sweepToEnd(whole);
  // Lag L costs n - L products: 799 + 798 + ... + 1. One product per call, then one call to score.
  const std::uint64_t products = 799ull * 800ull / 2ull;
  std::uint64_t calls = 1;
  while (!sliced.advanceSweep(0)) ++calls;
  EXPECT_EQ(calls, products + 1);
  EXPECT_EQ(sliced.result().bpm, expected.bpm);
  EXPECT_EQ(sliced.result().confidence, expected.confidence);
  EXPECT_EQ(sliced.result().valid, expected.valid);
}

TEST(TempoEstimatorTest, SweepWorksOnItsSnapshotAndSurvivesReset) {
  TempoEstimator t = prepared();
  feed(t, clicks(100.0, 10.0));
  EXPECT_FALSE(t.advanceSweep(1000));
  ASSERT_TRUE(t.sweepActive());
  // New onsets and a reset of the history do not disturb the running sweep.
  t.reset();
  feed(t, clicks(150.0, 1.0, 9));
  const TempoEstimate e = sweepToEnd(t);
  EXPECT_EQ(e.bpm, 100.0);
  // prepare ends a running sweep: its snapshot is replaced.
  feed(t, clicks(100.0, 10.0));
  EXPECT_FALSE(t.advanceSweep(1000));
  t.prepare(kRate, kHop, 60.0);
  EXPECT_FALSE(t.sweepActive());
  EXPECT_FALSE(t.advanceSweep(kUnlimited));  // and the history is empty again
}

// Six minutes, six turns of the 60 s history: click tracks at changing tempi over a noise bed, a
// loud stretch, then more than a history of silence (every product leaves again, and the sums must
// come back to the fresh silence reading, all lags 0) and clicks once more. At every reading the
// running sums must match the direct sweep, and the tempo read from each must agree.
TEST(TempoEstimatorTest, RunningLagSumsMatchTheDirectSweepOverMinutes) {
  TempoEstimator t = prepared();
  std::vector<float> x;
  const auto append = [&](const std::vector<float>& part, float gain, float noise, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> bed(-1.0f, 1.0f);
    for (const float v : part) x.push_back(gain * v + noise * bed(rng));
  };
  append(clicks(90.0, 70.0, 2), 1.0f, 0.01f, 3);
  append(clicks(128.0, 80.0, 4), 3.0f, 0.02f, 5);
  append(clicks(174.0, 60.0, 6), 0.2f, 0.002f, 7);
  append(std::vector<float>(static_cast<std::size_t>(70.0 * kRate), 0.0f), 1.0f, 0.0f, 8);
  append(clicks(100.0, 80.0, 9), 0.5f, 0.005f, 10);

  const double fps = t.framesPerSecond();
  const auto sweepEvery = static_cast<std::size_t>(7.0 * kRate);
  const std::uint64_t maxLag = 4 * static_cast<std::uint64_t>(std::ceil(fps * 60.0 / 55.0)) + 2;
  double worst = 0.0;
  int readings = 0, silentReadings = 0;
  for (std::size_t start = 0; start < x.size(); start += sweepEvery) {
    const std::size_t n = std::min(sweepEvery, x.size() - start);
    for (std::size_t i = 0; i < n; i += 997)
      t.process(std::span<const float>(x.data() + start + i, std::min<std::size_t>(997, n - i)));
    if (!t.advanceSweep(kUnlimited)) continue;
    const std::uint64_t onsets = std::min<std::uint64_t>(t.filled(), t.ringSize());
    const std::uint64_t longestLag = std::min(onsets - 1, maxLag);
    const auto direct = directAutocorrelation(t, onsets, longestLag);
    for (std::uint64_t lag = 1; lag <= longestLag; ++lag)
      worst = std::max(worst, std::abs(direct[lag] - t.autocorrelation()[lag]));
    const TempoEstimate expected = TempoEstimator::scoreAutocorrelation(direct, onsets, longestLag, fps * 60.0);
    EXPECT_EQ(t.result().bpm, expected.bpm) << "reading at " << static_cast<double>(start + n) / kRate << " s";
    EXPECT_NEAR(t.result().confidence, expected.confidence, 1e-9);
    EXPECT_EQ(t.result().valid, expected.valid);
    ++readings;
    if (expected.confidence == 0.0 && expected.bpm == 200.0) {
      ++silentReadings;
      for (std::uint64_t lag = 1; lag <= longestLag; ++lag) ASSERT_EQ(t.autocorrelation()[lag], 0.0) << lag;
    }
  }
  EXPECT_LE(worst, 1e-12);
  EXPECT_GE(readings, 50);
  EXPECT_GE(silentReadings, 1);
  std::cout << "largest difference from the direct sweep: " << worst << '\n';
}

TEST(TempoEstimatorTest, BlocksAndSingleSamplesGiveTheSameBits) {
  TempoEstimator single = prepared();
  TempoEstimator blocks = prepared();
  const auto x = clicks(133.0, 9.0, 11);
  feed(single, x);
  std::mt19937 rng(12);
  for (std::size_t i = 0; i < x.size();) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 700, x.size() - i);
    blocks.process(std::span<const float>(x.data() + i, n));
    i += n;
  }
  ASSERT_EQ(single.filled(), blocks.filled());
  for (std::uint64_t age = 0; age < single.filled(); ++age) ASSERT_EQ(single.onset(age), blocks.onset(age)) << age;
  const TempoEstimate a = sweepToEnd(single);
  const TempoEstimate b = sweepToEnd(blocks);
  EXPECT_EQ(a.bpm, b.bpm);
  EXPECT_EQ(a.confidence, b.confidence);
  for (std::size_t lag = 0; lag < TempoEstimator::kAutocorrelationSize; ++lag)
    ASSERT_EQ(single.autocorrelation()[lag], blocks.autocorrelation()[lag]) << lag;
}

TEST(TempoEstimatorTest, UnpreparedAndNonFiniteInputAreHarmless) {
  TempoEstimator unprepared;
  unprepared.processSample(1.0f);
  EXPECT_FALSE(unprepared.advanceSweep(kUnlimited));
  TempoEstimator t = prepared();
  auto x = clicks(120.0, 10.0);
  for (std::size_t i = 0; i < x.size(); i += 1777) x[i] = std::numeric_limits<float>::quiet_NaN();
  x[5000] = std::numeric_limits<float>::infinity();
  x[9000] = 1e30f;
  feed(t, x);
  const TempoEstimate e = sweepToEnd(t);
  EXPECT_TRUE(std::isfinite(e.bpm) && std::isfinite(e.confidence));
  EXPECT_EQ(e.bpm, 120.0);
}

TEST(TempoEstimatorTest, ProcessingAndSweepingAllocateNothing) {
  TempoEstimator t = prepared();
  const auto x = clicks(120.0, 5.0);
  corvane::test::AllocationTrap trap;
  feed(t, x);
  while (!t.advanceSweep(5000)) {
  }
  t.reset();
  EXPECT_EQ(trap.count(), 0u);
}
