#pragma once

#include <array>
#include <cstdint>

namespace corvane::analysis {

/** A detected key: tonic 0 = C … 11 = B, with its mode. */
struct KeyEstimate {
  std::int32_t tonic = 0;
  bool minor = false;
  double confidence = 0.0;  ///< 0…1: how clearly the best key beats the runner-up
  bool valid = false;
};

/** Running key estimate from voiced pitches: a decaying pitch-class histogram (12 s time constant)
    correlated with the Krumhansl-Kessler major and minor profiles in all twelve keys. */
class KeyEstimator {
 public:
  /** Empties the histogram. */
  void reset() noexcept;

  /** Ages the histogram by `seconds`, then adds a pitch weighted by its confidence, shared linearly
      between the two nearest pitch classes. A confidence of 0 only ages. */
  void update(double midi, double confidence, double seconds) noexcept;

  /** The best of the 24 keys; invalid until the decayed weight reaches 8 or when no key stands out. */
  [[nodiscard]] KeyEstimate estimate() const noexcept;

  [[nodiscard]] double totalWeight() const noexcept { return totalWeight_; }

 private:
  std::array<double, 12> histogram_{};
  double timeConstant_ = 12.0;
  double totalWeight_ = 0.0;
};

}  // namespace corvane::analysis
