/*
 * Feeds noise and tones through freshly prepared imagers and judges the stereo result by
 * correlation, single-frequency amplitude or exact comparison. Each test starts from neutral
 * settings and switches on just the parts it examines. Processing overwrites the buffers, so tests
 * that compare with the input copy it first. The detector acts late and its corrections glide in,
 * so its tests measure one window before it can have acted and another after the glide has
 * settled.
 */
#include "dsp/master/SpatialImager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

std::unique_ptr<SpatialImager> makeImager(const SpatialImagerSettings& s, double rate = kRate) {
  auto imager = std::make_unique<SpatialImager>();
  imager->setSettings(s);
  imager->prepare(rate, 512);
  return imager;
}

// Processes both channels in place. The last call is shorter when the length is no multiple of the
// block: 48000 samples in blocks of 37 end with a call of 11. The right channel must be at least
// as long as the left, and a block of 0 would loop forever.
void runBlocks(SpatialImager& imager, std::vector<float>& l, std::vector<float>& r, std::size_t block = 512) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    imager.processLinked({l.data() + i, n}, {r.data() + i, n});
  }
}

// A pan depth of 3 dB is the neutral one because the mid gain is 10^((3 - panDepth)/20): 3 gives
// exactly 1, while 12 would give about 0.35.
SpatialImagerSettings neutral() {
  SpatialImagerSettings s;
  s.enable = true;
  s.widthPct = 100.0;
  s.depthPct = 0.0;
  s.autoPct = 0.0;
  s.detect = false;
  s.panDepthDb = 3.0;
  return s;
}

// Normalised correlation at zero lag over [from, to), without removing the mean: 1 is the same
// shape at any positive gain, -1 is anti-phase. A silent channel gives 0/0, a NaN, which fails the
// comparisons made with it.
double correlation(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = from; i < to; ++i) {
    ab += double(a[i]) * b[i];
    aa += double(a[i]) * a[i];
    bb += double(b[i]) * b[i];
  }
  return ab / std::sqrt(aa * bb);
}

/** Amplitude of the component at `hz` over [from, end), by a single-bin DFT. */
double amplitudeAt(const std::vector<double>& x, double hz, double rate, std::size_t from) {
  std::complex<double> sum = 0.0;
  for (std::size_t i = from; i < x.size(); ++i)
    sum += x[i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * double(i) / rate);
  // A real sine splits its amplitude evenly between +hz and -hz and the sum catches one half,
  // hence the factor 2.
  return 2.0 * std::abs(sum) / double(x.size() - from);
}

class ImagerIdentity : public ::testing::TestWithParam<double> {};

// Width 1, no depth, no automatic weighting, no detection and a 3 dB pan depth change nothing; a
// non-finite width counts as 100 %.
TEST_P(ImagerIdentity, NeutralSettingsPassTheInput) {
  auto s = neutral();
  s.widthPct = GetParam();
  auto imager = makeImager(s);
  std::vector<float> l = test::whiteNoise(96000, 0.4, 1), r = test::whiteNoise(96000, 0.4, 2);
  const auto inL = l, inR = r;
  runBlocks(*imager, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], inL[i], 1e-6) << i;
    ASSERT_NEAR(r[i], inR[i], 1e-6) << i;
  }
  EXPECT_FLOAT_EQ(imager->widthMeterPct(), 100.0f);
}

INSTANTIATE_TEST_SUITE_P(Widths, ImagerIdentity, ::testing::Values(100.0, std::numeric_limits<double>::quiet_NaN()));

// The side is split at 180 Hz by a one-pole low-pass a/(1 - (1 - a)z⁻¹), a = 1 - exp(-2π·180/rate);
// width w scales the part above, so the side gain at f is |1 + (w - 1)(1 - H_lp(f))|.
class ImagerWidthRates : public ::testing::TestWithParam<double> {};

