/*
 * Checks a de-esser through its public interface: what it must pass bit-exactly, which band it may
 * turn down, and how it copes with odd rates, settings and samples. Each test gives the stage its
 * settings, prepares it at a sample rate and then processes buffers in place, so the input is
 * copied first wherever output is compared with it. The main signal is a 300 Hz tone plus an
 * equally strong 7000 Hz one, which a DFT can measure separately.
 */
#include "dsp/vocal/DeEsser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

// Amplitude of one frequency over a window, by a brute-force single-bin DFT.
double amplitudeAt(const std::vector<float>& x, std::size_t start, std::size_t length, double hz) {
  double re = 0.0, im = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    // Phase counts from the window's start, not the buffer's; that shifts the angle of the result
    // but not its magnitude.
    const double phase = 2.0 * std::numbers::pi * hz * double(n) / kRate;
    re += x[start + n] * std::cos(phase);
    im += x[start + n] * std::sin(phase);
  }
  // A sine of amplitude A over whole cycles sums to A * length / 2, hence the factor 2 / length.
  return 2.0 * std::hypot(re, im) / double(length);
}

std::vector<float> voiceWithSibilance(std::size_t frames) {
  auto low = test::sine(300.0, kRate, frames, 0.2);
  const auto hiss = test::sine(7000.0, kRate, frames, 0.2);
  for (std::size_t i = 0; i < frames; ++i) low[i] += hiss[i];
  return low;
}

// Short blocks, so that the crossover and reduction smoothing run across many block edges.
void runBlocks(DeEsser& stage, std::vector<float>& x, std::vector<float>* right = nullptr) {
  test::runBlocks(stage, x, right, 256);
}

TEST(DeEsser, AmountZeroPassesSamplesBitExactly) {
  DeEsser stage;
  stage.setSettings({true, 0.0, 6000.0, 12.0});
  stage.prepare(kRate);
  const auto input = voiceWithSibilance(48000);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
}

TEST(DeEsser, DisabledPassesSamplesBitExactlyOnceFadedOut) {
  DeEsser stage;
  stage.setSettings({true, 1.0, 6000.0, 12.0});
  stage.prepare(kRate);
  auto warm = voiceWithSibilance(48000);
  runBlocks(stage, warm);
  stage.setSettings({false, 1.0, 6000.0, 12.0});
  // One second is 40 times the 25 ms ramp, so the fade is over before the exact comparison below.
  auto fade = voiceWithSibilance(48000);
  runBlocks(stage, fade);
  // After the 25 ms ramp has run its course, zeros included, every sample passes unchanged.
  auto input = voiceWithSibilance(9600);
  for (std::size_t i = 0; i < input.size(); i += 7) input[i] = 0.0f;
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
  // The readout is scaled by the faded wet amount, so it reaches zero even while the detector
  // still hears hiss.
  EXPECT_EQ(stage.lastReductionDb(), 0.0f);
}

class DeEsserReduction : public ::testing::TestWithParam<bool> {};

TEST_P(DeEsserReduction, LowersOnlyTheBandAboveTheCrossover) {
  const bool stereo = GetParam();
  DeEsser stage;
  stage.setSettings({true, 1.0, 4000.0, 12.0});
  stage.prepare(kRate);
  const auto input = voiceWithSibilance(48000);
  auto x = input;
  auto r = input;
  runBlocks(stage, x, stereo ? &r : nullptr);
  if (stereo) {
    // Linked channels share one gain, so identical inputs must give identical outputs.
    EXPECT_EQ(x, r);
  }

  // Skips the first half second while the smoothing settles. The remaining half second holds 150
  // whole cycles of 300 Hz and 3500 of 7000 Hz, so neither tone leaks into the other's
  // measurement.
  const std::size_t start = 24000, length = 24000;
  const double lowChangeDb =
      20.0 * std::log10(amplitudeAt(x, start, length, 300.0) / amplitudeAt(input, start, length, 300.0));
  const double highChangeDb =
      20.0 * std::log10(amplitudeAt(x, start, length, 7000.0) / amplitudeAt(input, start, length, 7000.0));
  // The hiss is as strong as the voice: the high band stands 3 dB under the full band, far above
  // the -20 dB threshold at full amount, so the reduction runs into its 12 dB ceiling region.
  EXPECT_NEAR(lowChangeDb, 0.0, 0.1);
  // By the per-sample form, -3 dB against the -20 dB threshold is 17 dB over, the 2/3 slope makes
  // that 11.3, and 12 * tanh(11.3 / 12) gives about 8.9 dB.
  EXPECT_LT(highChangeDb, -3.0);
  EXPECT_GE(highChangeDb, -12.1);
  EXPECT_GT(stage.lastReductionDb(), 3.0f);
  EXPECT_LE(stage.lastReductionDb(), 12.0f);
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, DeEsserReduction, ::testing::Bool());

TEST(DeEsser, QuietSignalIsNotReduced) {
  // Full-band mean square of a 0.0005-amplitude mix is far under -60 dB.
  DeEsser stage;
  stage.setSettings({true, 1.0, 6000.0, 12.0});
  stage.prepare(kRate);
  // The mean square is 0.0005² / 2 = 1.25e-7, about -69 dB, so the gate stays shut and the
  // reduction is exactly zero.
  auto x = test::sine(7000.0, kRate, 48000, 0.0005);
  runBlocks(stage, x);
  EXPECT_EQ(stage.lastReductionDb(), 0.0f);
}

TEST(DeEsser, CrossoverIsCappedBelowNyquistAtLowRates) {
  DeEsser stage;
  stage.setSettings({true, 1.0, 9000.0, 12.0});
  stage.prepare(8000.0);
  // 3600 Hz is 0.45 of the 8000 Hz rate; the second check shows that processing does not glide
  // back towards the requested 9000 Hz.
  EXPECT_EQ(stage.designFrequencyHz(), 3600.0);
  std::vector<float> x(16000, 0.0f);
  runBlocks(stage, x);
  EXPECT_EQ(stage.designFrequencyHz(), 3600.0);
}

TEST(DeEsser, NonFiniteMaxReductionCountsAsLowerBound) {
  DeEsser stage;
  stage.setSettings({true, 1.0, 4000.0, std::numeric_limits<double>::quiet_NaN()});
  stage.prepare(kRate);
  auto x = voiceWithSibilance(24000);
  runBlocks(stage, x);
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
  EXPECT_GT(stage.lastReductionDb(), 0.0f);
  // The lower bound is 1 dB, so a working but barely audible reduction is expected.
  EXPECT_LE(stage.lastReductionDb(), 1.0f);
}

TEST(DeEsser, NonFiniteInputBecomesZeroAndOutputStaysFinite) {
  DeEsser stage;
  stage.setSettings({true, 1.0, 6000.0, 12.0});
  stage.prepare(kRate);
  // 1e30 is finite, so it tests the ±16 output clamp rather than the replacement of non-finite
  // samples.
  std::vector<float> x = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f};
  x.resize(1024, 0.1f);
  stage.process(x);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_TRUE(test::allFiniteWithin(x, 16.0f));
}

TEST(DeEsser, PrepareSettingsAndProcessDoNotAllocate) {
  DeEsser stage;
  auto l = voiceWithSibilance(512);
  auto r = voiceWithSibilance(512);
  // Set after the buffers are built, since their own allocations would otherwise be counted.
  test::AllocationTrap trap;
  stage.setSettings({true, 0.7, 6000.0, 12.0});
  stage.prepare(96000.0);
  stage.process(l);
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
