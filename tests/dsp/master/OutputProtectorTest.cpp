/*
 * Exercises a look-ahead peak limiter through its public calls: a test may apply settings,
 * prepares the object for a sample rate, then lets it overwrite buffers in place. Output sample n
 * carries input n minus lookaheadSamples(), so comparisons with the input shift by that amount and
 * keep a copy where the input is needed again. loudSignal builds material about 12 dB over full
 * scale, and runBlocks feeds it through the mono, linked or latency-only calls in uneven pieces,
 * so state must carry across block edges. The readouts are then checked against reductions worked
 * out by hand.
 */
#include "dsp/master/OutputProtector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "dsp/DspConventions.h"
#include "tests/dsp/master/Ebur128Reference.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

// About 0.8913. Tests that leave the settings at their defaults expect this ceiling.
const double kCeilingMinus1 = std::pow(10.0, -1.0 / 20.0);

struct SizeCase {
  double rate;
  int lookahead;
  int hold;
};

TEST(OutputProtector, LookaheadAndHoldFollowTheRate) {
  // ceil(1.5 ms · rate), at least 4; hold = look-ahead - 12 from 13 on, else 0.
  const SizeCase cases[] = {{8000.0, 12, 0}, {44100.0, 67, 55}, {48000.0, 72, 60}, {96000.0, 144, 132},
                            {1000.0, 12, 0}, {NAN, 72, 60},     {1e9, 1152, 1140}};
  // 44100 Hz gives 66.15, rounded up to 67, and a hold of 55. The last three rows pin the rate
  // handling: 1000 Hz yields the same 12 samples as 8000 Hz, NAN yields the 48 kHz figures, and
  // 1e9 stops at 1152, which is 1.5 ms at 768 kHz.
  for (const auto& c : cases) {
    OutputProtector p;
    p.prepare(c.rate);
    EXPECT_EQ(p.lookaheadSamples(), c.lookahead) << c.rate;
    EXPECT_EQ(p.holdSamples(), c.hold) << c.rate;
  }
  // Before prepare the object already reports the 48 kHz figures.
  OutputProtector fresh;
  EXPECT_EQ(fresh.lookaheadSamples(), 72);
  EXPECT_EQ(fresh.holdSamples(), 60);
}

// The rows fit half, one and 2.1 times the release, each bounded to 55..250 ms: 60 gives 30 raised
// to 55, then 60, then 126, while 120 gives 60, 120 and 252 cut to 250.
TEST(OutputProtector, ReleaseTimesFollowTheSetting) {
  struct Case {
    double release, fast, medium, slow;
  };
  const Case cases[] = {{120.0, 60.0, 120.0, 250.0},
                        {20.0, 55.0, 55.0, 55.0},
                        {500.0, 250.0, 250.0, 250.0},
                        {60.0, 55.0, 60.0, 126.0},
                        {5.0, 55.0, 55.0, 55.0}};
  for (const auto& c : cases) {
    const auto t = OutputProtector::releaseTimes(c.release);
    EXPECT_DOUBLE_EQ(t.fastMs, c.fast) << c.release;
    EXPECT_DOUBLE_EQ(t.mediumMs, c.medium) << c.release;
    EXPECT_DOUBLE_EQ(t.slowMs, c.slow) << c.release;
  }
}

// Exact equality at the same index means no delay and no limiting, although the look-ahead figure
// is already non-zero.
TEST(OutputProtector, UnpreparedPassesTheSignalUntouched) {
  OutputProtector p;
  auto x = test::whiteNoise(256, 4.0, 3);
  const auto original = x;
  p.process(x);
  EXPECT_EQ(x, original);
}

// Runs the protector over planar audio in uneven blocks.
void runBlocks(OutputProtector& p, std::vector<float>& left, std::vector<float>* right, bool latencyOnly) {
  // The modulo below must match the number of entries here.
  const std::size_t sizes[] = {1, 7, 64, 480, 513};
  std::size_t start = 0, k = 0;
  while (start < left.size()) {
    // The last block is trimmed to what remains. Only the left length bounds the loop, so the
    // right buffer must be at least as long.
    const std::size_t n = std::min(sizes[k++ % 5], left.size() - start);
    std::span<float> l(left.data() + start, n);
    if (right != nullptr) {
      std::span<float> r(right->data() + start, n);
      latencyOnly ? p.processLinkedLatencyOnly(l, r) : p.processLinked(l, r);
    } else {
      latencyOnly ? p.processLatencyOnly(l) : p.process(l);
    }
    start += n;
  }
}

