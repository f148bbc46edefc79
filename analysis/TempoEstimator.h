#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/DspConventions.h"

namespace corvane::analysis {

/** A tempo reading: bpm 0 when there is none. */
struct TempoEstimate {
  double bpm = 0.0;
  double confidence = 0.0;  ///< 0…1
  bool valid = false;
};

/** Live tempo in beats per minute. Six band-pass filters run per sample; every hop (about 5 ms) the
    rise of their log levels becomes one onset-strength value in a ring of recent history. On
    request a snapshot of the ring is autocorrelated in an amortised sweep (each call does at most
    a given number of multiply-adds and resumes where it stopped), and a harmonic score with a prior
    centred on 130 BPM picks a beat period between 55 and 200 BPM. Nothing allocates after `prepare`. */
class TempoEstimator {
 public:
  static constexpr std::size_t kAutocorrelationSize = 1024;

  /** Sizes the onset history to `seconds` (at least 4 s) of frames of `hop` samples (at least 16)
      and designs the filters. Ends a sweep in progress, whose snapshot it replaces. */
  void prepare(double sampleRate, std::uint64_t hop, double seconds);

  /** Clears the onset history and the filters; a sweep in progress and the last result stay. */
  void reset() noexcept;

  /** Feeds one input sample. Does nothing before `prepare`. */
  void processSample(float x) noexcept;

  /** Advances the autocorrelation sweep by at most max(budget, 1) products, starting one when at
      least 4 s of onsets exist; true exactly when a sweep finished in this call and `result()`
      was replaced. */
  bool advanceSweep(std::uint64_t budget) noexcept;

  [[nodiscard]] const TempoEstimate& result() const noexcept { return result_; }
  [[nodiscard]] bool sweepActive() const noexcept { return sweepActive_; }
  [[nodiscard]] std::uint64_t hop() const noexcept { return hop_; }
  [[nodiscard]] double framesPerSecond() const noexcept { return sampleRate_ / static_cast<double>(hop_); }
  [[nodiscard]] std::size_t ringSize() const noexcept { return ring_.size(); }
  [[nodiscard]] std::uint64_t filled() const noexcept { return filled_; }

 private:
  struct Band {
    dsp::BiquadCoefficients c;
    double s1 = 0.0;
    double s2 = 0.0;
  };

  [[nodiscard]] TempoEstimate scoreFromAutocorrelation(std::uint64_t n, std::uint64_t longestLag) const noexcept;
  [[nodiscard]] double autocorrelationAt(double lag, std::uint64_t sweepLongestLag) const noexcept;
  [[nodiscard]] double harmonicScore(double lag, std::uint64_t sweepLongestLag) const noexcept;
  [[nodiscard]] double refinedLag(std::uint64_t j, std::uint64_t sweepLongestLag) const noexcept;

  double sampleRate_ = 48000.0;
  std::uint64_t hop_ = 16;
  std::uint64_t hopSampleCount_ = 0;
  std::array<Band, 6> bands_{};
  std::array<double, 6> bandEnergies_{};
  std::array<double, 6> bandLevels_{};
  std::vector<double> ring_;
  std::vector<double> autocorrelation_;
  std::uint64_t writePosition_ = 0;
  std::uint64_t filled_ = 0;
  std::vector<double> snapshot_;
  std::uint64_t sweepLength_ = 0;
  std::uint64_t sweepLongestLag_ = 0;
  std::uint64_t sweepLag_ = 0;
  std::uint64_t sweepPosition_ = 0;
  // The cross-product sums of the lags [groupFirst_, groupEnd_), computed side by side when the
  // sweep reaches the first of them; the budget still counts every product at its lag, so a sweep
  // ends in the same call as one that sums lag by lag, with the same bits.
  std::array<double, 8> groupXY_{};
  std::uint64_t groupFirst_ = 0;
  std::uint64_t groupEnd_ = 0;
  // squareSums_[i] = Σ snapshot[j]² for j < i: each lag's two energies come from it at once.
  std::vector<double> squareSums_;
  bool sweepActive_ = false;
  TempoEstimate result_{};
};

}  // namespace corvane::analysis
