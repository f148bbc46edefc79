#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "dsp/BandTable.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

/** Adds width where a band is too narrow: the mid above about 120 Hz is decorrelated by ten allpass
    delays, split into the nine bands and injected into the side, each band with a gain that drives its
    side share toward a target; the mid is raised a little to keep the centre in proportion. Gains
    come from the whole programme since the last reset, refreshed every half second, and glide with a
    four-second smoother. Holds 320 kB of delay rings: keep it on the heap or inside its owner. */
class SelectiveWidener {
 public:
  SelectiveWidener() noexcept = default;
  /** `widest` caps the kernels' vector width (four lanes with AVX2, else two); every width
      computes the same bits. */
  explicit SelectiveWidener(SimdLevel widest) noexcept : kernels_(widest) {}

  struct Settings {
    bool enabled = false;
    double amount = 1.0;                           // 0 … 1, scales every injection gain
    double maxShare = 0.4;                         // 0 … 0.49, the largest side share a band is driven toward
    double skipRatio = 0.95;                       // 0 … 1, a band at skipRatio × its target gets nothing
    std::array<double, kBandCount> targetShare{};  // 0 … 0.95, used with useTargets
    bool useTargets = false;
    double compensation = 1.0;       // 0 … 1, strength of the mid compensation
    double maxCompensationDb = 3.0;  // 0 … 6
  };

  /** Target side shares per band when no targets are given (bands 0 and 1 are never injected). */
  static constexpr std::array<double, kBandCount> kTargetShare{0.013, 0.026, 0.079, 0.165, 0.18,
                                                               0.326, 0.25,  0.222, 0.173};
  /** Per-band scale of the injection power (bands 0 and 1 unused). */
  static constexpr std::array<double, kBandCount> kInjectionCompensation{1.0,    1.0,    2.54,   3.5879, 4.1122,
                                                                         3.4597, 3.7941, 3.2972, 2.9003};

  static constexpr std::size_t kAllpassStages = 10;
  static constexpr std::size_t kRingSize = 4096;

  /** Sets the rate (floored at 1000 Hz), designs every filter and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears filters, rings, measurement and gains; the mid compensation returns to 1. */
  void reset() noexcept;
  /** Stores the settings clamped to their ranges; a non-finite value becomes its lower bound. */
  void setSettings(const Settings& settings) noexcept;
  /** Processes the shorter of the two spans in place. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The injection gains the last refresh chose (linear, including the mid-compensation factor). */
  [[nodiscard]] const std::array<double, kBandCount>& targetInjectionGains() const noexcept { return targetGain_; }
  /** The mid gain the last refresh chose. */
  [[nodiscard]] double targetMidGain() const noexcept { return targetMidGain_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

 private:
  // The frozen per-sample loop the block passes replaced is kept by the tests as their reference.
  friend struct SelectiveWidenerTestAccess;

  struct AllpassStage {
    std::array<double, kRingSize> ring{};
    std::size_t write = 0;
    std::size_t delay = 1;
  };

  static constexpr std::size_t kChunk = 128;
  // Lanes of the mid/side measuring bank: band b's mid in lane 2b, its side in lane 2b + 1.
  static constexpr std::size_t kMeasureLanes = 20;
  // Lanes of the decorrelated bank and of the gains' glide: one band each, then the mid gain in
  // lane kMidLane of the glide (the rest spare).
  static constexpr std::size_t kBandLanes = 12;
  static constexpr std::size_t kMidLane = kBandCount;

  void measure(std::size_t len) noexcept;
  void inject(float* left, float* right, std::size_t from, std::size_t to) noexcept;
  void refreshInjection() noexcept;

  double rate_ = 48000.0;
  std::size_t windowLength_ = 24000;
  double c4_ = 0.0;
  double lowPassCoeff_ = 0.0;
  double lowPassState_ = 0.0;
  VectorDispatch kernels_;  // four lanes with AVX2; every width computes the same bits
  Settings settings_{};
  lanes::BandPassBank<kMeasureLanes> measuring_{};
  lanes::BandPassBank<kBandLanes> decorrelated_{};
  std::array<double, kBandCount> totalMid_{}, totalSide_{}, totalDec_{};
  std::array<double, kBandCount> targetGain_{};
  alignas(32) std::array<double, kBandLanes> glide_{};  // the glided band gains, then the mid gain
  std::array<AllpassStage, kAllpassStages> allpass_{};
  std::size_t windowCount_ = 0;
  double totalSamples_ = 0.0;
  double targetMidGain_ = 1.0;
  // Scratch of the chunk being processed: mid and side as pairs, the decorrelated mid, each band's
  // decorrelated output and, per sample, what each band adds to the side (then the mid gain).
  std::array<double, 2 * kChunk> midSide_{};
  std::array<double, kChunk> chunkDec_{};
  std::array<double, kChunk * kBandLanes> bandDec_{}, added_{};
};

}  // namespace corvane::dsp
