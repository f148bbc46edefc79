#pragma once

// Rounds off what rises above the output ceiling with a smooth tanh knee whose asymptote lies at
// 1.25 times the ceiling, anti-aliased with a first-order antiderivative.

#include <array>
#include <span>

namespace corvane::dsp {

struct SoftClipStageSettings {
  bool enabled = false;
  double ceilingDb = -1.0;  // -3 to -0.1 dBFS
  double amount = 1.0;      // 0 to 1
};

class SoftClipStage {
 public:
  /** Takes the rate (non-finite → 48000, clamped to 8 to 768 kHz) and jumps the smoothers. */
  void prepare(double sampleRate);
  /** Smoothers jump to their targets; previous samples and the readout return to 0. */
  void reset() noexcept;
  /** Stores the clamped settings; the smoothers move to them over 5 ms. */
  void setSettings(const SoftClipStageSettings& settings) noexcept;
  /** Clips one channel in place. */
  void process(std::span<float> block) noexcept;
  /** Clips two channels in place with shared smoothers. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** Largest reduction of the last block, 0 to 24 dB. */
  [[nodiscard]] float clipReductionDb() const noexcept { return clipReductionDb_; }

  /** The knee on values normalised to the ceiling: u inside ±1, beyond it 1 + tanh(4(|u| - 1))/4. */
  [[nodiscard]] static double knee(double u) noexcept;

 private:
  friend struct SoftClipStageTestAccess;  // the block-pass test runs the per-sample loop beside the resting pass

  void run(float* left, float* right, std::size_t frames) noexcept;
  /** The whole block at once where every sample keeps inside the knee with the smoothers at rest;
      false (nothing touched) where the per-sample loop must run. */
  bool runInsideKnee(float* left, float* right, std::size_t frames) noexcept;
  [[nodiscard]] double storedCeilingLinear() const noexcept;

  double sampleRate_ = 48000.0;
  double c5ms_ = 0.0;
  double enable_ = 0.0, ceiling_ = 0.8912509381337456, amount_ = 1.0;
  std::array<double, 2> previous_{};
  std::array<double, 2> integral_{}, integralCeiling_{-1.0, -1.0};  // last antiderivative and its ceiling
  float storedEnabled_ = 0.0f, storedCeilingDb_ = -1.0f, storedAmount_ = 1.0f;
  float clipReductionDb_ = 0.0f;
};

}  // namespace corvane::dsp
