#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/vocal/ResonanceSuppressor.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

using test::AllocationTrap;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

ResonanceSuppressor::Settings active(double depth, double maxDb = 9.0) { return {true, depth, 6.0, maxDb, 15.0, 60.0}; }

// Noise, then a tone at the centre of band 13 (908.9 Hz) rising 12 dB above the noise's level there.
std::vector<float> noiseThenTone(double rate, std::size_t noiseFrames, std::size_t toneFrames, std::uint32_t seed) {
  auto x = test::whiteNoise(noiseFrames + toneFrames, 0.05, seed);
  const double f = ResonanceSuppressor::bandCentreHz(13);
  for (std::size_t n = noiseFrames; n < x.size(); ++n)
    x[n] += static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * f * double(n - noiseFrames) / rate));
  return x;
}

// fᵢ = 120·125^(i/31) ≤ 0.45·rate: solved by hand, i ≤ 31·ln(0.45·rate/120)/ln 125.
TEST(ResonanceSuppressor, BandCountFollowsTheRate) {
  const struct {
    double rate;
    std::size_t bands;
  } cases[] = {{48000.0, 32},
               {44100.0, 32},
               {22050.0, 29},
               {16000.0, 27},
               {8000.0, 22},
               {1000.0, 9},
               {200.0, 9},
               // A rate that is not finite counts as 48 kHz.
               {kNaN, 32},
               {std::numeric_limits<double>::infinity(), 32}};
  for (const auto& c : cases) {
    ResonanceSuppressor s;
    s.prepare(c.rate);
    EXPECT_EQ(s.bandCount(), c.bands) << c.rate;
    EXPECT_EQ(s.bandGain(c.bands), 1.0) << "a missing band keeps gain 1";
  }
  EXPECT_DOUBLE_EQ(ResonanceSuppressor::bandCentreHz(0), 120.0);
  EXPECT_NEAR(ResonanceSuppressor::bandCentreHz(31), 15000.0, 1e-9);
}

TEST(ResonanceSuppressor, SettingsAreClampedAndNonFiniteTakesTheLowerBound) {
  ResonanceSuppressor s;
  s.prepare(48000.0);
  s.setSettings({true, kNaN, kNaN, kNaN, kNaN, kNaN});
  EXPECT_EQ(s.settings().depth, 0.0);
  EXPECT_EQ(s.settings().thresholdDb, 0.0);
  EXPECT_EQ(s.settings().maxDb, 0.0);
  EXPECT_EQ(s.settings().attackMs, 5.0);
  EXPECT_EQ(s.settings().releaseMs, 10.0);
  s.setSettings({true, 2.0, 30.0, 20.0, 500.0, 1.0});
  EXPECT_EQ(s.settings().depth, 1.0);
  EXPECT_EQ(s.settings().thresholdDb, 24.0);
  EXPECT_EQ(s.settings().maxDb, 18.0);
  EXPECT_EQ(s.settings().attackMs, 120.0);
  EXPECT_EQ(s.settings().releaseMs, 10.0);
}

// Depth 0, a disabled stage and a NaN depth (which counts as 0) pass the input bit for bit, in
// mono and linked stereo, while the analysis runs.
TEST(ResonanceSuppressor, NoDepthOrDisabledIsIdentity) {
  const double rate = 48000.0;
  const ResonanceSuppressor::Settings cases[] = {active(0.0), {false, 1.0, 0.0, 18.0, 5.0, 10.0}, active(kNaN)};
  for (const auto& settings : cases) {
    for (bool linked : {false, true}) {
      SCOPED_TRACE(linked ? "linked" : "mono");
      ResonanceSuppressor s;
      s.prepare(rate);
      s.setSettings(settings);
      auto left = noiseThenTone(rate, 24000, 24000, 1u);
      auto right = noiseThenTone(rate, 12000, 36000, 2u);
      const auto l0 = left, r0 = right;
      for (std::size_t start = 0; start < left.size(); start += 480) {
        if (linked)
          s.processLinked({left.data() + start, 480}, {right.data() + start, 480});
        else
          s.process({left.data() + start, 480});
      }
      EXPECT_EQ(left, l0);
      EXPECT_EQ(right, r0);
    }
  }
}

