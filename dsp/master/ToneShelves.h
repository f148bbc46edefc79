#pragma once

// The master tone controls: a low shelf at 140 Hz, a high shelf at 5.2 kHz and an air shelf at
// 12 kHz (both held below 0.42 and 0.44 of the rate), each made from one one-pole low-pass,
// y = x + (gLow − 1)·lp140(x) + (gHigh − 1)·(x − lp5200(x)) + (gAir − 1)·(x − lp12000(x)).
// The three gains ramp linearly over 20 ms; at their rest values (50, 50, 0) the block passes
// unchanged, sample for sample.

#include <array>
#include <span>

#include "dsp/GainRamp.h"

namespace corvane::dsp {

struct ToneShelvesSettings {
  double lowShelf = 50.0;   // 0…100, 50 flat, ±6 dB at the ends
  double highShelf = 50.0;  // 0…100, 50 flat, ±6 dB at the ends
  double air = 0.0;         // 0…100, 0 flat, +6 dB at 100
};

class ToneShelves {
 public:
  /** The three coefficients for the rate; the gains at 1 (flat) with a 20 ms ramp; clear states. */
  void prepare(double sampleRate) noexcept;
  /** Clears the filter states; the gains keep their ramp. */
  void reset() noexcept;
  /** Gives the three gains their new targets (a value that is not finite counts as rest). */
  void setSettings(const ToneShelvesSettings& settings) noexcept;

  void process(std::span<float> block) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The gain in dB of a shelf setting (also for the high shelf): ±6 dB at the ends of 0…100. */
  [[nodiscard]] static float shelfGainDb(double value) noexcept;
  /** The gain in dB of the air setting: 0 to +6 dB over 0…100. */
  [[nodiscard]] static float airGainDb(double value) noexcept;
  [[nodiscard]] const std::array<double, 3>& coefficients() const noexcept { return coefficients_; }

 private:
  void run(float* left, float* right, std::size_t frames) noexcept;

  std::array<GainRamp, 3> gains_{};
  // Low shelf, high shelf and air: one-pole coefficients and, per channel, their states.
  std::array<double, 3> coefficients_{};
  std::array<std::array<double, 3>, 2> states_{};
};

}  // namespace corvane::dsp
