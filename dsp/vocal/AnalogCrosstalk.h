#pragma once

// Channel bleed of the analog modes: each channel receives the other, delayed by about 23 µs and
// low-passed at 6 kHz, at -54 or -42 dB, ramped over 12 ms.

#include <array>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

class AnalogCrosstalk {
 public:
  enum class Mode : int { Off = 0, Low = 1, High = 2 };

  /** Sets the rate (non-finite 48000, clamped to 8000..768000), the delay and the filters; clears. */
  void prepare(double sampleRate) noexcept;
  /** Clears the level, the filter states, the rings and the ring index. */
  void reset() noexcept;
  void setMode(Mode mode) noexcept { setMode(static_cast<int>(mode)); }
  /** Any int is clamped to Off..High. */
  void setMode(int mode) noexcept;
  /** Adds each channel's bleed into the other; there is no mono form. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] Mode mode() const noexcept { return mode_; }
  [[nodiscard]] int delaySamples() const noexcept { return delay_; }
  [[nodiscard]] double level() const noexcept { return level_; }

 private:
  double sampleRate_ = 48000.0;
  double level_ = 0.0;
  double rampStep_ = 0.0;
  int delay_ = 1;
  int ringIndex_ = 0;
  std::array<double, 32> ringLeft_{};
  std::array<double, 32> ringRight_{};
  Biquad toRight_{};
  Biquad toLeft_{};
  Mode mode_ = Mode::Off;
};

}  // namespace corvane::dsp