// A tone that appears over noise is cut in its band by at most maxDb·depth; once the slow
// envelope has caught up with the tone (within 4 dB), the cut fades and the gain returns to 1.
TEST(ResonanceSuppressor, ToneOverNoiseIsCutWithinDepthAndReleasedOnceSlowEnvelopeRises) {
  const double rate = 48000.0;
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "mono");
    ResonanceSuppressor s;
    s.prepare(rate);
    s.setSettings(active(0.5));  // at most 4.5 dB, a gain of 0.59566
    const double floorGain = std::pow(10.0, -9.0 * 0.5 / 20.0);
    auto left = noiseThenTone(rate, 48000, 5 * 48000, 3u);
    auto right = left;
    double lowest = 1.0;
    std::size_t lowestAt = 0;
    std::vector<double> gainAfterToneSecond(6, 1.0);
    for (std::size_t start = 0; start < left.size(); start += 480) {
      if (linked)
        s.processLinked({left.data() + start, 480}, {right.data() + start, 480});
      else
        s.process({left.data() + start, 480});
      for (std::size_t k = 0; k < s.bandCount(); ++k) ASSERT_GE(s.bandGain(k), floorGain - 1e-12) << k;
      if (start < 48000) {
        ASSERT_GT(s.bandGain(13), 0.97) << "noise alone is no resonance";
      } else if (s.bandGain(13) < lowest) {
        lowest = s.bandGain(13);
        lowestAt = start;
      }
      gainAfterToneSecond[(start + 480) / 48000] = s.bandGain(13);
    }
    EXPECT_LT(lowest, 0.7) << "the tone is cut, close to its limit";
    EXPECT_LT(lowestAt, 48000u + 24000u) << "the cut comes as the tone appears";
    EXPECT_GT(gainAfterToneSecond[5], 0.999) << "the cut has faded";
  }
}

// Silence (mean band level below -80 dB) returns every gain to 1 and restarts the warm-up.
TEST(ResonanceSuppressor, SilenceReleasesEveryBand) {
  ResonanceSuppressor s;
  s.prepare(48000.0);
  s.setSettings(active(1.0, 18.0));
  auto x = noiseThenTone(48000.0, 48000, 9600, 4u);
  s.process(x);
  bool cut = false;
  for (std::size_t k = 0; k < s.bandCount(); ++k) cut = cut || s.bandGain(k) < 0.9;
  EXPECT_TRUE(cut);
  std::vector<float> silence(96000, 0.0f);
  s.process(silence);
  for (std::size_t k = 0; k < s.bandCount(); ++k) EXPECT_EQ(s.bandGain(k), 1.0) << k;
  // Once the band filters have rung out, nothing is removed from silence.
  for (std::size_t n = 72000; n < silence.size(); ++n) ASSERT_EQ(silence[n], 0.0f) << n;
}

TEST(ResonanceSuppressor, NonFiniteInputCountsAsZero) {
  auto run = [](float bad) {
    ResonanceSuppressor s;
    s.prepare(48000.0);
    s.setSettings(active(1.0));
    auto x = noiseThenTone(48000.0, 24000, 24000, 5u);
    x[30000] = bad;
    x[30001] = -bad;
    s.process(x);
    return x;
  };
  const auto withBad = run(std::numeric_limits<float>::infinity());
  const auto withZero = run(0.0f);
  EXPECT_EQ(withBad, withZero);
}

TEST(ResonanceSuppressor, ProcessAllocatesNothing) {
  ResonanceSuppressor s;
  s.prepare(48000.0);
  auto left = noiseThenTone(48000.0, 4800, 4800, 6u);
  auto right = left;
  AllocationTrap trap;
  s.setSettings(active(0.7));
  s.process(left);
  s.processLinked(left, right);
  s.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
