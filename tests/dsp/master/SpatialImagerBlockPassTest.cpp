// The spatial imager's segment passes (alignment, powers and filters that only read the input run
// ahead over a segment; the transient weights in one batch; then width, depth and guard, with an
// analysis between the two parts of its sample) against the per-sample loop they replaced. That
// loop is kept here over a second imager's own state, set-up and settings, with the imager's own
// analysis. The batch divides as the loop did, so output and meters must be bit-identical, and with
// them every decision: the signal floor at -55 dB, the transient's clamps, the alignment and
// polarity streaks, the width's 0.015 step and the guard's share. A level sweep across the signal
// floor checks its tie.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/SpatialImager.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop as it ran before the segment passes, over the private state of the imager
    it is handed. */
struct SpatialImagerTestAccess {
  using Stage = SpatialImager;

  static double signalTime(const Stage& st) { return st.state_.signalTime; }
  static double sideGuard(const Stage& st) { return st.state_.sideGuard; }

  /** A delay ring read `delay` samples back from the sample just written, linearly interpolated. */
  static double readDelayed(const Stage& st, const std::array<double, Stage::kDelayRing>& ring, double delay) {
    const std::size_t write = st.state_.delayWrite;
    if (delay == 0.0) return ring[write];
    const double whole = std::floor(delay);
    const double frac = delay - whole;
    const std::size_t d = static_cast<std::size_t>(whole);
    const double a = ring[(write + Stage::kDelayRing - d) % Stage::kDelayRing];
    const double b = ring[(write + Stage::kDelayRing - d - 1) % Stage::kDelayRing];
    return a + (b - a) * frac;
  }

