/*
 * Derives one side gain per block from the measured and target centre-to-side ratios, then adds a
 * band-passed, scaled copy of the side to the left and subtracts it from the right. The meters are
 * cleared at the start of each call, so a skipped block reads as no gain.
 */
#include "dsp/master/VocalSizingStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/master/HarshnessGuard.h"

namespace corvane::dsp {

void VocalSizingStage::prepare(double sampleRate) noexcept {
  sampleRate_ = referenceStageRate(sampleRate);
  prepared_ = true;
  design();
  reset();
}

void VocalSizingStage::reset() noexcept {
  first_.reset();
  second_.reset();
  appliedDb_ = 0.0;
  guardActive_ = false;
}

void VocalSizingStage::setSettings(const VocalSizingStageSettings& settings) noexcept {
  settings_ = settings;
  if (prepared_) design();
}

void VocalSizingStage::design() noexcept {
  first_.c = second_.c = cookbook::bandPass(std::min(0.45 * sampleRate_, 1000.0), 0.8 / 3.0, sampleRate_);
}

void VocalSizingStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  appliedDb_ = 0.0;
  guardActive_ = false;
  const VocalSizingStageSettings& s = settings_;
  // The negated comparison also leaves when either steady fraction is NaN.
  if (!prepared_ || !s.enabled || left.data() == right.data() || !(s.minSteadyFraction <= s.steadyFraction)) return;
  const std::size_t n = std::min(left.size(), right.size());

  // A larger centre-to-side target lowers the side.
  double g = (s.targetCentreToSideDb - s.measuredCentreToSideDb) * -0.5 * std::clamp(s.depth, 0.0, 1.0);
  // With a target of 12 dB, a measured 8 and depth 1, g is −2 dB, a cut, so it goes through the
  // guard; boosts bypass it.
  if (g < 0.0) g = harshnessGuarded(g, s.measuredHarshness, s.typicalHarshness, s.harshnessCeiling, guardActive_);
  // The magnitudes keep the clamp's bounds in order even for a negative maximum.
  g = std::clamp(g, -std::abs(s.maxGainDb), std::abs(s.maxGainDb));
  appliedDb_ = g;
  if (std::abs(g) < 1e-9) return;

  // Only the change is injected: −2 dB gives 0.794 − 1 = −0.206 of the band.
  const double gain = std::pow(10.0, g / 20.0) - 1.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double l = left[i], r = right[i];
    const double b = second_.process(first_.process((l - r) / 2.0));
    const double injected = gain * b;
    left[i] = static_cast<float>(l + injected);
    right[i] = static_cast<float>(r - injected);
  }
}

}  // namespace corvane::dsp
