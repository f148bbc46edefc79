#pragma once

// Split-band de-esser: only the band above a gliding Linkwitz-Riley crossover is lowered, by a
// reduction that follows the high band's share of the full-band power.

#include <array>
#include <atomic>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

struct DeEsserSettings {
  bool enabled = false;
  double amount = 0.0;          // 0 to 1
  double frequencyHz = 6000.0;  // 3000 to 9000
  double maxReductionDb = 6.0;  // 1 to 60
};

class DeEsser {
 public:
  /** `widest` caps the vector width of the split filters (for tests of the narrower path). */
  explicit DeEsser(SimdLevel widest = SimdLevel::avx2) noexcept;

  /** Sets the rate (non-finite 48000, clamped to 8000..768000), designs the split at the stored
      crossover and jumps the enable and amount ramps to their targets. Does not allocate. */
  void prepare(double sampleRate) noexcept;
  /** As prepare, keeping the coefficients and the current crossover. */
  void reset() noexcept;
  /** Stores the settings; safe to call from another thread while audio runs. */
  void setSettings(DeEsserSettings settings) noexcept;
  void process(std::span<float> samples) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** Reduction applied to the high band on the last processed sample, dB. */
  [[nodiscard]] float lastReductionDb() const noexcept { return lastReductionDb_; }
  /** The crossover the split is currently designed for (before the Nyquist cap), Hz. */
  [[nodiscard]] double crossoverHz() const noexcept { return crossoverHz_; }
  /** The frequency the split sections are designed at (the crossover capped at 0.45·rate), Hz. */
  [[nodiscard]] double designFrequencyHz() const noexcept { return designHz_; }

 private:
  friend struct DeEsserTestAccess;  // the block-pass test reads the settings and prepared state

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  void designSections(double frequencyHz) noexcept;
  void clearRunningState() noexcept;
  [[nodiscard]] double enableTarget() const noexcept;
  [[nodiscard]] double amountTarget() const noexcept;

  // Written by the message thread while audio runs: each is one machine word read whole.
  std::atomic<float> enabled_{0.0f};
  std::atomic<float> amount_{0.0f};
  std::atomic<float> frequencyHz_{6000.0f};
  std::atomic<double> maxReductionDb_{6.0};
  static_assert(std::atomic<float>::is_always_lock_free && std::atomic<double>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double rampCoeff_ = 0.0;
  double envelopeAttack_ = 0.0;   // stored as 1 - coefficient
  double envelopeRelease_ = 0.0;  // stored as 1 - coefficient
  double reductionAttack_ = 0.0;
  double normalisedRise_ = 0.0;
  double normalisedFall_ = 0.0;
  double crossoverHz_ = 6000.0;
  double designHz_ = 6000.0;

  double envelopeHigh_ = 0.0;
  double envelopeFull_ = 0.0;
  double reductionDb_ = 0.0;
  double normalisedReduction_ = 0.0;
  double smoothedEnable_ = 0.0;
  double smoothedAmount_ = 0.0;
  float lastReductionDb_ = 0.0f;

  // Per channel: two cascaded low-pass sections, then two cascaded high-pass sections.
  std::array<std::array<Biquad, 4>, 2> sections_{};
  VectorDispatch kernels_;
};

}  // namespace corvane::dsp