TEST_P(ImagerWidthRates, WidthTwoDoublesTheSideAbove180HzOnly) {
  const double rate = GetParam();
  auto s = neutral();
  s.widthPct = 200.0;
  auto imager = makeImager(s, rate);
  const std::size_t frames = static_cast<std::size_t>(3 * rate);
  // The mid is ten times each side tone so that the side guard stays out of the measurement. With
  // the high tone doubled the side power is about (0.08² + 0.04²)/2 = 0.004 against 0.4²/2 = 0.08
  // for the mid, far below the share of about 0.9 at which the guard starts to pull the side back.
  const auto mid = test::sine(1000.0, rate, frames, 0.4);
  const auto sideHigh = test::sine(5000.0, rate, frames, 0.04);
  const auto sideLow = test::sine(30.0, rate, frames, 0.04);
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = mid[i] + sideHigh[i] + sideLow[i];
    r[i] = mid[i] - sideHigh[i] - sideLow[i];
  }
  runBlocks(*imager, l, r);
  std::vector<double> side(frames);
  for (std::size_t i = 0; i < frames; ++i) side[i] = (double(l[i]) - r[i]) * 0.5;

  const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * 180.0 / rate);
  // The low-pass output is complex, so its phase counts in the sum. At 30 Hz, 1 - H is about 0.03
  // + 0.16j, which makes the gain about 1.04, or 0.34 dB.
  auto expectedGain = [&](double hz) {
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / rate);
    const std::complex<double> lp = a / (1.0 - (1.0 - a) * z1);
    return std::abs(1.0 + (2.0 - 1.0) * (1.0 - lp));
  };
  // Measures the last second, after two seconds of settling. One second holds whole cycles of 30,
  // 1000 and 5000 Hz, so the other tones do not leak into the bin being read.
  const std::size_t from = frames - static_cast<std::size_t>(rate);
  const double highDb = 20.0 * std::log10(amplitudeAt(side, 5000.0, rate, from) / 0.04);
  const double lowDb = 20.0 * std::log10(amplitudeAt(side, 30.0, rate, from) / 0.04);
  EXPECT_NEAR(highDb, 6.02, 0.1);
  EXPECT_NEAR(highDb, 20.0 * std::log10(expectedGain(5000.0)), 0.02);
  EXPECT_NEAR(lowDb, 20.0 * std::log10(expectedGain(30.0)), 0.02);
  EXPECT_LT(lowDb, 0.5);  // a one-pole split lets a little of 30 Hz through the widened part
  EXPECT_FLOAT_EQ(imager->widthMeterPct(), 200.0f);
}

INSTANTIATE_TEST_SUITE_P(Rates, ImagerWidthRates, ::testing::Values(44100.0, 48000.0, 96000.0));

class ImagerAlignment : public ::testing::TestWithParam<double> {};

// R is L delayed by 8 samples (at 48 kHz; 16 at 96 kHz, both below the 0.35 ms limit): the detector
// confirms the lag over twelve analyses (~160 ms), then the left delay glides in with 0.2 s.
TEST_P(ImagerAlignment, DelayedRightChannelIsAlignedAfterAboutOneAndAHalfSeconds) {
  const double rate = GetParam();
  // Both lags last 1/6 ms. The detector's buffers keep every fourth sample, so the lags fall on
  // whole steps there: 2 at 48 kHz and 4 at 96 kHz.
  const std::size_t lag = rate > 50000.0 ? 16 : 8;
  auto s = neutral();
  s.detect = true;
  auto imager = makeImager(s, rate);
  const std::size_t frames = static_cast<std::size_t>(1.8 * rate);
  std::vector<float> l = test::whiteNoise(frames + lag, 0.3, 3), r(frames);
  for (std::size_t i = 0; i < frames; ++i) r[i] = l[i];
  l.erase(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(lag));  // now r[n] = l[n - lag]
  const auto inL = l;
  runBlocks(*imager, l, r);
  auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
  EXPECT_LT(std::abs(correlation(l, r, at(0.02), at(0.12))), 0.3);  // not aligned before the target
  // By 1.5 s the glide has run for about 1.34 s, or 6.7 time constants, which leaves roughly 0.1 %
  // of the 8 samples still to go.
  EXPECT_GT(correlation(l, r, at(1.5), frames), 0.99);
  // Aligned by holding the left back, not by advancing the right.
  std::vector<float> shifted(inL.begin(), inL.end() - static_cast<std::ptrdiff_t>(lag));
  // Pairs output sample n + lag with input sample n. Had the right channel been advanced instead,
  // the left would still match its input at shift 0 and white noise would show almost no
  // correlation here.
  std::vector<float> outTail(l.begin() + static_cast<std::ptrdiff_t>(lag), l.end());
  EXPECT_GT(correlation(outTail, shifted, at(1.5), shifted.size()), 0.99);
}

