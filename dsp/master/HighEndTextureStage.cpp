/*
 * Reshapes a band around 4 kHz by adding a weighted copy of it to the signal or subtracting it.
 * processLinked() settles one gain per block from the measured and target values, and
 * processChannel() turns it into a per-sample change through two envelopes. prepare() must come
 * first; each channel keeps its own filters and envelopes across blocks.
 */
#include "dsp/master/HighEndTextureStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/master/HarshnessGuard.h"

namespace corvane::dsp {

void HighEndTextureStage::prepare(double sampleRate) noexcept {
  sampleRate_ = referenceStageRate(sampleRate);
  fastRelease_ = smoothingCoefficient(0.002, sampleRate_);
  slowAverage_ = smoothingCoefficient(0.08, sampleRate_);
  prepared_ = true;
  design();
  reset();
}

void HighEndTextureStage::reset() noexcept {
  for (Channel& c : channels_) {
    c.first.reset();
    c.second.reset();
    c.fast = c.slow = 0.0;
  }
  appliedDb_ = 0.0;
  guardActive_ = false;
}

void HighEndTextureStage::setSettings(const HighEndTextureStageSettings& settings) noexcept {
  settings_ = settings;
  if (prepared_) design();
}

void HighEndTextureStage::design() noexcept {
  const auto c = cookbook::bandPass(std::min(0.45 * sampleRate_, 4000.0), 2.0 / 3.0, sampleRate_);
  for (Channel& channel : channels_) channel.first.c = channel.second.c = c;
}

void HighEndTextureStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_ || !settings_.enabled) return;
  const HighEndTextureStageSettings& s = settings_;
  guardActive_ = false;
  // A sustain gap of 0.1 at full depth asks for 2 dB. The two steps below ease boosts only; with
  // twice the target presence-to-air, that becomes 1 dB.
  double g = (s.targetSustain - s.measuredSustain) * 20.0 * std::clamp(s.depth, 0.0, 1.0);
  if (g > 0.0 && s.targetPresenceToAir > 0.0) {
    const double rho = s.measuredPresenceToAir / s.targetPresenceToAir;
    if (rho > 1.0) g /= rho;
  }
  if (g > 0.0) g = harshnessGuarded(g, s.measuredHarshness, s.typicalHarshness, s.harshnessCeiling, guardActive_);
  // Taking magnitudes keeps the clamp's bounds in order even when maxGainDb is negative.
  g = std::clamp(g, -std::abs(s.maxGainDb), std::abs(s.maxGainDb));
  appliedDb_ = g;
  if (std::abs(g) < 1e-9) return;

  // This is the share of the band to add: +4 dB gives about 0.585.
  const double gain = std::pow(10.0, g / 20.0) - 1.0;
  if (left.data() == right.data()) {
    processChannel(channels_[0], left, left.size(), gain);
    return;
  }
  const std::size_t n = std::min(left.size(), right.size());
  processChannel(channels_[0], left, n, gain);
  processChannel(channels_[1], right, n, gain);
}

void HighEndTextureStage::processChannel(Channel& c, std::span<float> samples, std::size_t n, double gain) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    const double x = samples[i];
    const double b = c.second.process(c.first.process(x));
    const double level = std::abs(b);
    c.fast = level > c.fast ? level : level + (c.fast - level) * fastRelease_;
    c.slow = level + (c.slow - level) * slowAverage_;
    // Above the slow average the band is a transient (weight toward +1), below it a tail (-1).
    const double shape = 2.0 * c.fast / std::max(c.fast + c.slow, 1e-9) - 1.0;
    // The weight crosses zero at a shape of 0.5, where the fast envelope is three times the slow
    // one. In silence it is -1, but the band is then 0 and nothing changes.
    const double weight = shape < 0.0 ? -1.0 : 2.0 * std::min(shape, 1.0) - 1.0;
    samples[i] = static_cast<float>(x + gain * b * weight);
  }
}

}  // namespace corvane::dsp
