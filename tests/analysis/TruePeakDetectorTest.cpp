#include "analysis/TruePeakDetector.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::dsp::TruePeakDetector;

double linearToDb(double v) { return 20.0 * std::log10(v); }

/** libebur128's true peak of a planar signal (maximum over channels), linear. */
double ebur128TruePeak(const std::vector<std::vector<float>>& channels, double rate) {
  const auto count = static_cast<unsigned>(channels.size());
  ebur128_state* st = ebur128_init(count, static_cast<unsigned long>(rate), EBUR128_MODE_TRUE_PEAK);
  const std::size_t frames = channels.front().size();
  std::vector<float> interleaved(frames * count);
  for (std::size_t n = 0; n < frames; ++n)
    for (unsigned c = 0; c < count; ++c) interleaved[n * count + c] = channels[c][n];
  ebur128_add_frames_float(st, interleaved.data(), frames);
  double peak = 0.0;
  for (unsigned c = 0; c < count; ++c) {
    double p = 0.0;
    ebur128_true_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  ebur128_destroy(&st);
  return peak;
}

/** A slow, direct statement of the interpolator: the Blackman-windowed sinc of 25 taps evaluated at
    centre + p/L for every centre whose 12th later sample has arrived (silence before the stream,
    zeros after it when flushed), and the largest magnitude over all of them. */
double referenceTruePeak(const std::vector<float>& x, int factor, std::size_t firstNewest, bool flushed) {
  std::vector<double> padded(24, 0.0);
  padded.insert(padded.end(), x.begin(), x.end());
  if (flushed) padded.resize(padded.size() + 25, 0.0);
  double peak = 0.0;
  for (std::size_t newest = firstNewest + 24; newest < padded.size(); ++newest) {
    for (int p = 0; p < factor; ++p) {
      std::vector<double> taps(25);
      double sum = 0.0;
      for (int j = 0; j < 25; ++j) {
        const double t = (j - 12) + double(p) / factor;
        const double sinc = std::abs(t) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        const double u = t / 13.0;
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * u) + 0.08 * std::cos(2 * std::numbers::pi * u);
        taps[j] = sinc * w;
        sum += taps[j];
      }
      double y = 0.0;
      for (int j = 0; j < 25; ++j) y += taps[j] / (p == 0 ? 1.0 : sum) * padded[newest - j];
      peak = std::max(peak, std::abs(y));
    }
  }
  return peak;
}

struct FactorCase {
  double rate;
  unsigned factor;
};

TEST(TruePeakDetector, OversamplingFactorFollowsTheRate) {
  for (const FactorCase c : {FactorCase{8000, 4},
                             {44100, 4},
                             {48000, 4},
                             {88199, 4},
                             {88200, 2},
                             {96000, 2},
                             {176399, 2},
                             {176400, 1},
                             {192000, 1},
                             {768000, 1}}) {
    TruePeakDetector d;
    ASSERT_TRUE(d.prepare(c.rate, 2)) << c.rate;
    EXPECT_EQ(d.oversamplingFactor(), c.factor) << c.rate;
  }
}

TEST(TruePeakDetector, PrepareRefusesInvalidChannelCountsAndRates) {
  struct Case {
    double rate;
    int channels;
    bool ok;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case c : {Case{48000, 0, false},
                       {48000, 65, false},
                       {48000, -1, false},
                       {7999, 2, false},
                       {768001, 2, false},
                       {nan, 2, false},
                       {inf, 2, false},
                       {8000, 1, true},
                       {768000, 64, true}}) {
    TruePeakDetector d;
    EXPECT_EQ(d.prepare(c.rate, c.channels), c.ok) << c.rate << " Hz, " << c.channels << " channels";
    EXPECT_EQ(d.isPrepared(), c.ok);
    EXPECT_EQ(d.channelCount(), c.ok ? c.channels : 0);
  }
  // A refused prepare leaves a previously prepared detector unprepared: every call does nothing.
  TruePeakDetector d;
  ASSERT_TRUE(d.prepare(48000, 2));
  EXPECT_FALSE(d.prepare(48000, 0));
  const std::vector<float> loud(100, 0.9f);
  d.process(loud);
  d.flush();
  EXPECT_EQ(d.levels().samplePeak, 0.0);
  EXPECT_EQ(d.levels().truePeakDb, -std::numeric_limits<double>::infinity());
}

