#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "analysis/PitchEstimate.h"
#include "dsp/VectorDispatch.h"

namespace corvane::analysis {

/** The detector's fixed tuning; every instance uses these values. */
struct YinSettings {
  double minFrequencyHz = 55.0;          ///< longest lag = ceil(rate / 55)
  double maxFrequencyHz = 1200.0;        ///< shortest lag = floor(rate / 1200), at least 2
  double threshold = 0.14;               ///< absolute threshold on the normalised difference
  double voicingThreshold = 0.62;        ///< least confidence of a voiced frame
  double gateDb = -65.0;                 ///< quieter frames are not analysed
  double referenceHz = 440.0;            ///< pitch of MIDI note 69
  double continuityBonus = 0.18;         ///< largest allowance for a lag near the previous voiced lag
  double continuityWindowCents = 700.0;  ///< beyond this distance continuity gives nothing
};

/** A chosen period of the normalised difference function. */
struct YinCandidate {
  std::uint64_t lag = 0;      ///< whole samples
  double refinedLag = 0.0;    ///< after parabolic interpolation
  double aperiodicity = 1.0;  ///< normalised difference at the lag, clamped to 0…1
  double periodicity = 0.0;   ///< 1 - aperiodicity
  double confidence = 0.0;
  bool valid = false;
};

/** YIN fundamental-frequency estimator for one mono frame, with octave checks, a second look at the
    newest half of the frame, continuity with the previous voiced frame and a voicing decision.

    The analysis of a frame is a resumable state machine: `beginProcess` starts it and
    `processSlice(budget)` advances it by at most `budget` steps (one step per sample or per lag,
    each bounded to 256 multiply-adds), so an audio-thread caller can spread a frame over many
    blocks. `process` runs the same machine to the end at once; both give bit-identical results.
    Nothing allocates after `prepare`. */
class YinPitchDetector {
 public:
  YinPitchDetector() = default;

  /** Sizes the difference buffers for frames of up to `maxFrame` samples and clears all state. */
  void prepare(double sampleRate, std::uint64_t maxFrame);

  /** Forgets the continuity (previous lag, unvoiced run), the frame and the result. */
  void reset() noexcept;

  /** Starts a frame. The samples are not copied and must stay valid until the analysis is done. */
  void beginProcess(std::span<const float> frame) noexcept;

  /** Starts a frame that begins `position` samples into a stream, for a caller that analyses
      overlapping frames of one stream. Each lag's difference sum is then built from sums over
      blocks of its terms (a few units in the last place from the one-run sums of the frame-only
      form), and where the frame overlaps the last frame so built, by a multiple of the stride's
      block span, the block sums the two share are taken over instead of summed again. The overlap
      is compared sample by sample first and a block sum depends on nothing but its terms, so the
      result is bit for bit the same whatever the positions say. */
  void beginProcess(std::span<const float> frame, std::uint64_t position) noexcept;

  /** Advances the analysis by at most `budget` steps; true once the frame is done. A budget of 0
      only reports; an idle detector does nothing and reports false. */
  bool processSlice(std::uint64_t budget) noexcept;

  /** Does what `calls` calls of `processSlice(budget)` would, stopping after the one that finishes
      the frame; returns that call's number (from 1), or 0 when the frame is not done after them all. */
  std::uint64_t processSlices(std::uint64_t budget, std::uint64_t calls) noexcept;

  /** The current frame's result (final once `processSlice` has reported true). */
  [[nodiscard]] const PitchEstimate& processResult() const noexcept { return result_; }

  /** Analyses a whole frame at once. */
  PitchEstimate process(std::span<const float> frame) noexcept;

  /** The continuity carried into the next frame: the refined lag of the last voiced frame (0 when
      forgotten or none) and the unvoiced frames since. */
  [[nodiscard]] double previousLag() const noexcept { return previousLag_; }
  [[nodiscard]] std::uint32_t unvoicedRun() const noexcept { return unvoicedRun_; }

  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] const YinSettings& settings() const noexcept { return settings_; }

