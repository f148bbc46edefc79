#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "dsp/BandTable.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

/** Corrects how much side each band carries: nine peaking filters on the side channel move every
    band's side share toward a target, with gains from a small solve that accounts for the overlap of
    neighbouring filters. A correlation guard pulls the whole side correction back when the output's
    left/right correlation falls below a floor, so the correction never makes a mix mono-incompatible. */
class WidthMatchStage {
 public:
  WidthMatchStage() noexcept = default;
  /** `widest` caps the kernels' vector width (four lanes with AVX2, else two); every width
      computes the same bits. */
  explicit WidthMatchStage(SimdLevel widest) noexcept : kernels_(widest) {}

  struct Settings {
    bool enabled = false;
    double amount = 1.0;                           // 0 … 1, scales every band correction
    double maxCutDb = 18.0;                        // 0 … 24
    double maxBoostDb = 7.0;                       // 0 … 12
    double minCorrelation = 0.3;                   // -1 … 1, floor of the correlation guard
    bool boostOnly = true;                         // bands 2 to 8 are only widened
    std::array<double, kBandCount> targetShare{};  // 0 … 0.95, used with useTargets
    bool useTargets = false;
    int profile = 2;  // 1, 2, anything else 0
  };

  /** Fixed target side shares per profile. */
  static constexpr std::array<double, kBandCount> kReferenceShare{0.0,   0.002, 0.014, 0.039, 0.065,
                                                                  0.058, 0.027, 0.028, 0.024};
  static constexpr std::array<double, kBandCount> kQuoraveMaxCdSolverShare{
      0.000151, 0.002738, 0.01431, 0.03305, 0.04228, 0.03494, 0.02694, 0.05337, 0.07722};
  static constexpr std::array<double, kBandCount> kPreMixSolverShare{0.013,   0.026,    0.073394, 0.138256, 0.170066,
                                                                     0.23362, 0.238657, 0.188014, 0.173682};

  /** Sets the rate (floored at 1000 Hz), designs every filter and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears measurement, corrections and filter states; correlations and guard return to 1. */
  void reset() noexcept;
  /** Stores the settings clamped to their ranges; a non-finite value becomes its lower bound. */
  void setSettings(const Settings& settings) noexcept;
  /** Processes the shorter of the two spans in place. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The per-band side corrections (dB) the last refresh chose. */
  [[nodiscard]] const std::array<double, kBandCount>& targetCorrectionDb() const noexcept { return targetDb_; }
  /** The glided per-band side corrections (dB) now applied. */
  [[nodiscard]] const std::array<double, kBandCount>& appliedCorrectionDb() const noexcept { return smoothDb_; }
  [[nodiscard]] double guardGain() const noexcept { return guard_; }
  [[nodiscard]] double inputCorrelation() const noexcept { return inCorrelation_; }
  [[nodiscard]] double outputCorrelation() const noexcept { return outCorrelation_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

 private:
  // The frozen per-sample loop the block passes replaced is kept by the tests as their reference.
  friend struct WidthMatchStageTestAccess;

  static constexpr std::size_t kChunk = 128;
  // Lanes of the measuring bank: band b's mid in lane 2b, its side in lane 2b + 1 (two spare).
  static constexpr std::size_t kMeasureLanes = 20;
  // Lanes of the peaking filters: one band each (three spare).
  static constexpr std::size_t kPeakLanes = 12;

  /** The nine peaking filters on the side, one per lane, as a structure of arrays. A spare lane has
      zero coefficients and stays silent. */
  struct PeakLanes {
    alignas(32) std::array<double, kPeakLanes> b0{}, b1{}, b2{}, a1{}, a2{}, s1{}, s2{};
    alignas(32) std::array<double, kPeakLanes> designedDb{};
  };

  struct SideCascade;

  void measure(std::size_t len) noexcept;
  void correlations(std::size_t len) noexcept;
  void filterSide(std::size_t from, std::size_t to) noexcept;
  void inputCorrelations(std::size_t len) noexcept;
  void guardDisabled(std::size_t len) noexcept;
  void applyEnabled(float* left, float* right, std::size_t len) noexcept;
  std::size_t applyUnguarded(float* left, float* right, std::size_t len) noexcept;
  void applyGuarded(float* left, float* right, std::size_t from, std::size_t len) noexcept;
  void outputEnergies(std::size_t len) noexcept;
  void powersAndCorrelations(const std::array<double, kChunk>& left, const std::array<double, kChunk>& right,
                             double& eL, double& eR, double& x, std::size_t len) noexcept;
  void stepGuard(double floor) noexcept;
  void designPeak(std::size_t band, double gainDb) noexcept;
  void refreshCorrection() noexcept;

  double rate_ = 48000.0;
  std::size_t windowLength_ = 24000;
  double c4_ = 0.0, c04_ = 0.0;
  double guardFallStep_ = 0.0, guardRiseStep_ = 0.0;
  VectorDispatch kernels_;  // four lanes with AVX2; every width computes the same bits
  Settings settings_{};
  std::array<double, kBandCount> givenTargets_{};  // targetShare after the per-band adjustment
  lanes::BandPassBank<kMeasureLanes> measuring_{};
  std::array<double, kBandCount> totalMid_{}, totalSide_{};
  PeakLanes peaks_{};
  std::array<double, kBandCount> targetDb_{};
  std::array<double, kBandCount> smoothDb_{};
  double totalSamples_ = 0.0;
  std::size_t windowCount_ = 0;
  double eInL_ = 0.0, eInR_ = 0.0, xIn_ = 0.0, eOutL_ = 0.0, eOutR_ = 0.0, xOut_ = 0.0;
  double inCorrelation_ = 1.0, outCorrelation_ = 1.0;
  double guard_ = 1.0;
  // Scratch of the chunk being processed, one value per sample: the sanitised input, its mid and
  // side as pairs, the side through the peaking filters, the correlations and the output energies.
  using ChunkArray = std::array<double, kChunk>;
  ChunkArray inL_{}, inR_{}, sideFiltered_{}, inCorr_{}, outL_{}, outR_{}, corr_{};
  ChunkArray energyL_{}, energyR_{}, cross_{};
  std::array<double, 2 * kChunk> midSide_{};
};

}  // namespace corvane::dsp
