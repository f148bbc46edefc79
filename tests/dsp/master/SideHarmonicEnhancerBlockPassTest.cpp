// The side harmonic enhancer's block passes (the recursions on the input, one batch of vector tanh
// for both saturators, then the recursions on the saturated parts) against the per-sample loop
// they replaced. Only that loop is kept here, with its own running state, on the coefficients the
// stage prepared (read through a small test access) and the mode the stage holds. On fixed signals
// over rates, block sizes and mode changes (fades out to the early stop included) the output must
// stay within 1e-7 of it.
//
// The tanh is the one value computed differently (a few ulp from the C library's). The decisions
// it reaches are the clamps of the saturators (never binding: the saturation stays within -1.16 …
// 0.85), the guard's direction (continuous across its tie) and the guard waking above 1e-12 of new
// side power, where the target jumps; that tie is swept.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/SideHarmonicEnhancer.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** Read-only view of the enhancer's prepared coefficients. */
struct SideHarmonicEnhancerTestAccess {
  struct Coefficients {
    double mixStep, side170, mid190, sat220, mid250, allpass, c40, c8, c350, cFast, cSlow;
  };
  static Coefficients coefficients(const SideHarmonicEnhancer& e) {
    return {e.mixStep_, e.side170_.coeff, e.mid190_.coeff, e.sat220_.coeff, e.mid250_.coeff, e.allpassCoeff_, e.c40_,
            e.c8_,      e.c350_,          e.cFast_,        e.cSlow_};
  }
};

namespace {

using Mode = SideHarmonicEnhancer::Mode;

/** The enhancer's per-sample loop as it ran before the block passes, on the prepared coefficients
    and the mode of the stage it shadows. */
class PerSampleSideHarmonics {
 public:
  explicit PerSampleSideHarmonics(const SideHarmonicEnhancer& stage)
      : stage_(stage), k_(SideHarmonicEnhancerTestAccess::coefficients(stage)) {
    side170_.coeff = k_.side170;
    mid190_.coeff = k_.mid190;
    sat220_.coeff = k_.sat220;
    mid250_.coeff = k_.mid250;
  }

  void processLinked(std::span<float> left, std::span<float> right) {
    constexpr double kTransientOffset = 1.5848931924611136;
    constexpr double kTransientScale = 1.0 / 8.415106807538887;
    constexpr double kLowCut = 0.6451866107664246;
    constexpr double kSideCeiling = 0.92 / 1.08;
    constexpr double kInputHeadroom = 1.0839269140212036;
    const std::size_t n = std::min(left.size(), right.size());
    const Mode mode = stage_.mode();
    if (mode == Mode::Off && mix_ <= 0.0) return;
    const double blendTarget = mode == Mode::Low ? 1.0 : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const double inL = inputSample(left[i]);
      const double inR = inputSample(right[i]);
      const double s = (inL - inR) * 0.5;
      const double m = (inL + inR) * 0.5;
      const double sideHigh = s - side170_.process(s);
      const double midHigh = m - mid190_.process(m);
      const double shifted = k_.allpass * midHigh + allpassIn_ - k_.allpass * allpassOut_;
      allpassIn_ = midHigh;
      allpassOut_ = shifted;
      const double sideSat = std::clamp(saturate(std::clamp(3.2 * sideHigh, -4.0, 4.0)), -1.25, 1.25);
      const double midSat = 0.56 * std::clamp(saturate(std::clamp(2.6 * shifted, -4.0, 4.0)), -1.25, 1.25);
      fastPower_ += (m * m - fastPower_) * k_.cFast;
      slowPower_ += (m * m - slowPower_) * k_.cSlow;
      const double transient =
          std::clamp(((fastPower_ + 1e-12) / (slowPower_ + 1e-12) - kTransientOffset) * kTransientScale, 0.0, 1.0);
      midPower_ += (m * m - midPower_) * k_.c40;
      sidePower_ += (s * s - sidePower_) * k_.c40;
      const double roomForMid =
          std::clamp((0.28 - std::sqrt(sidePower_ / std::max(midPower_, 1e-12))) / 0.28, 0.0, 1.0);
      const double satHigh = sideSat - sat220_.process(sideSat);
      const double midPart = 0.44 * shifted + midSat;
      const double midPartHigh = midPart - mid250_.process(midPart);
      double z = s + (0.52 * sideHigh + 0.26 * satHigh) * (1.0 - 0.82 * transient) +
                 0.1 * roomForMid * (1.0 - 0.94 * transient) * midPartHigh;
      z = std::isfinite(z) ? std::clamp(z, -4.0, 4.0) : 0.0;
      inputPower_ += (m * m + s * s - inputPower_) * k_.c40;
      newSidePower_ += (z * z - newSidePower_) * k_.c40;
      double guardTarget = 1.0;
      guardFloorCrossings += (newSidePower_ > 1e-12) != guardAwake_ ? 1 : 0;
      guardAwake_ = newSidePower_ > 1e-12;
      if (newSidePower_ > 1e-12)
        guardTarget = std::clamp(
            std::sqrt(std::min(kSideCeiling * midPower_, std::max(kInputHeadroom * inputPower_ - midPower_, 0.0)) /
                      newSidePower_),
            0.2, 1.0);
      guard_ += (guardTarget - guard_) * (guardTarget < guard_ ? k_.c8 : k_.c350);
      z *= guard_;
      if (mode != Mode::Off)
        lowBlend_ = lowBlend_ < blendTarget ? std::min(blendTarget, lowBlend_ + k_.mixStep)
                                            : std::max(blendTarget, lowBlend_ - k_.mixStep);
      z = s + (z - s) * (1.0 - kLowCut * lowBlend_);
      mix_ = mode != Mode::Off ? std::min(1.0, mix_ + k_.mixStep) : std::max(0.0, mix_ - k_.mixStep);
      left[i] = clampOutput(inL + mix_ * (std::clamp(m + z, -8.0, 8.0) - inL), 8.0);
      right[i] = clampOutput(inR + mix_ * (std::clamp(m - z, -8.0, 8.0) - inR), 8.0);
      if (mode == Mode::Off && mix_ <= 0.0) {
        reset();
        return;
      }
    }
  }