  static void perSample(Stage& st, std::span<float> left, std::span<float> right) {
    constexpr std::array<double, 4> kTapGain{0.42, 0.34, 0.27, 0.21};
    constexpr double kSignalFloor = 3.162277660168379e-6;
    constexpr double kTransientOffset = 1.5848931924611136;
    constexpr double kTransientScale = 1.0 / 8.415106807538887;
    constexpr double kGuardShare = 0.95 / 1.05;
    auto& s = st.state_;
    if (!st.prepared_) return;
    const std::size_t n = std::min(left.size(), right.size());
    const bool enabled = st.enable_.load() >= 0.5f;
    if (!enabled && s.mix <= 0.0) {
      if (s.active) st.reset();
      st.widthMeterPct_.store(100.0f);
      st.depthMeterPct_.store(0.0f);
      return;
    }
    s.active = true;
    const double width = st.width_.load();
    const double objectivity = st.detect_.load() >= 0.5f ? 1.0 : double(st.auto_.load());
    const double panTarget = std::pow(10.0, (3.0 - st.panDepthDb_.load()) / 20.0);
    const double sideShareTarget = std::clamp((width - 1.0) * 0.06 + 0.12, 0.06, 0.18);
    const bool detect = st.detect_.load() >= 0.5f;

    for (std::size_t i = 0; i < n; ++i) {
      const double inL = finiteSample(left[i]);
      const double inR = finiteSample(right[i]);
      const double l = std::clamp(inL, -8.0, 8.0);
      const double r = std::clamp(inR, -8.0, 8.0);

      s.signalPower += ((l * l + r * r) * 0.5 - s.signalPower) * st.cSignal_;
      s.signalTime = s.signalPower >= kSignalFloor ? std::min(1.0, s.signalTime + 1.0 / st.rate_) : 0.0;

      if (s.decimationCounter == 0) {
        s.decimatedL[s.decimatedWrite] = l;
        s.decimatedR[s.decimatedWrite] = r;
        s.decimatedWrite = (s.decimatedWrite + 1) % Stage::kDecimatedRing;
      }
      s.decimationCounter = (s.decimationCounter + 1) & 3;

      s.delayL = std::clamp(s.delayL + (s.delayTargetL - s.delayL) * st.cDelay_, 0.0, st.maxDelaySamples_);
      s.delayR = std::clamp(s.delayR + (s.delayTargetR - s.delayR) * st.cDelay_, 0.0, st.maxDelaySamples_);
      s.delayRingL[s.delayWrite] = l;
      s.delayRingR[s.delayWrite] = r;
      const double d = readDelayed(st, s.delayRingL, s.delayL);
      s.polarity += (s.polarityTarget - s.polarity) * st.cPolarity_;
      const double g = readDelayed(st, s.delayRingR, s.delayR) * s.polarity;
      s.delayWrite = (s.delayWrite + 1) % Stage::kDelayRing;

      const double h = (d + g) * 0.5;
      const double z = (d - g) * 0.5;
      s.fastMid += (h * h - s.fastMid) * st.cFast_;
      s.slowMid += (h * h - s.slowMid) * st.cSlow_;
      const double transient =
          std::clamp(((s.fastMid + 1e-12) / (s.slowMid + 1e-12) - kTransientOffset) * kTransientScale, 0.0, 1.0);

      const double sideLow = st.side180_.process(s.side180, z);
      const double sideHigh = z - sideLow;
      const double midLow = st.mid1200_.process(s.mid1200, h);
      s.midPower += (h * h - s.midPower) * st.cPower_;
      s.sidePower += (z * z - s.sidePower) * st.cPower_;
      s.leftPower += (d * d - s.leftPower) * st.cPower_;
      s.rightPower += (g * g - s.rightPower) * st.cPower_;
      s.crossPower += (d * g - s.crossPower) * st.cPower_;
      s.highSidePower += (sideHigh * sideHigh - s.highSidePower) * st.cPower_;
      s.lowMidPower += (midLow * midLow - s.lowMidPower) * st.cPower_;
      s.highMidPower += ((h - midLow) * (h - midLow) - s.highMidPower) * st.cPower_;

      if (--s.analysisCountdown == 0) {
        s.analysisCountdown = st.analysisInterval_;
        if (!detect) {
          s.delayTargetL = s.delayTargetR = 0.0;
          s.polarityTarget = 1.0;
          s.lagStreak = s.antiStreak = 0;
        }
        st.analyse(detect, objectivity, sideShareTarget);
      }

      s.widthSmooth +=
          (s.widthTarget - s.widthSmooth) * (s.widthTarget < s.widthSmooth ? st.cWidthFall_ : st.cWidthRise_);
      s.depthSmooth += (s.depthTarget - s.depthSmooth) * st.cDepth_;
      s.presenceSmooth += (s.presenceTarget - s.presenceSmooth) * st.cDepth_;

      const double effectiveWidth = 1.0 + (s.widthSmooth - 1.0) * (1.0 - 0.78 * transient);
      const double side = sideLow + sideHigh * effectiveWidth;

      const double midBelow2600 = st.mid2600_.process(s.mid2600, h);
      const double m1 = midBelow2600 + (h - midBelow2600) * (1.0 + s.presenceSmooth);
      s.reflectionRing[s.reflectionWrite] = m1 * (1.0 - 0.85 * transient);
      double reflections = 0.0;
      for (std::size_t k = 0; k < st.tapDelay_.size(); ++k)
        reflections +=
            kTapGain[k] *
            s.reflectionRing[(s.reflectionWrite + Stage::kReflectionRing - st.tapDelay_[k]) % Stage::kReflectionRing];
      s.reflectionWrite = (s.reflectionWrite + 1) % Stage::kReflectionRing;
      reflections = st.reflect4200_.process(s.reflect4200, reflections);

      const double newSide = side + 0.1 * s.depthSmooth * effectiveWidth * reflections;
      s.panGain += (panTarget - s.panGain) * st.cPan_;
      const double midBelow3400 = st.mid3400_.process(s.mid3400, m1);
      const double darkened = midBelow3400 + (m1 - midBelow3400) * (1.0 - 0.35 * s.depthSmooth);
      const double newMid = (0.22 * s.depthSmooth * reflections + (1.0 - 0.12 * s.depthSmooth) * darkened) * s.panGain;

      s.guardMidPower += (newMid * newMid - s.guardMidPower) * st.cGuardPower_;
      s.guardSidePower += (newSide * newSide - s.guardSidePower) * st.cGuardPower_;
      double guardTarget = 1.0;
      const bool shaping = effectiveWidth > 1.0001 || s.depthSmooth > 1e-5 || s.panGain < 0.9999;
      if (shaping && s.guardSidePower > kGuardShare * s.guardMidPower && s.guardSidePower > 1e-12)
        guardTarget = std::clamp(std::sqrt(kGuardShare * s.guardMidPower / s.guardSidePower), 0.1, 1.0);
      s.sideGuard += (guardTarget - s.sideGuard) * (guardTarget < s.sideGuard ? st.cGuardFall_ : st.cGuardRise_);

      s.mix = enabled ? std::min(1.0, s.mix + st.mixStep_) : std::max(0.0, s.mix - st.mixStep_);
      left[i] = clampOutput(inL + s.mix * (newMid + s.sideGuard * newSide - inL), 16.0);
      right[i] = clampOutput(inR + s.mix * (newMid - s.sideGuard * newSide - inR), 16.0);
    }
    if (!enabled && s.mix <= 0.0) st.reset();
  }
};

