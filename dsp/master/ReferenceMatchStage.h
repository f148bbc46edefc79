#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "dsp/BandTable.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"

namespace corvane::dsp {

/** Spectral match: pulls the long-term tonal balance of the programme toward a fixed target curve.
    It measures the average level of the nine bands since the last reset, compares each with the
    500-1000 Hz band, solves for nine peaking-filter gains that would bring the differences to the
    target (accounting for the overlap of neighbouring filters), clamps them and applies them with a
    4 s glide. An export measures the whole file first and renders with the resulting correction
    frozen, so the render neither drifts nor drops the correction it reports. */
class ReferenceMatchStage {
 public:
  struct Settings {
    bool enabled = false;      // apply the filters (the measurement runs regardless)
    double amount = 1.0;       // 0 … 1, scales every gain
    double maxCutDb = 4.0;     // 0 … 12
    double maxBoostDb = 3.0;   // 0 … 12 (band 0 at most 2 dB)
    bool noSubCut = false;     // never cut the 20-60 Hz band
    std::int32_t profile = 0;  // 1 selects curve B, anything else curve A
  };

  /** Band level minus the 500-1000 Hz level, dB, for curves A and B. */
  static constexpr std::array<double, kBandCount> kSpectralTargetDbA{10.2, 4.9, 1.9, 0.7, 0.0, -1.3, -4.3, -4.5, -7.6};
  static constexpr std::array<double, kBandCount> kSpectralTargetDbB{
      11.28741208550612,  5.92724807740413,   2.898047353355166,  1.514445147511611,  0.0,
      -2.882645775522917, -6.114669487591993, -5.433830478621427, -11.052869801725272};

  /** Sets the rate (at least 1000 Hz), designs the filters and clears everything. */
  void prepare(double sampleRate) noexcept;
  /** Clears the measurement, the frozen state and every correction; the filters turn flat. */
  void reset() noexcept;
  /** Stores the settings clamped (a non-finite value becomes its lower bound); the next
      measurement window applies them. */
  void setSettings(const Settings& settings) noexcept;
  /** One channel in place. */
  void process(std::span<float> samples) noexcept;
  /** Two channels in place over the shorter length; the measurement runs on their mean. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** Clears the measurement and installs `gainsDb` (non-finite 0, clamped to ±12 dB) as target and
      current gain of every band at once. Until the next reset the stage neither measures nor
      re-solves, and it applies this correction whether or not its settings are enabled. */
  void restoreFrozenCorrectionForRender(const std::array<double, kBandCount>& gainsDb) noexcept;

  /** Target gains (dB) after the clamps, times amount. */
  [[nodiscard]] std::array<double, kBandCount> targetCorrectionDb() const noexcept;
  /** Solved gains (dB) before the clamps, times amount. */
  [[nodiscard]] std::array<double, kBandCount> unclampedCorrectionDb() const noexcept;
  /** Whether each band's solved gain was changed by its clamp. */
  [[nodiscard]] std::array<bool, kBandCount> clampedBands() const noexcept;
  /** Average band levels (dB) since the last reset; -120 before the first window. */
  [[nodiscard]] std::array<double, kBandCount> bandLevelsDb() const noexcept;
  [[nodiscard]] bool hasMeasurement() const noexcept { return hasMeasurement_; }
  [[nodiscard]] bool isFrozen() const noexcept { return frozen_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

 private:
  friend struct ReferenceMatchStageTestAccess;  // the block-pass test reads the glide and the rate
  static constexpr std::size_t kChunk = 128;

  struct BandState {
    lanes::StereoBiquad peak;  // lanes: left, right (a single channel runs in the left lane)
    double windowEnergy = 0.0, totalEnergy = 0.0, totalCount = 0.0;
    double levelDb = -120.0;
    double targetDb = 0.0, unclampedDb = 0.0;
    bool clamped = false;
    double currentDb = 0.0, builtDb = 0.0;
  };

  void processChunks(std::span<float> left, std::span<float> right) noexcept;
  void measure(std::size_t len) noexcept;
  void finishWindow() noexcept;
  void refreshCorrection() noexcept;
  void applyRange(std::size_t from, std::size_t to) noexcept;
  void clearMeasurement() noexcept;

  double rate_ = 48000.0;
  Settings settings_{};
  std::array<BandState, kBandCount> bands_{};
  std::size_t windowLength_ = 24000;
  std::size_t windowCount_ = 0;
  bool hasMeasurement_ = false;
  bool frozen_ = false;
  double c4_ = 0.0;
  // Scratch of the chunk being processed: the sanitised channels and the measured signal.
  std::array<lanes::Lanes2, kChunk> chunkIn_{};
  std::array<double, kChunk> chunkMeasure_{};
  // The gains' glide over the chunk being applied: the bands that rebuild their filter at a sample
  // (one bit per band) and the gain each rebuilds at.
  std::array<std::uint16_t, kChunk> rebuildMask_{};
  std::array<std::array<double, kChunk>, kBandCount> rebuildDb_{};
  // The analysis band-passes in pairs, one band per lane (the last pair's second lane is unused).
  static constexpr std::size_t kAnalysisPairs = (kBandCount + 1) / 2;
  std::array<lanes::BandPassSection<lanes::Lanes2, lanes::Lanes2>, kAnalysisPairs> analysis_{};
};

}  // namespace corvane::dsp