TEST(TruePeakDetector, PhasesAreIdentityOrUnityGainInterpolators) {
  for (double rate : {48000.0, 96000.0, 192000.0}) {
    TruePeakDetector d;
    ASSERT_TRUE(d.prepare(rate, 1));
    for (int j = 0; j < 25; ++j) EXPECT_EQ(d.tap(0, j), j == 12 ? 1.0 : 0.0);
    for (int p = 1; p < 4; ++p) {
      double sum = 0.0;
      for (int j = 0; j < 25; ++j) sum += d.tap(p, j);
      if (p < static_cast<int>(d.oversamplingFactor()))
        EXPECT_NEAR(sum, 1.0, 1e-12);
      else
        EXPECT_EQ(sum, 0.0);
    }
  }
}

// The standard's test signal: a quarter-rate sine whose samples fall 45 degrees off its crests.
TEST(TruePeakDetector, QuarterRateSineAt45DegreesAgreesWithLibebur128) {
  for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
    const auto x = corvane::test::sine(rate / 4.0, rate, static_cast<std::size_t>(rate), 1.0, std::numbers::pi / 4);
    TruePeakDetector d;
    ASSERT_TRUE(d.prepare(rate, 2));
    const float* channels[] = {x.data(), x.data()};
    d.process(channels, 2, static_cast<int>(x.size()));
    d.flush();
    const auto levels = d.levels();
    EXPECT_NEAR(levels.samplePeak, std::sqrt(0.5), 1e-6) << rate;
    if (rate < 176400.0) {
      // Both read the overshoot of the abrupt start and end (about +0.1 dB) as well.
      const double reference = ebur128TruePeak({x, x}, rate);
      EXPECT_NEAR(levels.truePeakDb, linearToDb(reference), 0.15) << rate;
      // Away from the ends the crest is exactly 1.0.
      TruePeakDetector steady;
      ASSERT_TRUE(steady.prepare(rate, 1));
      steady.process(std::span<const float>(x.data(), 1000));
      steady.resetLevels();
      steady.process(std::span<const float>(x.data() + 1000, x.size() - 2000));
      EXPECT_NEAR(steady.levels().truePeakDb, 0.0, 0.01) << rate;
    } else {
      EXPECT_EQ(levels.truePeak, levels.samplePeak) << "no oversampling at " << rate;
    }
    EXPECT_NEAR(levels.truePeakDb, linearToDb(levels.truePeak), 1e-12);
  }
}

// Against the direct statement above over noise, several rates, channel counts and block sizes:
// catches a wrong ring walk, a wrong tap order and channels bleeding into each other.
TEST(TruePeakDetector, MatchesDirectInterpolationOverNoise) {
  for (double rate : {44100.0, 96000.0, 192000.0}) {
    for (int channels : {1, 3}) {
      std::vector<std::vector<float>> x;
      for (int c = 0; c < channels; ++c)
        x.push_back(corvane::test::whiteNoise(997, 0.3 + 0.2 * c, static_cast<std::uint32_t>(7 + c)));
      TruePeakDetector d;
      ASSERT_TRUE(d.prepare(rate, channels));
      std::vector<const float*> ptrs;
      for (std::size_t start = 0, block = 1; start < 997; start += block, block = block * 3 + 1) {
        const int len = static_cast<int>(std::min<std::size_t>(block, 997 - start));
        ptrs.clear();
        for (auto& ch : x) ptrs.push_back(ch.data() + start);
        d.process(ptrs.data(), channels, len);
      }
      const int factor = static_cast<int>(d.oversamplingFactor());
      double expectedUnflushed = 0.0, expectedFlushed = 0.0, samplePeak = 0.0;
      for (auto& ch : x) {
        expectedUnflushed = std::max(expectedUnflushed, referenceTruePeak(ch, factor, 0, false));
        expectedFlushed = std::max(expectedFlushed, referenceTruePeak(ch, factor, 0, true));
        for (float v : ch) samplePeak = std::max(samplePeak, double(std::abs(v)));
      }
      EXPECT_NEAR(d.levels().truePeak, std::max(expectedUnflushed, samplePeak), 1e-12);
      EXPECT_EQ(d.levels().samplePeak, samplePeak);
      d.flush();
      EXPECT_NEAR(d.levels().truePeak, std::max(expectedFlushed, samplePeak), 1e-12);
      EXPECT_EQ(d.levels().samplePeak, samplePeak) << "flushed zeros leave the sample peak alone";
    }
  }
}

