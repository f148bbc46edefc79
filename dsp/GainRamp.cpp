/*
 * Keeps one value moving in a straight line by counting samples down. Setting a target fixes the
 * step and the count, each draw spends one count, and the block methods draw once per frame, so a
 * ramp carries over from one block to the next. Set the ramp length before the target: until then
 * it is 0 and targets jump.
 */
#include "dsp/GainRamp.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::dsp {

namespace {

// The framework's test for "the same value": within the smallest normal float, or within one
// epsilon of the larger magnitude; values that are not finite must match exactly.
bool sameValue(float a, float b) noexcept {
  // Two equal infinities match here, whereas their difference would be NaN and fail both tests
  // below.
  if (!(std::isfinite(a) && std::isfinite(b))) return a == b;
  const float difference = std::abs(a - b);
  return difference <= std::numeric_limits<float>::min() ||
         difference <= std::numeric_limits<float>::epsilon() * std::max(std::abs(a), std::abs(b));
}

}  // namespace

void GainRamp::reset(double sampleRate, double rampSeconds) noexcept {
  reset(static_cast<int>(std::floor(rampSeconds * sampleRate)));
}

void GainRamp::reset(int steps) noexcept {
  stepsToTarget_ = steps;
  setCurrentAndTargetValue(target_);
}

void GainRamp::setCurrentAndTargetValue(float value) noexcept {
  target_ = current_ = value;
  countdown_ = 0;
}

void GainRamp::setTargetValue(float value) noexcept {
  // Compared with the target, not the current value, so repeating a target mid-ramp leaves the
  // countdown running.
  if (sameValue(value, target_)) return;
  if (stepsToTarget_ <= 0) {
    setCurrentAndTargetValue(value);
    return;
  }
  target_ = value;
  countdown_ = stepsToTarget_;
  // Starts from the current value, so retargeting mid-ramp does not jump: 0 to 1 over 4 steps
  // gives 0.25, 0.5, 0.75, 1.
  step_ = (target_ - current_) / static_cast<float>(countdown_);
}

void GainRamp::rampAcross(float value, int numSamples) noexcept {
  // The previous ramp has ended on its target by now when it, too, spanned its block.
  reset(numSamples);
  setTargetValue(value);
}

float GainRamp::getNextValue() noexcept {
  if (!isSmoothing()) return target_;
  --countdown_;
  // The last step assigns the target, so rounding gathered from repeated additions does not
  // remain.
  if (isSmoothing())
    current_ += step_;
  else
    current_ = target_;
  return current_;
}

float GainRamp::skip(int numSamples) noexcept {
  if (numSamples >= countdown_) {
    setCurrentAndTargetValue(target_);
    return target_;
  }
  current_ += step_ * static_cast<float>(numSamples);
  countdown_ -= numSamples;
  return current_;
}

void GainRamp::process(std::span<float> block) noexcept {
  for (float& x : block) x *= getNextValue();
}

void GainRamp::processLinked(std::span<float> left, std::span<float> right) noexcept {
  // An empty right side means mono; the shorter-length rule below would otherwise process nothing.
  if (right.empty()) {
    process(left);
    return;
  }
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float gain = getNextValue();
    left[i] *= gain;
    right[i] *= gain;
  }
}

void GainRamp::mix(std::span<float> wet, std::span<const float> dry) noexcept {
  const std::size_t n = std::min(wet.size(), dry.size());
  for (std::size_t i = 0; i < n; ++i) wet[i] = dry[i] + (wet[i] - dry[i]) * getNextValue();
}

void GainRamp::mixLinked(std::span<float> wetLeft, std::span<float> wetRight, std::span<const float> dryLeft,
                         std::span<const float> dryRight) noexcept {
  if (wetRight.empty()) {
    mix(wetLeft, dryLeft);
    return;
  }
  const std::size_t n = std::min({wetLeft.size(), wetRight.size(), dryLeft.size(), dryRight.size()});
  for (std::size_t i = 0; i < n; ++i) {
    // Drawn once per frame: a draw per channel would split the gains and halve the ramp's
    // duration.
    const float amount = getNextValue();
    wetLeft[i] = dryLeft[i] + (wetLeft[i] - dryLeft[i]) * amount;
    wetRight[i] = dryRight[i] + (wetRight[i] - dryRight[i]) * amount;
  }
}

}  // namespace corvane::dsp
