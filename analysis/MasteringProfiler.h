#pragma once

// Measures a whole source the way a mastering engineer reads it: integrated loudness (ITU-R
// BS.1770: K-weighting, 400 ms blocks, absolute gate -70 LUFS, relative gate -10 LU), loudness range
// (EBU Tech 3342: 3 s short-term loudness, relative gate -20 LU, 10th to 95th percentile), sample and
// true peak, peak-to-loudness ratio, stereo correlation and side share, the same stereo figures
// below 120 Hz and the energy share there.
//
// Blocks are built from 100 ms power hops (a 400 ms block per hop once four exist, a 3 s short-term
// block every tenth hop once thirty exist), and both gates and percentiles work on histograms of
// 0.25 LU bins from -100 to +60 LUFS, so a source of any length measures in fixed memory and the
// measuring path never allocates.

#include <array>
#include <cstdint>
#include <span>

#include "analysis/MasteringProfileResult.h"
#include "analysis/TruePeakDetector.h"
#include "dsp/DspConventions.h"

namespace corvane::analysis {

class MasteringProfiler {
 public:
  static constexpr int kBins = 640;
  static constexpr int kShortTermHops = 30;
  static constexpr std::size_t kScratchSize = 256;

  /** Designs the filters for the rate and clears everything. False (and unprepared) for a rate
      outside 8 kHz…768 kHz or when the true-peak detector cannot be prepared. */
  bool prepare(double sampleRate);

  /** Clears the measurement and the result; leaves capture. */
  void reset() noexcept;

  /** Clears everything and starts measuring. */
  void beginFullSourceCapture() noexcept;

  /** Measures a mono block while capturing. */
  void process(std::span<const float> samples) noexcept;

  /** Measures a stereo block while capturing: pairs up to the shorter channel, the rest of the
      longer one as mono; an empty channel makes the call a mono call on the other. */
  void process(std::span<const float> left, std::span<const float> right) noexcept;

  /** Ends the capture and computes the result (only the reset result when no capture was begun). */
  void finishFullSourceCapture() noexcept;

  [[nodiscard]] const MasteringProfileResult& result() const noexcept { return result_; }
  [[nodiscard]] bool isPrepared() const noexcept { return prepared_; }
  [[nodiscard]] bool isCapturing() const noexcept { return capturing_; }
  [[nodiscard]] bool isFinalized() const noexcept { return finalized_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] std::uint64_t hopLength() const noexcept { return hopLength_; }
  /** The K-weighting sections designed for the rate: the high shelf, then the high-pass. */
  [[nodiscard]] const dsp::BiquadCoefficients& kWeightingShelf() const noexcept { return shelf_; }
  [[nodiscard]] const dsp::BiquadCoefficients& kWeightingHighPass() const noexcept { return highPass_; }

 private:
  struct FilterState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };
  struct StereoSums {
    double ll = 0.0, rr = 0.0, lr = 0.0, mid = 0.0, side = 0.0;
  };

  void clear() noexcept;
  void processMono(std::span<const float> samples) noexcept;
  double sanitiseInput(float value) noexcept;
  void processStereoBlock(const float* left, const float* right, std::size_t count) noexcept;
  void finishPowerHop() noexcept;
  void finalize() noexcept;
  [[nodiscard]] double integratedLoudness() const noexcept;
  [[nodiscard]] double loudnessRange() const noexcept;

  dsp::TruePeakDetector truePeak_;
  double sampleRate_ = 48000.0;
  std::uint64_t hopLength_ = 4800;
  std::uint64_t hopSamples_ = 0;
  double hopPower_ = 0.0;
  std::array<double, kShortTermHops> hopRing_{};
  std::size_t ringPos_ = 0;
  std::uint64_t hopCount_ = 0;

  dsp::BiquadCoefficients shelf_, highPass_, lowPass_;
  std::array<FilterState, 2> shelfState_{}, highPassState_{}, lowPassState_{};

  std::array<std::uint64_t, kBins> blockCounts_{};
  std::array<double, kBins> blockPower_{};
  std::array<std::uint64_t, kBins> shortTermCounts_{};
  double shortTermPower_ = 0.0;  // summed mean power of the short-term blocks above the absolute gate
  std::uint64_t gatedBlocks_ = 0;
  std::uint64_t shortTermBlocks_ = 0;

  StereoSums full_, low_;
  double fullSum_ = 0.0;
  double lowSum_ = 0.0;
  std::uint64_t stereoPairs_ = 0;
  std::uint64_t sampleCount_ = 0;
  std::uint64_t inputValues_ = 0;
  std::uint64_t sanitisedValues_ = 0;
  bool stereoSeen_ = false;

  std::array<float, kScratchSize> scratchLeft_{};
  std::array<float, kScratchSize> scratchRight_{};

  MasteringProfileResult result_;
  bool prepared_ = false;
  bool capturing_ = false;
  bool finalized_ = false;
};

}  // namespace corvane::analysis
