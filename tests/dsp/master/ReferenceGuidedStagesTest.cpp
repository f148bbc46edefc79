#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/master/BassAmpStage.h"
#include "dsp/master/HighEndTextureStage.h"
#include "dsp/master/VocalSizingStage.h"
#include "dsp/master/WidthCorrectionStage.h"
#include "dsp/master/WidthStabilityController.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

/** Magnitude of one frequency over a block, by direct correlation. */
double toneLevel(const std::vector<float>& x, std::size_t from, double hz) {
  double re = 0.0, im = 0.0;
  for (std::size_t n = from; n < x.size(); ++n) {
    const double w = 2.0 * std::numbers::pi * hz * static_cast<double>(n) / kRate;
    re += x[n] * std::cos(w);
    im += x[n] * std::sin(w);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(x.size() - from);
}

TEST(ReferenceGuidedStages, RatesThatAreNotFiniteAndPositiveCountAs48k) {
  for (const double rate :
       {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    BassAmpStage amp;
    amp.prepare(rate);
    EXPECT_EQ(amp.sampleRate(), 48000.0) << rate;
    // Every stage stays finite on a tone after such a preparation.
    HighEndTextureStage texture;
    texture.prepare(rate);
    HighEndTextureStageSettings s;
    s.enabled = true;
    s.targetSustain = 0.9;
    s.measuredSustain = 0.8;
    s.depth = 1.0;
    texture.setSettings(s);
    auto l = test::sine(4000.0, kRate, 4800, 0.5), r = l;
    texture.processLinked(l, r);
    for (float v : l) ASSERT_TRUE(std::isfinite(v));
  }
}

// --- Bass amp ---------------------------------------------------------------------------------

BassAmpStageSettings ampSettings(double drive, double symmetry) {
  BassAmpStageSettings s;
  s.drive = drive;
  s.symmetry = symmetry;
  s.duck = 0.0;
  return s;
}

TEST(BassAmpStage, DriveZeroIsTheInputItself) {
  BassAmpStage amp;
  amp.prepare(kRate);
  amp.setSettings(ampSettings(0.0, 0.5));
  const auto left = test::whiteNoise(9600, 0.5, 3), right = test::whiteNoise(9600, 0.5, 4);
  auto l = left, r = right;
  amp.processLinked(l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    ASSERT_NEAR(l[i], left[i], 1e-6) << i;
    ASSERT_NEAR(r[i], right[i], 1e-6) << i;
  }
}

TEST(BassAmpStage, DryLowKeepZeroRemovesTheLowBand) {
  BassAmpStage amp;
  amp.prepare(kRate);
  auto s = ampSettings(0.0, 0.5);
  s.dryLowKeep = 0.0;
  amp.setSettings(s);
  auto x = test::sine(50.0, kRate, 48000, 0.5);
  amp.process(x);
  // What stays is the input minus its second-order low band: |1 - H| with H = 1/(1 - u² + j·u/Q),
  // u = 50/250, Q = 0.7071 (the bilinear warp is negligible this far below Nyquist).
  const double u = 50.0 / 250.0, q = 0.7071;
  const double reH = 1.0 - u * u, imH = u / q;
  const double expected = std::hypot(reH - 1.0, imH) / std::hypot(reH, imH);
  EXPECT_NEAR(toneLevel(x, 24000, 50.0), 0.5 * expected, 0.002);
}

TEST(BassAmpStage, SymmetryChoosesTheShaper) {
  // A symmetric shaper makes odd harmonics only; the biased one adds even ones.
  struct Result {
    double second, third;
  };
  const auto run = [](double symmetry) {
    BassAmpStage amp;
    amp.prepare(kRate);
    amp.setSettings(ampSettings(1.0, symmetry));
    const auto in = test::sine(100.0, kRate, 48000, 0.5);
    auto out = in;
    amp.process(out);
    std::vector<float> added(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) added[i] = out[i] - in[i];
    return Result{toneLevel(added, 24000, 200.0), toneLevel(added, 24000, 300.0)};
  };
  const Result symmetric = run(1.0);
  const Result asymmetric = run(0.0);
  EXPECT_GT(symmetric.third, 1e-3);
  EXPECT_LT(symmetric.second, 0.01 * symmetric.third);
  EXPECT_GT(asymmetric.second, 0.3 * asymmetric.third);
  EXPECT_GT(asymmetric.second, 1e-3);
}

TEST(BassAmpStage, EqualConsecutiveShaperInputsUseTheDerivative) {
  // Silence gives the shapers the same input sample after sample: a difference quotient would be 0/0.
  for (const double symmetry : {0.0, 0.5, 1.0}) {
    BassAmpStage amp;
    amp.prepare(kRate);
    amp.setSettings(ampSettings(1.0, symmetry));
    std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
    amp.processLinked(l, r);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], 0.0f) << symmetry;
      ASSERT_EQ(r[i], 0.0f) << symmetry;
    }
  }
}

