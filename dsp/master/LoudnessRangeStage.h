#pragma once

// The "GLUE" stage: measures the running integrated loudness and loudness range of the programme
// with K-weighting and, when the range exceeds its target, slowly rides the gain toward the
// integrated loudness by a fraction of each deviation. The band below the crossover receives only
// a share of the ride so that the bass does not pump.

#include <array>
#include <cstdint>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

class LoudnessRangeStage {
 public:
  struct Settings {
    bool enabled = false;
    double targetLra = 10.0;        // 1 to 20 LU
    double amount = 0.0;            // 0 to 1
    double maxCutDb = 3.0;          // 0 to 12
    double maxBoostDb = 3.0;        // 0 to 12
    double maxRatio = 0.5;          // 0 to 0.9
    double rideTimeS = 8.0;         // 1 to 20 s
    double lowCrossoverHz = 120.0;  // 30 to 200
    double lowShare = 0.5;          // 0 to 1
  };

  /** `widest` caps the vector width of the filter pass (tests pin each width); the processor
      running the program decides below that. */
  explicit LoudnessRangeStage(SimdLevel widest = SimdLevel::avx2) noexcept;

  static constexpr int kBins = 640;
  static constexpr int kRingHops = 30;

  /** Takes the rate (non-finite → 48000, clamped to 8 to 768 kHz), builds the filters, clears all. */
  void prepare(double sampleRate);
  /** Clears the measurement and the ride without rebuilding coefficients. */
  void reset() noexcept;
  /** Stores the clamped settings (a non-finite value becomes its lower bound). */
  void setSettings(const Settings& settings) noexcept;
  /** One channel in place. */
  void process(std::span<float> block) noexcept;
  /** Two channels in place: one measurement, one ride. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] double loudnessRangeLu() const noexcept { return state_.loudnessRangeLu; }
  [[nodiscard]] double integratedLufs() const noexcept { return state_.integratedLufs; }
  [[nodiscard]] double rideRatio() const noexcept { return state_.ratio; }
  [[nodiscard]] double targetRideDb() const noexcept { return state_.targetRide; }
  [[nodiscard]] double currentRideDb() const noexcept { return state_.currentRide; }
  [[nodiscard]] bool rideActive() const noexcept { return state_.rideActive; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

  /** The two K-weighting sections (shelf, high-pass) for a rate, by the bilinear transform. */
  [[nodiscard]] static std::array<BiquadCoefficients, 2> kWeighting(double sampleRate) noexcept;

 private:
  friend struct LoudnessRangeStageTestAccess;  // the block-pass test runs the per-sample loop on the state

  // Frames per pass: the scratch below holds one chunk, so a block of any size runs without allocating.
  static constexpr std::size_t kChunk = 256;

  void run(float* left, float* right, std::size_t frames) noexcept;
  void runChunk(float* left, float* right, std::size_t frames) noexcept;
  void finishPowerHop() noexcept;
  void refreshRide() noexcept;
  [[nodiscard]] double gatedLoudnessRangeLu(double integrated) const noexcept;
  void buildLowBand() noexcept;
  void recomputeRideCoefficient() noexcept;

  double sampleRate_ = 48000.0;
  Settings settings_;
  std::array<BiquadCoefficients, 2> kTemplate_{};
  std::array<Biquad, 2> shelf_{}, highPass_{};
  std::array<std::array<Biquad, 2>, 2> lowPass_{};  // [channel][section]
  double lowPassCrossover_ = -1.0;
  std::uint64_t hopLength_ = 4800;
  double c2s_ = 0.0;
  double cRide_ = 0.0;

  // The measurement and the ride, cleared as one by `reset` (the filter states with their sections).
  struct State {
    std::uint64_t hopSamples = 0;
    double hopSum = 0.0;
    std::array<double, kRingHops> ring{};
    int ringWrite = 0;
    std::uint64_t hopsSeen = 0;
    std::array<std::uint32_t, kBins> momentaryCounts{};
    std::array<double, kBins> momentaryPower{};
    std::array<std::uint32_t, kBins> shortTermCounts{};
    std::uint64_t shortTermBlocks = 0;
    double slowPower = 0.0;
    double loudnessRangeLu = 0.0;
    double integratedLufs = -120.0;
    double ratio = 0.0;
    double targetRide = 0.0;
    double currentRide = 0.0;
    double lastRide = 0.0;
    double gain = 1.0;
    double lowDifference = 0.0;
    bool rideActive = false;
    bool gainsDirty = false;
  } state_;

  // One chunk's passes: the filters' inputs (measured left, right, sanitised left, right) and
  // outputs (K-weighted left, right, low band left, right), and each frame's full-band gain and
  // low-band difference.
  std::array<lanes::Lanes4, kChunk> filterIn_{}, filterOut_{};
  std::array<lanes::Lanes2, kChunk> gains_{};
  VectorDispatch kernels_;
};

}  // namespace corvane::dsp