// Parameters are the sample rate, linked stereo or mono, and latency-only or normal processing.
class ProtectorDelay : public ::testing::TestWithParam<std::tuple<double, bool, bool>> {};

// The bypass path and the disabled protector are pure delays: the host's latency figure stays true.
TEST_P(ProtectorDelay, IsABitExactDelayOfTheLookahead) {
  const auto [rate, linked, latencyOnly] = GetParam();
  OutputProtector p;
  OutputProtectorSettings s;
  s.enabled = latencyOnly;  // latency-only passes ignore the enable; the disabled limiter must too
  // Set before prepare, so the disabled state holds from the first sample. Switching off while
  // running fades instead, which would break the exact comparison below.
  p.setSettings(s);
  p.prepare(rate);
  const auto inL = test::whiteNoise(5000, 12.0, 11);  // far over the ceiling, inside ±16
  const auto inR = test::whiteNoise(5000, 12.0, 12);
  auto l = inL, r = inR;
  runBlocks(p, l, linked ? &r : nullptr, latencyOnly);
  const auto delay = static_cast<std::size_t>(p.lookaheadSamples());
  for (std::size_t n = 0; n < l.size(); ++n) {
    const float expectL = n < delay ? 0.0f : inL[n - delay];
    ASSERT_EQ(l[n], expectL) << n;
    if (linked) {
      ASSERT_EQ(r[n], n < delay ? 0.0f : inR[n - delay]) << n;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, ProtectorDelay,
                         ::testing::Combine(::testing::Values(8000.0, 44100.0, 48000.0, 96000.0), ::testing::Bool(),
                                            ::testing::Bool()));

// Signals driven 12 dB over full scale.
std::vector<float> loudSignal(const std::string& kind, double rate, std::size_t frames, std::uint32_t seed) {
  if (kind == "noise") return test::whiteNoise(frames, 4.0, seed);
  // At 48 kHz this has four samples per cycle, so the phase decides how far the samples miss the
  // crest. The seed shifts it, giving left and right different phases.
  if (kind == "sine12k") return test::sine(12000.0, rate, frames, 4.0, 0.3 * seed);
  if (kind == "bursts") {
    auto x = test::whiteNoise(frames, 4.0, seed);
    // At 48 kHz this is 2400 samples: one loud stretch, then two at 40 dB less, so limiting has to
    // start afresh from a recovering gain.
    const auto period = static_cast<std::size_t>(0.05 * rate);
    for (std::size_t n = 0; n < frames; ++n)
      if ((n / period) % 3 != 0) x[n] *= 0.01f;  // 50 ms bursts between quiet stretches
    return x;
  }
  // Band-limited noise: white noise through eight low-pass poles at 0.3 · rate, scaled to peak 4.
  auto x = test::whiteNoise(frames, 1.0, seed);
  // Any other kind string lands here. The four sections share coefficients but each keeps its own
  // filter state.
  Biquad sections[4];
  for (auto& b : sections) b.c = cookbook::lowPass(0.3 * rate, 0.7071, rate);
  double peak = 0.0;
  std::vector<double> y(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    double v = x[n];
    for (auto& b : sections) v = b.process(v);
    y[n] = v;
    peak = std::max(peak, std::abs(v));
  }
  // Scaling needs a second pass because the peak is known only after the whole signal is filtered.
  for (std::size_t n = 0; n < frames; ++n) x[n] = static_cast<float>(4.0 * y[n] / peak);
  return x;
}

class ProtectorCeiling : public ::testing::TestWithParam<std::tuple<double, std::string, bool>> {};

TEST_P(ProtectorCeiling, NoOutputSampleExceedsTheCeiling) {
  const auto [rate, kind, linked] = GetParam();
  OutputProtector p;
  p.prepare(rate);
  auto l = loudSignal(kind, rate, static_cast<std::size_t>(rate), 21);
  auto r = loudSignal(kind, rate, static_cast<std::size_t>(rate), 22);
  {
    // The scope confines the count to processing; the signals are allocated before it.
    test::AllocationTrap trap;
    runBlocks(p, l, linked ? &r : nullptr, false);
    EXPECT_EQ(trap.count(), 0u);
  }
  for (std::size_t n = 0; n < l.size(); ++n) {
    ASSERT_LE(std::abs(double(l[n])), kCeilingMinus1) << n;
    if (linked) {
      ASSERT_LE(std::abs(double(r[n])), kCeilingMinus1) << n;
    }
  }
  // Bringing a peak of 4 down to -1 dB takes about 13 dB. Without this check, silent output would
  // pass too.
  EXPECT_GT(p.maxReductionDb(), 10.0f);
}

INSTANTIATE_TEST_SUITE_P(Signals, ProtectorCeiling,
                         ::testing::Combine(::testing::Values(44100.0, 48000.0, 96000.0),
                                            ::testing::Values("noise", "sine12k", "bursts", "bandlimited"),
                                            ::testing::Bool()));

TEST(OutputProtector, TruePeakOfBandLimitedMaterialStaysWithinATenthOfTheCeiling) {
  // libebur128 measures the output's true peak independently (4x oversampled at 48 kHz).
  for (const std::string kind : {"sine12k", "bandlimited"}) {
    OutputProtector p;
    p.prepare(48000.0);
    auto l = loudSignal(kind, 48000.0, 96000, 31);
    auto r = loudSignal(kind, 48000.0, 96000, 32);
    runBlocks(p, l, &r, false);
    const auto figures = test::measureEbur128({l, r}, 48000.0);
    EXPECT_LE(figures.truePeakDb, -1.0 + 0.1) << kind;
    RecordProperty(kind + "_true_peak_dbtp", std::to_string(figures.truePeakDb));
  }
  // Full-band noise is reported, not bounded here: its clamped samples may overshoot between them.
  OutputProtector p;
  p.prepare(48000.0);
  auto l = loudSignal("noise", 48000.0, 96000, 33);
  auto r = loudSignal("noise", 48000.0, 96000, 34);
  runBlocks(p, l, &r, false);
  RecordProperty("fullband_noise_true_peak_dbtp", std::to_string(test::measureEbur128({l, r}, 48000.0).truePeakDb));
}

TEST(OutputProtector, IsolatedPeakIsAnticipatedHeldAndReleased) {
  // A quiet DC level shows the gain on every output sample; one peak enters at `at`.
  const double rate = 48000.0;
  OutputProtector p;
  p.prepare(rate);
  const int lookahead = p.lookaheadSamples(), hold = p.holdSamples();
  const std::size_t at = 2000;
  std::vector<float> x(at + 20000, 0.1f);
  x[at] = 2.0f;
  p.process(x);
  // Valid only where the output carries the 0.1 level, so not at the peak's own output sample.
  auto gainAt = [&](std::size_t n) { return double(x[n]) / double(0.1f); };
  // Output n carries input n - lookahead; the gain found for input `at` applies from output `at` on.
  EXPECT_EQ(x[at - 1], 0.1f);
  // About 0.4395: the gain aims 0.12 dB under the ceiling, at 0.879.
  const double expected = 0.9862794856312105 * kCeilingMinus1 / 2.0;  // the peak sample itself
  EXPECT_NEAR(gainAt(at), expected, 1e-6);
  for (std::size_t n = at; n <= at + static_cast<std::size_t>(hold); ++n) ASSERT_NEAR(gainAt(n), expected, 1e-6) << n;
  EXPECT_GT(gainAt(at + static_cast<std::size_t>(hold) + 1), expected + 1e-9);
  // The hold ends at output 2060, but the peak leaves at 2072, so recovery has already begun and
  // must still keep it under 0.8913.
  EXPECT_LE(std::abs(double(x[at + static_cast<std::size_t>(lookahead)])), kCeilingMinus1);
  // The recovery's time constant lies between 55 and 250 ms.
  const std::size_t start = at + static_cast<std::size_t>(hold) + 1;
  const std::size_t later = start + static_cast<std::size_t>(0.1 * rate);
  // An exponential recovery shrinks the distance to unity by exp(-100/τ) in 100 ms: about 0.67 for
  // 250 ms and 0.16 for 55 ms.
  const double gapRatio = (1.0 - gainAt(later)) / (1.0 - gainAt(start));
  EXPECT_LT(gapRatio, std::exp(-100.0 / 250.0) + 0.01);
  EXPECT_GT(gapRatio, std::exp(-100.0 / 55.0) - 0.01);
}

TEST(OutputProtector, ReadoutsReportTheReduction) {
  OutputProtector p;
  p.prepare(48000.0);
  auto x = test::sine(100.0, 48000.0, 48000, 4.0);
  p.process(x);
  // A 100 Hz sine's true peak is its amplitude: 4 held 0.12 dB under 10^(-1/20).
  const double expected = 20.0 * std::log10(4.0 / (0.9862794856312105 * kCeilingMinus1));
  EXPECT_NEAR(p.maxReductionDb(), expected, 0.02);
  // Crests come every 5 ms, far quicker than the shortest release of 55 ms, so the reduction stays
  // deep between them.
  EXPECT_GT(p.samplesOver3Db(), 40000u);
  EXPECT_GT(p.meanReductionDb(), 3.0f);
  EXPECT_GT(p.currentReductionDb(), 3.0f);
  p.reset();
  EXPECT_EQ(p.maxReductionDb(), 0.0f);
  EXPECT_EQ(p.samplesOver1Db(), 0u);
}

TEST(OutputProtector, DisablingFadesOutOverAFewMilliseconds) {
  OutputProtector p;
  p.prepare(48000.0);
  auto warm = test::sine(100.0, 48000.0, 4800, 4.0);
  p.process(warm);
  OutputProtectorSettings off;
  off.enabled = false;
  p.setSettings(off);
  // The phase argument continues the warm-up sine after its 0.1 s, so the input has no jump at the
  // switch.
  auto x = test::sine(100.0, 48000.0, 48000, 4.0, 2.0 * std::numbers::pi * 100.0 * 0.1);
  const auto in = x;
  p.process(x);
  // 3 ms fade: after 60 ms (20 time constants) the output is the delayed input.
  const auto delay = static_cast<std::size_t>(p.lookaheadSamples());
  for (std::size_t n = 2880; n < x.size(); ++n) ASSERT_NEAR(x[n], in[n - delay], 1e-6) << n;
  EXPECT_GT(std::abs(double(x[100])), 0.0);
}

TEST(OutputProtector, ALoweredCeilingHoldsFromTheNextSampleOn) {
  // Moderate material that was legal under -0.1 dBTP; the ceiling drops to -3 between blocks.
  OutputProtector p;
  p.setSettings({true, -0.1, 120.0});
  p.prepare(48000.0);
  auto x = test::whiteNoise(48000, 0.95, 41);
  p.process(std::span<float>(x.data(), 24000));
  // The look-ahead still holds 72 samples accepted under the old ceiling of about 0.989. They come
  // out first in the next block and must already obey 0.708.
  p.setSettings({true, -3.0, 120.0});
  p.process(std::span<float>(x.data() + 24000, 24000));
  const double lowered = std::pow(10.0, -3.0 / 20.0);
  for (std::size_t n = 24000; n < x.size(); ++n) ASSERT_LE(std::abs(double(x[n])), lowered) << n;
  // Raised again, the ceiling glides up over 50 ms rather than jumping.
  p.setSettings({true, -0.1, 120.0});
  auto y = test::whiteNoise(4800, 1.5, 42);
  p.process(y);
  // This sample is still the delayed tail of x, which may reach 0.95, so a ceiling that jumped
  // straight up could let it through.
  EXPECT_LE(std::abs(double(y[0])), lowered * 1.01);
}

TEST(OutputProtector, NonFiniteInputCountsAsSilence) {
  OutputProtector p;
  p.prepare(48000.0);
  std::vector<float> x(1000, 0.5f);
  x[10] = NAN;
  x[20] = INFINITY;
  x[30] = -INFINITY;
  p.process(x);
  const auto d = static_cast<std::size_t>(p.lookaheadSamples());
  EXPECT_EQ(x[10 + d], 0.0f);
  EXPECT_EQ(x[20 + d], 0.0f);
  EXPECT_EQ(x[30 + d], 0.0f);
  // Also shows that a bad sample does not linger in the gain and spoil what follows.
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
}  // namespace corvane::dsp