TEST(BassAmpStage, DisabledOrUnpreparedLeavesTheSignal) {
  BassAmpStage amp;
  auto x = test::sine(60.0, kRate, 4800, 0.5);
  const auto in = x;
  amp.setSettings(ampSettings(1.0, 0.5));
  amp.process(x);  // not prepared
  EXPECT_EQ(x, in);
  amp.prepare(kRate);
  auto s = ampSettings(1.0, 0.5);
  s.enabled = false;
  amp.setSettings(s);
  amp.process(x);
  EXPECT_EQ(x, in);
}

// --- Width correction -------------------------------------------------------------------------

WidthCorrectionStageSettings widthSettings(double targetShare) {
  WidthCorrectionStageSettings s;
  s.enabled = true;
  s.targetSharePercent.fill(targetShare);
  s.fluxTarget = 2.090691;
  s.depth = 1.0;
  s.protectedLowBands = 0;
  s.minBalance = -1.0;
  return s;
}

TEST(WidthCorrectionStage, IdenticalChannelsGetNoCorrection) {
  WidthCorrectionStage stage;
  stage.prepare(kRate);
  stage.setSettings(widthSettings(30.0));  // every band's error asks for widening
  const auto x = test::whiteNoise(5 * 48000, 0.3, 9);
  auto l = x, r = x;
  stage.processLinked(l, r);
  EXPECT_EQ(stage.historyCount(), 5u);
  EXPECT_EQ(stage.instability(), 0.0);
  for (double c : stage.targetCorrectionDb()) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(l, x);
  EXPECT_EQ(r, x);
}

/** Stereo with a chosen full-band side share per second: L = a + g·b, R = a - g·b, where a and b are
    sums of steady tones spread over all nine bands (so every band carries the same share and the
    per-second measurement is nearly exact). */
std::pair<std::vector<float>, std::vector<float>> sideShareSeconds(const std::vector<double>& sharesPercent) {
  const std::array<double, 9> aHz{40, 90, 180, 350, 700, 1400, 2800, 5600, 11000};
  const std::array<double, 9> bHz{43, 97, 191, 371, 743, 1489, 2971, 5903, 11597};
  std::vector<float> l, r;
  for (std::size_t second = 0; second < sharesPercent.size(); ++second) {
    const double share = sharesPercent[second] / 100.0;
    const double g = std::sqrt(share / (1.0 - share));
    for (std::size_t n = 0; n < 48000; ++n) {
      const double t = static_cast<double>(second * 48000 + n) / kRate;
      double a = 0.0, b = 0.0;
      for (std::size_t k = 0; k < 9; ++k) {
        a += 0.05 * std::sin(2.0 * std::numbers::pi * aHz[k] * t);
        b += 0.05 * std::sin(2.0 * std::numbers::pi * bHz[k] * t);
      }
      l.push_back(static_cast<float>(a + g * b));
      r.push_back(static_cast<float>(a - g * b));
    }
  }
  return {l, r};
}

TEST(WidthCorrectionStage, StableImageGetsNoCorrectionWhateverTheTargets) {
  for (const double target : {0.5, 60.0}) {
    WidthCorrectionStage stage;
    stage.prepare(kRate);
    stage.setSettings(widthSettings(target));
    auto [l, r] = sideShareSeconds(std::vector<double>(6, 20.0));
    stage.processLinked(l, r);
    EXPECT_EQ(stage.instability(), 0.0) << target;
    for (double c : stage.smoothedCorrectionDb()) EXPECT_EQ(c, 0.0) << target;
  }
}

TEST(WidthCorrectionStage, SideShareFluxIsReadInTheOrderOfTheSeconds) {
  // A slow ramp of 1.15 % per second: its flux (1.15), spread (5.3) and jaggedness (about 0) are all
  // below the chart medians. Read in storage order once the ring wraps, the newest second would sit
  // next to the oldest and the flux would exceed the median (2.2 against 2.09).
  std::vector<double> shares;
  for (int s = 0; s < 17; ++s) shares.push_back(10.0 + 1.15 * s);
  WidthCorrectionStage stage;
  stage.prepare(kRate);
  stage.setSettings(widthSettings(30.0));
  auto [l, r] = sideShareSeconds(shares);
  stage.processLinked(l, r);
  ASSERT_EQ(stage.historyCount(), 16u);
  EXPECT_NEAR(stage.lastSideSharePercent()[4], shares.back(), 0.5);
  EXPECT_EQ(stage.instability(), 0.0);
}