// Regression: with interpolation held back until 24 samples had arrived, the first 12 samples of
// every stream were never evaluated between samples, so a short stream read only its sample peak.
TEST(TruePeakDetector, ShortStreamReadsItsTruePeakOnlyAfterFlush) {
  const auto x = corvane::test::sine(12000.0, 48000.0, 10, 1.0, std::numbers::pi / 4);
  TruePeakDetector d;
  ASSERT_TRUE(d.prepare(48000.0, 1));
  d.process(x);
  auto levels = d.levels();
  EXPECT_NEAR(levels.samplePeak, std::sqrt(0.5), 1e-6);
  EXPECT_EQ(levels.truePeak, levels.samplePeak) << "raised to the sample peak, never below it";
  d.flush();
  levels = d.levels();
  EXPECT_NEAR(levels.truePeak, referenceTruePeak(x, 4, 0, true), 1e-12);
  EXPECT_GT(levels.truePeak, 0.95);
}

TEST(TruePeakDetector, ResetLevelsKeepsInterpolationContinuous) {
  // A loud period then a quiet one: after resetLevels the next outputs still interpolate over the
  // loud history (the reading lags by 12 samples), exactly as the direct statement says.
  auto x = corvane::test::sine(3000.0, 48000.0, 400, 0.9, 0.3);
  for (std::size_t n = 200; n < 400; ++n) x[n] *= 0.1f;
  TruePeakDetector d;
  ASSERT_TRUE(d.prepare(48000.0, 1));
  d.process(std::span<const float>(x.data(), 200));
  d.resetLevels();
  EXPECT_EQ(d.levels().samplePeak, 0.0);
  EXPECT_EQ(d.levels().truePeak, 0.0);
  d.process(std::span<const float>(x.data() + 200, 200));
  double quietPeak = 0.0;
  for (std::size_t n = 200; n < 400; ++n) quietPeak = std::max(quietPeak, double(std::abs(x[n])));
  EXPECT_EQ(d.levels().samplePeak, quietPeak);
  EXPECT_NEAR(d.levels().truePeak, referenceTruePeak(x, 4, 200, false), 1e-12);
  EXPECT_GT(d.levels().truePeak, 0.5) << "the loud tail is still in the history";

  d.reset();
  EXPECT_EQ(d.levels().truePeak, 0.0);
  const std::vector<float> quiet(x.begin() + 200, x.begin() + 240);
  d.process(quiet);
  EXPECT_NEAR(d.levels().truePeak, std::max(referenceTruePeak(quiet, 4, 0, false), d.levels().samplePeak), 1e-12)
      << "reset empties the history too";
}

TEST(TruePeakDetector, NullChannelsExtraChannelsAndNonFiniteInput) {
  TruePeakDetector d;
  ASSERT_TRUE(d.prepare(48000.0, 2));
  std::vector<float> a(64, 0.25f), b(64, 0.5f), c(64, 0.99f);
  a[10] = std::numeric_limits<float>::quiet_NaN();
  a[11] = std::numeric_limits<float>::infinity();
  const float* channels[] = {a.data(), nullptr, c.data()};
  d.process(channels, 3, 64);  // the third channel is beyond the prepared two
  EXPECT_EQ(d.nonFiniteCount(), 2u);
  EXPECT_EQ(d.levels().samplePeak, 0.25);
  const float* second[] = {nullptr, b.data()};
  d.process(second, 2, 64);
  EXPECT_EQ(d.levels().samplePeak, 0.5);
  d.processChannel(c, 2);   // out of range: ignored
  d.processChannel(c, -1);  // likewise
  d.process(channels, 0, 64);
  d.process(nullptr, 2, 64);
  EXPECT_EQ(d.levels().samplePeak, 0.5);
}

TEST(TruePeakDetector, MeasuringAllocatesNothing) {
  TruePeakDetector d;
  ASSERT_TRUE(d.prepare(44100.0, 2));
  const auto x = corvane::test::whiteNoise(4096, 0.5, 3);
  const float* channels[] = {x.data(), x.data()};
  corvane::test::AllocationTrap trap;
  d.process(channels, 2, 4096);
  d.processChannel(x, 1);
  d.resetLevels();
  d.flush();
  (void)d.levels();
  d.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
