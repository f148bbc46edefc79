/*
 * Mixes a delayed, low-passed copy of each channel into the other at a level that glides between
 * modes. Prepare sets the delay, filters and ramp; processing then moves the level once per sample
 * pair. Turning the mode off fades the bleed out first, after which the stage clears itself and
 * leaves samples untouched.
 */
#include "dsp/vocal/AnalogCrosstalk.h"

#include <algorithm>
#include <cmath>

namespace corvane::dsp {

namespace {

constexpr double kHighLevel = 0.007943282347242814;  // -42 dB
constexpr double kLowLevel = 0.001995262314968879;   // -54 dB

}  // namespace

void AnalogCrosstalk::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  const double rate = sampleRate_;
  // 48000 gives 1 sample and 96000 gives 2; the ceiling of 31 keeps the index inside the 32-slot
  // rings.
  delay_ = static_cast<int>(std::clamp(std::lround(rate / 44100.0), 1L, 31L));
  const auto lowPass = cookbook::lowPass(std::min(0.45 * rate, 6000.0), 0.7071067811865476, rate);
  toRight_.c = toLeft_.c = lowPass;
  // Sized for a climb from 0 to the high level, so reaching the low level takes about a quarter of
  // that time.
  rampStep_ = kHighLevel / std::max(0.012 * rate, 1.0);
  reset();
}

void AnalogCrosstalk::reset() noexcept {
  level_ = 0.0;
  toRight_.reset();
  toLeft_.reset();
  ringLeft_ = {};
  ringRight_ = {};
  ringIndex_ = 0;
}

void AnalogCrosstalk::setMode(int mode) noexcept { mode_ = static_cast<Mode>(std::clamp(mode, 0, 2)); }

void AnalogCrosstalk::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (mode_ == Mode::Off && level_ == 0.0) return;
  const double target = mode_ == Mode::High ? kHighLevel : (mode_ == Mode::Low ? kLowLevel : 0.0);
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    level_ = stepToward(level_, target, rampStep_);
    if (mode_ == Mode::Off && level_ == 0.0) {
      reset();
      return;
    }
    const double l = finiteSample(left[i]);
    const double r = finiteSample(right[i]);
    ringIndex_ = (ringIndex_ + 1) % delay_;
    const auto k = static_cast<std::size_t>(ringIndex_);
    // Read before the slot is overwritten: it holds the sample from delay_ steps ago, even when
    // delay_ is 1 and the index stays 0.
    const double delayedLeft = ringLeft_[k];
    const double delayedRight = ringRight_[k];
    ringLeft_[k] = l;
    ringRight_[k] = r;
    const double bleedIntoRight = toRight_.processGuarded(delayedLeft);
    const double bleedIntoLeft = toLeft_.processGuarded(delayedRight);
    left[i] = static_cast<float>(l + level_ * bleedIntoLeft);
    right[i] = static_cast<float>(r + level_ * bleedIntoRight);
  }
}

}  // namespace corvane::dsp