TEST(WidthCorrectionStage, UnstableImageIsCorrectedAfterThreeSeconds) {
  // The side share jumps between 5 % and 35 % every second: a flux far above the chart's P90.
  WidthCorrectionStage stage;
  stage.prepare(kRate);
  stage.setSettings(widthSettings(30.0));
  auto [l, r] = sideShareSeconds({5, 35});
  stage.processLinked(l, r);
  EXPECT_EQ(stage.instability(), 0.0);  // two seconds: not yet judged
  for (double c : stage.targetCorrectionDb()) EXPECT_EQ(c, 0.0);
  auto [l3, r3] = sideShareSeconds({5});
  stage.processLinked(l3, r3);
  EXPECT_EQ(stage.instability(), 1.0);
  // Measured 5 % against a 30 % target: 7.8 dB of widening, bounded to 4 dB.
  for (double c : stage.targetCorrectionDb()) EXPECT_NEAR(c, 4.0, 1e-9);

  // A reset keeps the history and the instability but restarts the corrections.
  stage.reset();
  EXPECT_EQ(stage.instability(), 1.0);
  EXPECT_EQ(stage.historyCount(), 3u);
  for (double c : stage.targetCorrectionDb()) EXPECT_EQ(c, 0.0);
}

TEST(WidthCorrectionStage, OneBufferGivenTwiceIsLeftAlone) {
  WidthCorrectionStage stage;
  stage.prepare(kRate);
  stage.setSettings(widthSettings(30.0));
  auto x = test::whiteNoise(48000, 0.3, 2);
  const auto in = x;
  stage.processLinked(x, x);
  EXPECT_EQ(x, in);
  EXPECT_EQ(stage.historyCount(), 0u);
}

TEST(WidthCorrectionStage, ProcessingDoesNotAllocate) {
  WidthCorrectionStage stage;
  stage.prepare(kRate);
  stage.setSettings(widthSettings(30.0));
  auto [l, r] = sideShareSeconds({5, 35, 5, 35});
  test::AllocationTrap trap;
  stage.processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
  EXPECT_GT(std::abs(stage.smoothedCorrectionDb()[4]), 0.1);  // the correction really ran
}

TEST(WidthStabilityController, ErrorsNeighboursProtectionAndBounds) {
  WidthStabilityController c;
  c.setSettings({0.5, 2.0, 4.0, 18.0, 0.3, 2});
  std::array<double, 9> measured{}, target{};
  measured.fill(10.0);
  target.fill(10.0);
  target[4] = 20.0;  // +3.01 dB in band 4 alone
  const auto out = c.update(measured, target, 0.9, 1.0);
  const double e = 10.0 * std::log10(2.0);
  for (std::size_t b = 0; b < 9; ++b) {
    const double expected = b == 4 ? 0.5 * e : (b == 3 || b == 5) ? 0.25 * e : 0.0;
    EXPECT_NEAR(out[b], expected, 1e-12) << b;
  }

  WidthStabilityController low;
  low.setSettings({0.0, 2.0, 4.0, 6.0, 0.3, 2});
  measured.fill(10.0);
  target.fill(40.0);
  target[8] = 0.01;  // -30 dB, bounded to -6
  auto widened = low.update(measured, target, 0.9, 1.0);
  EXPECT_EQ(widened[0], 0.0);  // protected low bands
  EXPECT_EQ(widened[1], 0.0);
  EXPECT_EQ(widened[2], 4.0);  // 6.02 dB bounded to the boost limit
  EXPECT_EQ(widened[8], -6.0);
  low.reset();
  const auto narrow = low.update(measured, target, 0.2, 1.0);  // balance below the minimum
  for (std::size_t b = 0; b < 8; ++b) EXPECT_EQ(narrow[b], 0.0) << b;
  EXPECT_EQ(narrow[8], -6.0);
}