namespace {

using Access = SpatialImagerTestAccess;

struct PerSampleForm {
  SpatialImager& stage;
  void processLinked(std::span<float> l, std::span<float> r) { Access::perSample(stage, l, r); }
};

void expectSameMeters(const SpatialImager& stage, const SpatialImager& reference) {
  ASSERT_EQ(stage.widthMeterPct(), reference.widthMeterPct());
  ASSERT_EQ(stage.depthMeterPct(), reference.depthMeterPct());
}

/** A voice and noise with the right channel 0.2 ms late, turned anti-phase from 1.2 s on, and a
    quiet gap: the detector aligns, flips, and the signal floor resets; `mono` makes both channels
    the same. */
void delayedStereo(double rate, std::size_t frames, bool mono, std::vector<float>& left, std::vector<float>& right) {
  const auto voice = test::sibilantVoice(rate, frames, 0.7, 9);
  const auto noise = test::whiteNoise(frames, 0.1, 10);
  const auto lag = static_cast<std::size_t>(std::round(0.0002 * rate));
  left.resize(frames);
  right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    left[i] = static_cast<float>(voice[i] + noise[i]);
    const double late = i >= lag ? voice[i - lag] + 0.8 * noise[i - lag] : 0.0;
    right[i] = mono ? left[i] : static_cast<float>(t >= 1.2 ? -late : late);
    if (t > 0.9 && t < 0.95) left[i] = right[i] = 0.0f;
  }
}

/** Settings over the run: wide with depth, detector and automatic weighting, narrower and deeper,
    the detector off, disabled (fading out to the reset) and back. */
SpatialImagerSettings settingsAt(double t) {
  SpatialImagerSettings s;
  s.enable = true;
  s.widthPct = 150.0;
  s.depthPct = 40.0;
  s.autoPct = 60.0;
  s.detect = true;
  if (t >= 0.5) {
    s.widthPct = 80.0;
    s.depthPct = 90.0;
    s.panDepthDb = 9.0;
  }
  if (t >= 0.8) s.detect = false;
  if (t >= 1.0) s.enable = false;
  if (t >= 1.1) {
    s.enable = true;
    s.detect = true;
    s.widthPct = 190.0;
  }
  return s;
}

TEST(SpatialImagerBlockPasses, AreBitIdenticalToThePerSampleLoopWithSettingsMoving) {
  test::forEachRateBlockAndLayout([&](double rate, std::size_t block, bool stereo) {
    const auto frames = static_cast<std::size_t>(1.8 * rate);
    std::vector<float> left, right;
    delayedStereo(rate, frames, !stereo, left, right);
    auto stage = std::make_unique<SpatialImager>();
    auto reference = std::make_unique<SpatialImager>();
    for (SpatialImager* s : {stage.get(), reference.get()}) {
      s->setSettings(settingsAt(0.0));
      s->prepare(rate, static_cast<int>(block));
    }
    PerSampleForm perSample{*reference};
    double lowestGuard = 1.0;
    const double worst = test::largestDifferenceSideBySide(
        *stage, perSample, left, right, true, block,
        [&](std::size_t start) {
          const auto settings = settingsAt(static_cast<double>(start) / rate);
          for (SpatialImager* s : {stage.get(), reference.get()}) s->setSettings(settings);
        },
        [&](std::size_t) {
          expectSameMeters(*stage, *reference);
          lowestGuard = std::min(lowestGuard, Access::sideGuard(*reference));
        });
    EXPECT_EQ(worst, 0.0);
    if (stereo) {
      EXPECT_LT(lowestGuard, 0.99) << "the side guard pulled back, so its targets were compared";
    }
  });
}

/** A steady tone whose power sits at the -55 dB signal floor, its level stepped by 0.01 %: the
    floor's resets fall on the same samples in both forms. */
TEST(SpatialImagerBlockPasses, SignalFloorTieSweptGivesTheSameOutput) {
  constexpr double kRate = 48000.0;
  // Mean power (l² + r²)/2 of a tone of amplitude a in both channels is a²/2: 3.162e-6 at a ≈ 2.515e-3.
  constexpr double kTieAmplitude = 2.5148668593658708e-3;
  int reset = 0, held = 0;
  for (int step = -30; step <= 30; ++step) {
    SCOPED_TRACE(testing::Message() << "level step " << step);
    auto left = test::sine(3000.0, kRate, 48000, kTieAmplitude * (1.0 + 0.0001 * step));
    auto right = left;
    auto stage = std::make_unique<SpatialImager>();
    auto reference = std::make_unique<SpatialImager>();
    for (SpatialImager* s : {stage.get(), reference.get()}) {
      s->setSettings(settingsAt(0.0));
      s->prepare(kRate, 64);
    }
    PerSampleForm perSample{*reference};
    bool sawReset = false;
    const double worst = test::largestDifferenceSideBySide(
        *stage, perSample, left, right, true, 64, [](std::size_t) {},
        [&](std::size_t index) {
          expectSameMeters(*stage, *reference);
          ASSERT_EQ(Access::signalTime(*stage), Access::signalTime(*reference));
          sawReset |= index > 600 && Access::signalTime(*reference) == 0.0;  // once the power has settled
        });
    ASSERT_EQ(worst, 0.0);
    (sawReset ? reset : held) += 1;
  }
  EXPECT_GT(reset, 0);
  EXPECT_GT(held, 0);
}

}  // namespace
}  // namespace corvane::dsp