 private:
  friend struct YinPitchDetectorTestAccess;

  struct Statistics {
    double sum = 0.0;  // becomes the mean once the pass is over
    double sumSquares = 0.0;
    double deviation = 0.0;
    std::uint64_t finiteCount = 0;
  };

  enum State : std::int32_t {
    kIdle = 0,
    kCheck = 1,
    kStatistics = 2,
    kDifference = 3,
    kNormalise = 4,
    kChoose = 5,
    kRecentStatistics = 6,
    kRecentDifference = 7,
    kRecentNormalise = 8,
    kDecide = 9,
    kFinish = 10,
    kDone = 11,
  };

  /** One analysed span (the whole frame or its newest part) of clean frames: its samples by stride
      phase and, per lag, the sums of its blocks of lagsums::kBlockTerms stride terms, a ring of
      `slots` per lag. The planes of the last frame whose lags were all summed stay beside the
      current ones, so the next frame can check what it shares with it. */
  struct BlockCache {
    std::vector<double> planes[2];
    std::vector<double> sums;
    std::uint64_t slots = 0;
    std::uint64_t kept = 0;  // planes[kept] hold the cached frame
    bool valid = false;
    std::uint64_t position = 0;
    std::uint64_t length = 0;
    std::uint64_t lags = 0;
    std::uint64_t base = 0;   // slot of block 0 of the frame being (or last) summed
    std::uint64_t shift = 0;  // blocks the frame moved by since the cached one (slots: nothing shared)

    [[nodiscard]] double* writePlanes() noexcept { return planes[1 - kept].data(); }
  };

  bool advance(std::uint64_t& budget, std::uint64_t& checked) noexcept;
  void startBlocks(BlockCache& cache, std::uint64_t position, std::uint64_t length, std::uint64_t lags) noexcept;
  void finishBlocks(BlockCache& cache) noexcept;
  void endUnvoiced() noexcept;
  void finishStatistics() noexcept;
  void finishRecentStatistics() noexcept;
  [[nodiscard]] bool recentUsable() const noexcept;
  void decide() noexcept;
  void finish() noexcept;
  void statisticsStep(const float* x, std::uint64_t length, double* planes, Statistics& stats,
                      std::uint64_t& budget) noexcept;
  void normaliseStep(double* d, std::uint64_t longestLag, std::uint64_t& budget) noexcept;
  void differenceStep(BlockCache& cache, std::uint64_t length, std::uint64_t longestLag, std::uint64_t budget,
                      double* out) noexcept;

  double sampleRate_ = 48000.0;
  std::uint64_t maxFrame_ = 0;
  YinSettings settings_{};
  std::vector<double> primary_;
  std::vector<double> recent_;
  // The frame's and the recent part's samples regrouped by stride phase, written during the
  // statistics passes, so each lag of a clean frame sums two contiguous runs, with their block sums.
  BlockCache wholeBlocks_;
  BlockCache recentBlocks_;
  std::uint64_t position_ = 0;
  bool positioned_ = false;
  double previousLag_ = 0.0;
  std::uint32_t unvoicedRun_ = 0;
  std::int32_t state_ = kIdle;
  std::span<const float> frame_{};
  YinSettings snapshot_{};
  PitchEstimate result_{};
  std::uint64_t step_ = 0;
  // Lags below this already hold their difference: a clean frame's lags are summed a few at a time
  // (neighbouring lags side by side in vector lanes), ahead of the steps that count them.
  std::uint64_t differencesReady_ = 0;
  dsp::VectorDispatch lagKernels_;  // the AVX2 lag sums, where the processor has them
  std::uint64_t shortestLag_ = 0;
  std::uint64_t longestLag_ = 0;
  std::uint64_t recentLength_ = 0;
  std::uint64_t recentLongestLag_ = 0;
  Statistics whole_{};
  Statistics recentStats_{};
  double runningSum_ = 0.0;
  YinCandidate candidate_{};
  bool recentAdopted_ = false;
};

}  // namespace corvane::analysis
