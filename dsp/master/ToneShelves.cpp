/*
 * Turns three 0…100 settings into decibels, then into linear gain targets, and applies them by
 * mixing one-pole low-passes with the input. Preparing puts the gains back to flat, so settings
 * have to be given after it. Mono and stereo calls share one loop, whose filter states carry over
 * from block to block until a reset.
 */
#include "dsp/master/ToneShelves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kLowShelfHz = 140.0;
constexpr double kHighShelfHz = 5200.0;
constexpr double kAirHz = 12000.0;
constexpr double kGainRampSeconds = 0.02;
constexpr double kOutputLimit = 32.0;

double onePoleCoefficient(double frequencyHz, double sampleRate) noexcept {
  return 1.0 - std::exp(-2.0 * std::numbers::pi * frequencyHz / sampleRate);
}

}  // namespace

void ToneShelves::prepare(double sampleRate) noexcept {
  const double rate = sanitiseRate(sampleRate, 8000.0, 768000.0);
  // The caps only matter at low rates: at 8000 Hz the upper two corners fall to 3360 and 3520 Hz.
  coefficients_ = {onePoleCoefficient(kLowShelfHz, rate), onePoleCoefficient(std::min(0.42 * rate, kHighShelfHz), rate),
                   onePoleCoefficient(std::min(0.44 * rate, kAirHz), rate)};
  for (auto& gain : gains_) {
    gain.reset(rate, kGainRampSeconds);
    gain.setCurrentAndTargetValue(1.0f);
  }
  reset();
}

void ToneShelves::reset() noexcept { states_ = {}; }

// The arithmetic stays in single precision, as the parameters that feed it are.
float ToneShelves::shelfGainDb(double setting) noexcept {
  float value = static_cast<float>(setting);
  // Infinity becomes 50 as well, not 100; a finite 75 gives (75 − 50) · 0.12 = 3 dB.
  if (!std::isfinite(value)) value = 50.0f;
  if (value < 0.0f) return -6.0f;
  return (std::min(value, 100.0f) - 50.0f) * 0.12f;
}

float ToneShelves::airGainDb(double setting) noexcept {
  float value = static_cast<float>(setting);
  if (!std::isfinite(value)) value = 0.0f;
  return value < 0.0f ? 0.0f : std::min(value, 100.0f) * 0.06f;
}

void ToneShelves::setSettings(const ToneShelvesSettings& settings) noexcept {
  const float targetsDb[3] = {shelfGainDb(settings.lowShelf), shelfGainDb(settings.highShelf), airGainDb(settings.air)};
  for (std::size_t b = 0; b < 3; ++b) gains_[b].setTargetValue(std::pow(10.0f, targetsDb[b] / 20.0f));
}

void ToneShelves::process(std::span<float> block) noexcept { run(block.data(), nullptr, block.size()); }

void ToneShelves::processLinked(std::span<float> left, std::span<float> right) noexcept {
  // An empty right span means mono, which runs on the left channel's filter states.
  if (right.empty()) {
    process(left);
    return;
  }
  run(left.data(), right.data(), std::min(left.size(), right.size()));
}

void ToneShelves::run(float* left, float* right, std::size_t frames) noexcept {
  const auto& a = coefficients_;
  float* channels[2] = {left, right};
  const std::size_t channelCount = right != nullptr ? 2 : 1;
  for (std::size_t i = 0; i < frames; ++i) {
    // The ramps advance once per frame, outside the channel loop, so both channels get the same
    // gain and a ramp lasts as long in stereo as in mono.
    const double gLow = gains_[0].getNextValue();
    const double gHigh = gains_[1].getNextValue();
    const double gAir = gains_[2].getNextValue();
    for (std::size_t ch = 0; ch < channelCount; ++ch) {
      float& sample = channels[ch][i];
      auto& s = states_[ch];
      const double x = finiteSample(sample);
      s[0] += (x - s[0]) * a[0];
      s[1] += (x - s[1]) * a[1];
      s[2] += (x - s[2]) * a[2];
      // On a constant input each state settles at x, so both high terms vanish and y tends to gLow
      // · x.
      const double y = x + (gLow - 1.0) * s[0] + (gHigh - 1.0) * (x - s[1]) + (gAir - 1.0) * (x - s[2]);
      sample = clampOutput(y, kOutputLimit);
    }
  }
}

}  // namespace corvane::dsp