INSTANTIATE_TEST_SUITE_P(Rates, ImagerAlignment, ::testing::Values(48000.0, 96000.0));

// A lag beyond 0.35 ms (24 samples at 48 kHz, the detector reads 6 decimated steps) is followed only
// up to the limit: the left channel ends up delayed by 16.8 samples, not 24.
TEST(SpatialImager, AlignmentDelayNeverExceedsTheLimit) {
  auto s = neutral();
  s.detect = true;
  auto imager = makeImager(s);
  const std::size_t lag = 24, frames = static_cast<std::size_t>(2.0 * kRate);
  std::vector<float> l = test::whiteNoise(frames + lag, 0.3, 19), r(frames);
  for (std::size_t i = 0; i < frames; ++i) r[i] = l[i];
  l.erase(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(lag));
  const auto inL = l;
  runBlocks(*imager, l, r);
  auto delayedCorrelation = [&](std::size_t shift) {
    const std::vector<float> out(l.begin() + static_cast<std::ptrdiff_t>(shift), l.end());
    const std::vector<float> in(inL.begin(), inL.end() - static_cast<std::ptrdiff_t>(shift));
    return correlation(out, in, static_cast<std::size_t>(1.5 * kRate), in.size());
  };
  // Reading 16.8 samples back mixes 0.2 of the 16th and 0.8 of the 17th. For white noise that
  // correlates with the 17th by 0.8/√(0.2² + 0.8²), about 0.97, and with the 24th by almost
  // nothing.
  EXPECT_GT(delayedCorrelation(17), 0.85);  // 16.8 samples: mostly the 17-sample neighbour
  EXPECT_GT(delayedCorrelation(17), delayedCorrelation(24) + 0.5);
}

// R = -L: after fifteen analyses of strong anti-correlation (~200 ms) the right channel is flipped.
TEST(SpatialImager, AntiPhaseRightChannelComesBackInPhase) {
  auto s = neutral();
  s.detect = true;
  auto imager = makeImager(s);
  const std::size_t frames = static_cast<std::size_t>(1.0 * kRate);
  std::vector<float> l = test::whiteNoise(frames, 0.3, 4), r(frames);
  for (std::size_t i = 0; i < frames; ++i) r[i] = -l[i];
  const auto inL = l;
  runBlocks(*imager, l, r);
  EXPECT_LT(correlation(l, r, 0, static_cast<std::size_t>(0.15 * kRate)), -0.9);
  EXPECT_GT(correlation(l, r, static_cast<std::size_t>(0.7 * kRate), frames), 0.999);
  // Correlating the outputs with each other cannot tell which channel was turned; this shows that
  // the left kept its polarity, so it was the right.
  EXPECT_GT(correlation(l, inL, static_cast<std::size_t>(0.7 * kRate), frames), 0.999);
}

