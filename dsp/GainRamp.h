#pragma once

// A gain or mix amount that moves linearly to each new target, applied per sample. It counts and
// steps exactly as the framework's linear smoothed value (single precision, the same tolerance for
// "no change"), so code moved onto it renders the same samples; a target that does not move never
// restarts the ramp, and a steady value multiplies every sample by the same number.

#include <span>

namespace corvane::dsp {

class GainRamp {
 public:
  GainRamp() = default;
  explicit GainRamp(float initial) noexcept : current_(initial), target_(initial) {}

  /** Sets the ramp length to floor(seconds × rate) samples and lands on the target at once. */
  void reset(double sampleRate, double rampSeconds) noexcept;
  /** Sets the ramp length in samples and lands on the target at once. */
  void reset(int steps) noexcept;
  /** Jumps to a value with no ramp. */
  void setCurrentAndTargetValue(float value) noexcept;
  /** Ramps to a new target over the ramp length; a target within a float's rounding of the current
      target changes nothing, and a ramp length of 0 jumps. */
  void setTargetValue(float value) noexcept;
  /** Ramps from the current value to `value` across the next `numSamples` samples. */
  void rampAcross(float value, int numSamples) noexcept;

  /** Advances one sample and returns the value for it. */
  float getNextValue() noexcept;
  /** Advances `numSamples` samples at once. */
  float skip(int numSamples) noexcept;
  [[nodiscard]] float getCurrentValue() const noexcept { return current_; }
  [[nodiscard]] float getTargetValue() const noexcept { return target_; }
  [[nodiscard]] bool isSmoothing() const noexcept { return countdown_ > 0; }

  /** Multiplies one channel by the ramp, one value per sample. */
  void process(std::span<float> block) noexcept;
  /** Multiplies two channels by the same ramp. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** Blends `dry` into `wet` in place: wet = dry + (wet − dry) × value, one value per sample. */
  void mix(std::span<float> wet, std::span<const float> dry) noexcept;
  /** The two-channel form of `mix` with one ramp. */
  void mixLinked(std::span<float> wetLeft, std::span<float> wetRight, std::span<const float> dryLeft,
                 std::span<const float> dryRight) noexcept;

 private:
  float current_ = 0.0f;
  float target_ = 0.0f;
  float step_ = 0.0f;
  int countdown_ = 0;
  int stepsToTarget_ = 0;
};

}  // namespace corvane::dsp