TEST(WidthStabilityController, FirstResultJumpsThenTheStepIsFluxLimited) {
  WidthStabilityController c;
  const double flux = 2.090691;
  c.setSettings({0.0, flux, 4.0, 18.0, -1.0, 0});
  std::array<double, 9> measured{}, target{};
  measured.fill(10.0);
  target.fill(40.0);
  EXPECT_EQ(c.update(measured, target, 1.0, 1.0)[5], 4.0);
  target.fill(10.0);
  const double step = 10.0 * std::log10((flux + 20.0) / 20.0);  // about 0.43 dB per second
  EXPECT_NEAR(step, 0.432, 1e-3);
  EXPECT_NEAR(c.update(measured, target, 1.0, 1.0)[5], 4.0 - step, 1e-12);
  EXPECT_NEAR(c.update(measured, target, 1.0, 2.0)[5], 4.0 - step - 10.0 * std::log10((2.0 * flux + 20.0) / 20.0),
              1e-12);
}

// --- High-end texture -------------------------------------------------------------------------

HighEndTextureStageSettings textureSettings(double measuredSustain, double targetSustain, double harshness) {
  HighEndTextureStageSettings s;
  s.enabled = true;
  s.measuredSustain = measuredSustain;
  s.targetSustain = targetSustain;
  s.depth = 1.0;
  s.maxGainDb = 4.0;
  s.measuredHarshness = harshness;
  s.typicalHarshness = 14.968999;
  s.harshnessCeiling = 28.502252;
  return s;
}

TEST(HighEndTextureStage, GainFromSustainPresenceAndTheHarshnessGuard) {
  struct Case {
    double measured, target, harshness, presenceRatio;
    double expectedDb;
    bool guard;
  };
  const double typical = 14.968999, ceiling = 28.502252;
  for (const Case& c : {
           Case{0.80, 0.85, 0.0, 0.0, 1.0, false},                       // (0.05)·20
           Case{0.80, 0.85, typical, 0.0, 1.0, false},                   // at the typical value
           Case{0.80, 0.85, (typical + ceiling) / 2.0, 0.0, 0.5, true},  // halfway: half
           Case{0.80, 0.85, ceiling, 0.0, 0.0, true},                    // boost removed
           Case{0.80, 0.85, 40.0, 0.0, 0.0, true},                       // above: still removed
           Case{0.85, 0.80, 40.0, 0.0, -1.0, false},                     // cuts are kept
           Case{0.80, 0.85, 0.0, 2.0, 0.5, false},                       // presence-heavy: eased
           Case{0.50, 0.90, 0.0, 0.0, 4.0, false},                       // bounded
       }) {
    HighEndTextureStage stage;
    stage.prepare(kRate);
    auto s = textureSettings(c.measured, c.target, c.harshness);
    if (c.presenceRatio > 0.0) {
      s.targetPresenceToAir = 1.5;
      s.measuredPresenceToAir = 1.5 * c.presenceRatio;
    }
    stage.setSettings(s);
    auto l = test::whiteNoise(4800, 0.3, 1), r = test::whiteNoise(4800, 0.3, 2);
    const auto inL = l;
    stage.processLinked(l, r);
    EXPECT_NEAR(stage.appliedGainDb(), c.expectedDb, 1e-9) << c.harshness << ' ' << c.target;
    EXPECT_EQ(stage.guardActive(), c.guard) << c.harshness;
    EXPECT_EQ(l == inL, std::abs(c.expectedDb) < 1e-9) << c.harshness << ' ' << c.target;
  }
}

TEST(HighEndTextureStage, TransientsOfTheBandAreRaisedAndTailsLowered) {
  // A 4 kHz burst: at its onset the fast envelope runs ahead of the slow average (raised); in its
  // steady part the fast envelope holds the peak A and the slow one averages |A·sin| = 2A/π, so the
  // weight settles at 2·(1 - 2/π)/(1 + 2/π) - 1 = -0.56 and the tone is lowered.
  HighEndTextureStage stage;
  stage.prepare(kRate);
  stage.setSettings(textureSettings(0.7, 0.9, 0.0));  // +4 dB
  std::vector<float> x(24000, 0.0f);
  for (std::size_t n = 4800; n < 14400; ++n)
    x[n] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 4000.0 * static_cast<double>(n) / kRate));
  auto y = x;
  stage.processLinked(y, y);
  const auto energy = [](const std::vector<float>& v, std::size_t a, std::size_t b) {
    double e = 0.0;
    for (std::size_t i = a; i < b; ++i) e += double(v[i]) * v[i];
    return e;
  };
  EXPECT_GT(energy(y, 4800, 5280), energy(x, 4800, 5280) * 1.1);  // first 10 ms
  const double gain = std::pow(10.0, 4.0 / 20.0) - 1.0;
  const double weight = 2.0 * (1.0 - 2.0 / std::numbers::pi) / (1.0 + 2.0 / std::numbers::pi) - 1.0;
  const double steady = energy(y, 12000, 14400) / energy(x, 12000, 14400);
  // The fast envelope sags a little between the tone's peaks, so the weight sits somewhat above
  // that estimate: the tone is lowered, by less than the estimate's 3.4 dB.
  EXPECT_LT(steady, 0.8);
  EXPECT_GT(steady, (1.0 + gain * weight) * (1.0 + gain * weight));
}

