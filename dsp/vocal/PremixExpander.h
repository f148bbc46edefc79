#pragma once

// The pre-mix downward expander behind the clean-up conditioner: a linked peak detector (8 ms),
// a gain computer with full expansion from 3 dB under its threshold down, none from 3 dB over it up
// and the quadratic knee (3 − over)²/12 between, the reduction capped at the depth, and a gain that
// opens in 2 ms when the signal returns and closes over 150 ms. A gain within 0.0001 dB of open snaps
// open, so the common open case leaves the samples untouched.

#include <array>
#include <cstddef>
#include <span>

namespace corvane::dsp {

struct PremixExpanderSettings {
  double thresholdDb = -49.0;  // where the knee is centred, dBFS
  double depthDb = 0.0;        // the largest reduction, 0…16 dB; 0 switches the expander off
};

class PremixExpander {
 public:
  /** The detector and gain coefficients for the rate; clears the state. */
  void prepare(double sampleRate) noexcept;
  /** Back to open: envelope and gain 0. */
  void reset() noexcept { state_ = {}; }
  void setSettings(const PremixExpanderSettings& settings) noexcept;

  void process(std::span<float> block) noexcept;
  /** Both channels take one gain from the larger of their two peaks. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The reduction a steady envelope settles at, in dB (0 or negative). */
  [[nodiscard]] static double staticGainDb(double envelopeDb, const PremixExpanderSettings& settings) noexcept;

  [[nodiscard]] const PremixExpanderSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] double gainDb() const noexcept { return state_.gainDb; }
  [[nodiscard]] double envelope() const noexcept { return state_.envelope; }

 private:
  friend struct PremixExpanderTestAccess;  // the block-pass test reads the coefficients
  static constexpr std::size_t kChunk = 256;

  void run(float* left, float* right, std::size_t frames) noexcept;
  void runChunk(float* left, float* right, std::size_t frames) noexcept;

  struct Coefficients {
    double attack = 0.0;
    double release = 0.0;
    double detector = 0.0;
  } coefficients_;
  struct State {
    double envelope = 0.0;  // linear peak envelope
    double gainDb = 0.0;
  } state_;
  PremixExpanderSettings settings_;
  // Scratch of the chunk being processed: the envelope's levels and their logarithms, then the
  // samples the gain closes on and their gains' exponents and powers.
  std::array<double, kChunk> level_{}, levelLog_{}, exponent_{}, gain_{};
  std::array<std::size_t, kChunk> closed_{};
};

}  // namespace corvane::dsp