  /** How often the new side power crossed the guard's 1e-12 floor, either way. */
  std::size_t guardFloorCrossings = 0;

 private:
  void reset() {
    for (OnePole* p : {&side170_, &mid190_, &sat220_, &mid250_}) p->state = 0.0;
    mix_ = lowBlend_ = allpassOut_ = allpassIn_ = 0.0;
    midPower_ = sidePower_ = fastPower_ = slowPower_ = inputPower_ = newSidePower_ = 0.0;
    guard_ = 1.0;
  }
  struct OnePole {
    double coeff = 0.0, state = 0.0;
    double process(double x) { return state += (x - state) * coeff; }
  };
  static double saturate(double x) {
    constexpr double kT = 0.32747739480870536;
    const double t = std::tanh(x);
    return t * (0.52 + 0.48 * (1.0 - kT * kT) / (1.0 + t * kT));
  }
  static double inputSample(float x) { return std::clamp(finiteSample(x), -8.0, 8.0); }

  const SideHarmonicEnhancer& stage_;
  SideHarmonicEnhancerTestAccess::Coefficients k_;
  OnePole side170_, mid190_, sat220_, mid250_;
  double mix_ = 0.0, lowBlend_ = 0.0, allpassOut_ = 0.0, allpassIn_ = 0.0;
  double midPower_ = 0.0, sidePower_ = 0.0, fastPower_ = 0.0, slowPower_ = 0.0;
  double inputPower_ = 0.0, newSidePower_ = 0.0, guard_ = 1.0;
  bool guardAwake_ = false;
};

/** The stage behind the side-by-side runner's stereo call. */
struct StereoSpans {
  SideHarmonicEnhancer& stage;
  void processLinked(std::span<float> l, std::span<float> r) { stage.process(l, r); }
};

TEST(SideHarmonicEnhancerBlockPasses, StayWithin1e7OfThePerSampleLoop) {
  constexpr double kRates[] = {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
  constexpr std::size_t kBlocks[] = {1, 17, 64, 512, 4096};
  // The modes the run steps through: in, across, faded out (to the early stop), back in and out.
  constexpr Mode kModes[] = {Mode::High, Mode::Low, Mode::Off, Mode::High, Mode::Off};
  for (const double rate : kRates) {
    const auto frames = static_cast<std::size_t>(1.5 * rate);
    const auto left = test::sibilantVoice(rate, frames, 1.5, 11);
    auto right = test::sibilantVoice(rate, frames, 1.0, 12);
    for (std::size_t i = 0; i < frames; ++i) right[i] = 0.7f * right[i] + 0.3f * left[i];
    for (const std::size_t block : kBlocks) {
      SideHarmonicEnhancer stage;
      stage.prepare(rate);
      stage.setMode(kModes[0]);
      PerSampleSideHarmonics reference(stage);
      StereoSpans spans{stage};
      const std::size_t step = frames / std::size(kModes);
      std::size_t next = 1;
      const double worst = test::largestDifferenceSideBySide(
          spans, reference, left, right, true, block,
          [&](std::size_t start) {
            if (next < std::size(kModes) && start + block > next * step) stage.setMode(kModes[next++]);
          },
          [](std::size_t) {});
      EXPECT_LE(worst, 1e-7) << "rate " << rate << " block " << block;
    }
  }
}

// A steady side tone whose new side power sits at the guard's 1e-12 threshold, swept in steps of
// 0.01 % of level: the guard must wake on the same samples as with the C library's tanh. (Were it
// to wake a sample apart, the difference would be about 1e-9 here and decay with the guard.)
TEST(SideHarmonicEnhancerBlockPasses, GuardThresholdTieSweptGivesTheSameOutput) {
  constexpr double kRate = 48000.0;
  // z ≈ 2.2·s for a small side tone above the high-passes: mean z² = 1e-12 about this amplitude.
  constexpr double kTieAmplitude = 6.404e-7;
  std::size_t runsAcross = 0;
  for (int step = -40; step <= 40; ++step) {
    const double amplitude = kTieAmplitude * (1.0 + 0.0001 * step);
    auto left = test::sine(1000.0, kRate, 19200, amplitude);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) right[i] = -left[i];
    SideHarmonicEnhancer stage;
    stage.prepare(kRate);
    stage.setMode(Mode::High);
    PerSampleSideHarmonics reference(stage);
    StereoSpans spans{stage};
    const double worst = test::largestDifferenceSideBySide(
        spans, reference, left, right, true, 64, [](std::size_t) {}, [](std::size_t) {});
    // At this level a sample's float step is about 1e-13, and a guard woken one sample apart
    // would move the output by about 1e-9, so the bound is far tighter than 1e-7.
    ASSERT_LE(worst, 1e-12) << step;
    // The power ripples about its mean: near the tie it crosses the floor again and again.
    if (reference.guardFloorCrossings > 2) ++runsAcross;
  }
  EXPECT_GT(runsAcross, 10u);
}

}  // namespace
}  // namespace corvane::dsp
