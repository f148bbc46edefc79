#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/VectorDispatch.h"

namespace corvane::analysis {

/** A tempo reading: bpm 0 when there is none. */
struct TempoEstimate {
  double bpm = 0.0;
  double confidence = 0.0;  ///< 0…1
  bool valid = false;
};

/** Live tempo in beats per minute. Six band-pass filters run per sample; every hop (about 5 ms) the
    rise of their log levels becomes one onset-strength value in a ring of recent history. The
    autocorrelation sums of that history are kept up to date as each onset arrives and the oldest
    leaves, so a reading costs only the normalisation and the score. On request a reading is taken
    and held back while the budget of each call counts off the products a direct sweep of the
    history would take, which fixes the moment it appears; a harmonic score with
    a prior centred on 130 BPM picks a beat period between 55 and 200 BPM. Nothing allocates after
    `prepare`. */
class TempoEstimator {
 public:
  static constexpr std::size_t kAutocorrelationSize = 1024;

  /** Sizes the onset history to `seconds` (at least 4 s) of frames of `hop` samples (at least 16)
      and designs the filters. Ends a sweep in progress, whose snapshot it replaces. */
  void prepare(double sampleRate, std::uint64_t hop, double seconds);

  /** Clears the onset history and the filters; a sweep in progress and the last result stay. */
  void reset() noexcept;

  /** Feeds one input sample. Does nothing before `prepare`. */
  void processSample(float x) noexcept { process(std::span<const float>(&x, 1)); }

  /** Feeds samples, exactly as one `processSample` call each would. Does nothing before `prepare`. */
  void process(std::span<const float> samples) noexcept;

  /** Advances the sweep by at most max(budget, 1) products, starting one when at least 4 s of
      onsets exist (the reading is taken then, from the history as it stands); true exactly when a
      sweep finished in this call and `result()` was replaced. A sweep of n onsets and longest lag
      L counts the L·n − L(L+1)/2 products of its lags, and finishes in the first call whose budget
      exceeds what is left. */
  bool advanceSweep(std::uint64_t budget) noexcept;

  /** Input samples still to come before a sweep can start: 0 once 4 s of onsets exist. */
  [[nodiscard]] std::uint64_t samplesUntilSweepPossible() const noexcept;

  /** Products the running sweep has still to count (0 when none runs). */
  [[nodiscard]] std::uint64_t remainingProducts() const noexcept { return sweepActive_ ? remainingProducts_ : 0; }

  /** The onset `age` frames before the newest (0 beyond the history). */
  [[nodiscard]] double onset(std::uint64_t age) const noexcept {
    return age < filled_ ? ring_[writePosition_ + ringSize_ - 1 - age] : 0.0;
  }

  /** The normalised autocorrelation of the last reading, by lag (entry 0 unused). */
  [[nodiscard]] std::span<const double> autocorrelation() const noexcept { return autocorrelation_; }

  /** The tempo a normalised autocorrelation `r` (by lag, entry 0 unused, entries 1…longestLag
      used) of `n` onsets at `framesPerMinute` reads as. */
  [[nodiscard]] static TempoEstimate scoreAutocorrelation(std::span<const double> r, std::uint64_t n,
                                                          std::uint64_t longestLag, double framesPerMinute) noexcept;

  [[nodiscard]] const TempoEstimate& result() const noexcept { return result_; }
  [[nodiscard]] bool sweepActive() const noexcept { return sweepActive_; }
  [[nodiscard]] std::uint64_t hop() const noexcept { return hop_; }
  [[nodiscard]] double framesPerSecond() const noexcept { return sampleRate_ / static_cast<double>(hop_); }
  [[nodiscard]] std::size_t ringSize() const noexcept { return ringSize_; }
  [[nodiscard]] std::uint64_t filled() const noexcept { return filled_; }

 private:
  void finishFrame() noexcept;
  void startSweep(std::uint64_t n) noexcept;

  double sampleRate_ = 48000.0;
  std::uint64_t hop_ = 16;
  std::uint64_t hopSampleCount_ = 0;
  // The six band-pass filters, band by band in each array so that neighbouring bands run side by
  // side in vector lanes.
  struct Filters {
    std::array<double, 6> b0{}, b1{}, b2{}, a1{}, a2{};
    std::array<double, 6> s1{}, s2{};
  } filters_;
  std::array<double, 6> bandEnergies_{};
  std::array<double, 6> bandLevels_{};
  // The onset history twice over (an onset at i and i + ringSize_), so the run of onsets after any
  // position is contiguous: the partners of the onset about to leave are one forward run.
  std::vector<double> ring_;
  std::size_t ringSize_ = 0;
  // The newest maxLag_ + 1 onsets newest first, also twice over: the partners of a new onset are
  // one forward run from recentPosition_ + 1.
  std::vector<double> recent_;
  std::size_t recentPosition_ = 0;
  std::uint64_t maxLag_ = 0;
  // Σ onset[t]·onset[t − lag] over the history, by lag, as a rounded sum and its rounding error:
  // products enter and leave by error-free two-sums, so hours of sliding do not drift.
  std::vector<double> lagSums_;
  std::vector<double> lagErrors_;
  dsp::VectorDispatch lagKernels_;  // the AVX2 running sums, where the processor has them
  std::vector<double> autocorrelation_;
  std::uint64_t writePosition_ = 0;
  std::uint64_t filled_ = 0;
  // squareSums_[i] = Σ onset² over the newest i onsets, summed newest first.
  std::vector<double> squareSums_;
  std::uint64_t remainingProducts_ = 0;
  TempoEstimate pending_{};
  bool sweepActive_ = false;
  TempoEstimate result_{};
};

}  // namespace corvane::analysis