TEST(SpatialImager, DisabledPassesUntouchedAndFadesOutToUntouched) {
  auto s = neutral();
  s.enable = false;
  auto imager = makeImager(s);
  std::vector<float> l = test::whiteNoise(4096, 0.3, 5), r = test::whiteNoise(4096, 0.3, 6);
  // The NaN must come out again: a disabled imager that has finished fading returns before it
  // reads a sample, whereas a running one would replace it. The left is not compared as a whole
  // because NaN never equals itself.
  l[10] = std::numeric_limits<float>::quiet_NaN();
  const auto inR = r;
  runBlocks(*imager, l, r);
  EXPECT_TRUE(std::isnan(l[10]));
  EXPECT_EQ(r, inR);

  s.enable = true;
  s.widthPct = 180.0;
  imager->setSettings(s);
  std::vector<float> a = test::whiteNoise(24000, 0.3, 7), b = test::whiteNoise(24000, 0.3, 8);
  runBlocks(*imager, a, b);
  s.enable = false;
  imager->setSettings(s);
  std::vector<float> c = test::whiteNoise(1024, 0.3, 9), d = test::whiteNoise(1024, 0.3, 10);
  runBlocks(*imager, c, d, 1024);  // fades out within 5 ms (240 samples) and clears itself
  // After the fade has ended in a reset, these blocks must take the early return, which also sets
  // the meters to 100 and 0. Equality is therefore exact, with no tolerance.
  std::vector<float> e = test::whiteNoise(1024, 0.3, 11), f = test::whiteNoise(1024, 0.3, 12);
  const auto inE = e, inF = f;
  runBlocks(*imager, e, f);
  EXPECT_EQ(e, inE);
  EXPECT_EQ(f, inF);
  EXPECT_FLOAT_EQ(imager->widthMeterPct(), 100.0f);
  EXPECT_FLOAT_EQ(imager->depthMeterPct(), 0.0f);
}

TEST(SpatialImager, DepthAndAutoKeepTheOutputFiniteAndBounded) {
  auto s = neutral();
  s.widthPct = 200.0;
  s.depthPct = 100.0;
  s.autoPct = 100.0;
  s.panDepthDb = 12.0;
  auto imager = makeImager(s);
  std::vector<float> l = test::whiteNoise(48000, 4.0, 13), r = test::whiteNoise(48000, 4.0, 14);
  // An infinity that entered the recursive filters or power averages would stay there, so checking
  // every later sample shows that it was replaced on the way in.
  l[7] = std::numeric_limits<float>::infinity();
  runBlocks(*imager, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_TRUE(std::isfinite(l[i]) && std::abs(l[i]) <= 16.0f) << i;
    ASSERT_TRUE(std::isfinite(r[i]) && std::abs(r[i]) <= 16.0f) << i;
  }
  EXPECT_GT(imager->depthMeterPct(), 0.0f);
}

TEST(SpatialImager, OutputDoesNotDependOnBlockSize) {
  auto s = neutral();
  s.widthPct = 160.0;
  s.depthPct = 40.0;
  s.autoPct = 60.0;
  s.detect = true;
  const std::vector<float> inL = test::whiteNoise(48000, 0.3, 17), inR = test::whiteNoise(48000, 0.3, 18);
  std::vector<float> refL = inL, refR = inR;
  // The reference runs in calls longer than the 512 given to prepare. Every run gets a new imager,
  // so no state carries over, and 1 and 37 make calls end at many different points between
  // analyses.
  runBlocks(*makeImager(s), refL, refR, 4096);
  for (std::size_t block : {1u, 37u, 1000u}) {
    std::vector<float> l = inL, r = inR;
    runBlocks(*makeImager(s), l, r, block);
    EXPECT_EQ(l, refL) << block;
    EXPECT_EQ(r, refR) << block;
  }
}

TEST(SpatialImager, ProcessDoesNotAllocate) {
  auto s = neutral();
  s.detect = true;
  s.depthPct = 50.0;
  s.autoPct = 50.0;
  auto imager = makeImager(s);
  std::vector<float> l = test::whiteNoise(48000, 0.3, 15), r = test::whiteNoise(48000, 0.3, 16);
  // Set after the buffers and the imager exist, so that their own allocations are not counted.
  test::AllocationTrap trap;
  runBlocks(*imager, l, r);
  imager->setSettings(s);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