// --- Vocal sizing -----------------------------------------------------------------------------

VocalSizingStageSettings sizingSettings(double measured, double target, double steady) {
  VocalSizingStageSettings s;
  s.enabled = true;
  s.measuredCentreToSideDb = measured;
  s.targetCentreToSideDb = target;
  s.depth = 1.0;
  s.maxGainDb = 2.0;
  s.steadyFraction = steady;
  s.minSteadyFraction = 0.5;
  return s;
}

TEST(VocalSizingStage, UnsteadyOrMonoMaterialIsSkipped) {
  VocalSizingStage stage;
  stage.prepare(kRate);
  stage.setSettings(sizingSettings(6.0, 10.0, 0.4));
  auto l = test::whiteNoise(4800, 0.3, 1), r = test::whiteNoise(4800, 0.3, 2);
  const auto inL = l, inR = r;
  stage.processLinked(l, r);
  EXPECT_EQ(stage.appliedGainDb(), 0.0);
  EXPECT_EQ(l, inL);
  EXPECT_EQ(r, inR);

  stage.setSettings(sizingSettings(6.0, 10.0, 0.9));
  stage.processLinked(l, l);  // one buffer twice
  EXPECT_EQ(stage.appliedGainDb(), 0.0);
  EXPECT_EQ(l, inL);
}

TEST(VocalSizingStage, SideAroundOneKilohertzMovesTowardTheTarget) {
  struct Case {
    double measured, target, harshness, expectedDb;
    bool guard;
  };
  const double typical = 14.968999, ceiling = 28.502252;
  for (const Case& c : {Case{6.0, 8.0, 0.0, -1.0, false},                       // larger target: less side
                        Case{8.0, 7.0, 0.0, 0.5, false},                        // more side
                        Case{6.0, 16.0, 0.0, -2.0, false},                      // bounded
                        Case{6.0, 8.0, (typical + ceiling) / 2.0, -0.5, true},  // cut held back
                        Case{8.0, 7.0, ceiling, 0.5, false}}) {                 // raise unguarded
    VocalSizingStage stage;
    stage.prepare(kRate);
    auto s = sizingSettings(c.measured, c.target, 0.9);
    s.measuredHarshness = c.harshness;
    s.typicalHarshness = typical;
    s.harshnessCeiling = ceiling;
    stage.setSettings(s);
    // Side of 1 kHz only: L = m + s, R = m - s.
    const auto m = test::sine(300.0, kRate, 48000, 0.3);
    const auto side = test::sine(1000.0, kRate, 48000, 0.2);
    std::vector<float> l(m.size()), r(m.size());
    for (std::size_t i = 0; i < m.size(); ++i) {
      l[i] = m[i] + side[i];
      r[i] = m[i] - side[i];
    }
    test::AllocationTrap trap;
    stage.processLinked(l, r);
    EXPECT_EQ(trap.count(), 0u);
    EXPECT_NEAR(stage.appliedGainDb(), c.expectedDb, 1e-12);
    EXPECT_EQ(stage.guardActive(), c.guard);
    std::vector<float> outSide(l.size()), outMid(l.size());
    for (std::size_t i = 0; i < l.size(); ++i) {
      outSide[i] = 0.5f * (l[i] - r[i]);
      outMid[i] = 0.5f * (l[i] + r[i]);
    }
    // The two band-pass sections peak at 0 dB at 1 kHz: the side tone gains exactly the applied gain.
    EXPECT_NEAR(20.0 * std::log10(toneLevel(outSide, 24000, 1000.0) / 0.2), c.expectedDb, 0.02);
    EXPECT_NEAR(toneLevel(outMid, 24000, 300.0), 0.3, 1e-5);  // the centre is untouched
  }
}

TEST(ReferenceGuidedStages, AudioPathDoesNotAllocate) {
  BassAmpStage amp;
  amp.prepare(kRate);
  amp.setSettings(ampSettings(0.8, 0.3));
  HighEndTextureStage texture;
  texture.prepare(kRate);
  texture.setSettings(textureSettings(0.7, 0.9, 0.0));
  auto l = test::whiteNoise(4800, 0.3, 1), r = test::whiteNoise(4800, 0.3, 2);
  test::AllocationTrap trap;
  amp.processLinked(l, r);
  amp.process(l);
  texture.processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
