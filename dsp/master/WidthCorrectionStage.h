#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "dsp/BandTable.h"
#include "dsp/DspConventions.h"
#include "dsp/VectorDispatch.h"
#include "dsp/master/WidthStabilityController.h"

namespace corvane::dsp {

/** Settings of the width correction; taken unchanged, bounded where used. */
struct WidthCorrectionStageSettings {
  bool enabled = false;
  std::array<double, kBandCount> targetSharePercent{};  // target side share per band, percent
  double fluxTarget = 0.0;                              // the side-share flux target; sets the slew limit
  double depth = 0.0;                                   // 0 … 1
  double neighbourWeight = 0.5;                         // 0 … 1
  double spare = 2.0;                                   // carried, unused
  double maxBoostDb = 4.0;
  double maxCutDb = 18.0;
  double minBalance = 0.3;  // below this full-band balance no band is widened
  int protectedLowBands = 2;
};

/** Corrects the side level per band once a second toward target side shares, as far as the stereo
    image is unstable compared with the chart: the instability is the worst of how much the side share
    moves from second to second, how much it spreads and how jagged it is across bands, each scored
    between the chart's median and 90th percentile. */
class WidthCorrectionStage {
 public:
  WidthCorrectionStage() noexcept = default;
  /** `widest` caps the kernels' vector width (four lanes with AVX2, else two); every width
      computes the same bits. */
  explicit WidthCorrectionStage(SimdLevel widest) noexcept : kernels_(widest) {}

  static constexpr std::size_t kHistory = 16;

  /** Designs the measuring band-passes and side peaks for the rate; then what `reset` does. */
  void prepare(double sampleRate) noexcept;
  /** Clears filters, window sums, corrections and the controller; keeps the per-second side-share
      history and the instability, so a correction returns with the first new window. */
  void reset() noexcept;
  void setSettings(const WidthCorrectionStageSettings& settings) noexcept;
  /** Processes the shorter span in place; nothing for one buffer given twice. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] double instability() const noexcept { return instability_; }
  [[nodiscard]] double balance() const noexcept { return balance_; }
  [[nodiscard]] std::size_t historyCount() const noexcept { return historyCount_; }
  [[nodiscard]] const std::array<double, kBandCount>& targetCorrectionDb() const noexcept { return targetDb_; }
  [[nodiscard]] const std::array<double, kBandCount>& smoothedCorrectionDb() const noexcept { return smoothedDb_; }
  [[nodiscard]] const std::array<double, kBandCount>& lastSideSharePercent() const noexcept { return lastShare_; }
  [[nodiscard]] const WidthCorrectionStageSettings& settings() const noexcept { return settings_; }

 private:
  friend struct WidthCorrectionStageTestAccess;  // the block-pass test's reference runs over a copy

  struct BandState {
    Biquad mid, side, peak;
    double centreHz = 1000.0;
    double cosw = 1.0, alpha = 0.0;  // of the side peak, which is redesigned per sample
    double midSum = 0.0, sideSum = 0.0;
  };

  static constexpr std::size_t kChunk = 64;
  // The measuring filters side by side, one lane each: band b's mid filter in lane 2b, its side
  // filter in lane 2b + 1, padded with a silent band to a whole number of four-lane vectors.
  static constexpr std::size_t kMeasuringLanes = 2 * kBandCount + 2;

  /** The measuring filters of every band as lanes, copied in and out of the bands around a chunk. */
  struct MeasuringLanes {
    std::array<double, kMeasuringLanes> b0{}, b1{}, b2{}, a1{}, a2{}, s1{}, s2{}, sum{};
  };
  static constexpr std::size_t kSmoothingLanes = 12;  // the bands, padded to whole vectors
  /** The side peaks of one chunk: every band's smoothed correction sample by sample, then per
      correcting band (one row of kChunk each, in band order) the correction (then the amplitude it
      gives), the coefficients of every sample's redesign (a1 = b1 in a peak) and whether the band
      corrects at that sample. */
  struct PeakRows {
    std::array<double, kSmoothingLanes * kChunk> smoothed{};
    std::array<double, kBandCount * kChunk> amplitude{}, b0{}, b1{}, b2{}, a2{};
    std::array<bool, kBandCount * kChunk> active{};
    std::array<std::size_t, kBandCount> band{};
    std::size_t count = 0;
  };

  void measureBands(const double* mid, const double* side, std::size_t m) noexcept;
  void smoothCorrections(std::size_t m) noexcept;
  void designPeaks(std::size_t m) noexcept;
  void runPeaks(double* side, std::size_t m) noexcept;
  void updateWindow() noexcept;
  void designPeak(BandState& band, double gainDb) noexcept;
  void designPeakForAmplitude(BandState& band, double amplitude) noexcept;

  WidthCorrectionStageSettings settings_{};
  WidthStabilityController controller_;
  std::array<BandState, kBandCount> bands_{};
  std::array<double, kBandCount> targetDb_{}, smoothedDb_{}, lastShare_{};
  std::array<double, kHistory> history_{};
  std::size_t historyCount_ = 0;
  std::size_t historyWrite_ = 0;
  double fullMid_ = 0.0, fullSide_ = 0.0;
  double sampleRate_ = 48000.0;
  double smoothing_ = 0.0;
  std::size_t windowLength_ = 48000;
  std::size_t windowCount_ = 0;
  double balance_ = 1.0;
  double instability_ = 0.0;
  bool prepared_ = false;
  VectorDispatch kernels_;  // the AVX2 kernels, where the processor has them
  MeasuringLanes measuring_;
  PeakRows peaks_;
};

}  // namespace corvane::dsp
