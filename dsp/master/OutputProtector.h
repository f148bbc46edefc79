#pragma once

// The last stage of the chain: a look-ahead true-peak limiter that holds the output under its
// ceiling on every sample, and on the bypass path only delays the signal by its look-ahead so that
// the latency reported to the host stays true.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/LaneVectors.h"
#include "dsp/WindowedSinc.h"

namespace corvane::dsp {

struct OutputProtectorSettings {
  bool enabled = true;
  double ceilingDbtp = -1.0;  // -3 to -0.1 dB true peak
  double releaseMs = 120.0;   // 20 to 500 ms
};

class OutputProtector {
 public:
  static constexpr int kTaps = WindowedSinc::kTaps;
  static constexpr int kPhases = 4;

  OutputProtector();

  /** Sizes the delay lines for the rate (non-finite → 48000, clamped to 8 to 768 kHz), then resets. */
  void prepare(double sampleRate);
  /** Clears the signal state and the statistics; keeps sizes and settings. */
  void reset() noexcept;
  /** Stores the clamped settings; the next block picks them up. */
  void setSettings(const OutputProtectorSettings& settings) noexcept;

  /** Limits one channel in place (delayed by the look-ahead). */
  void process(std::span<float> block) noexcept;
  /** Limits two channels in place with one gain from the larger true peak. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** The same pass with gain 1 and no ceiling: a pure delay of `lookaheadSamples` samples. */
  void processLatencyOnly(std::span<float> block) noexcept;
  /** Two-channel form of `processLatencyOnly`. */
  void processLinkedLatencyOnly(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] int lookaheadSamples() const noexcept { return lookaheadSamples_; }
  [[nodiscard]] int holdSamples() const noexcept { return holdSamples_; }
  [[nodiscard]] float currentReductionDb() const noexcept { return currentReductionDb_; }
  [[nodiscard]] float maxReductionDb() const noexcept { return maxReductionDb_; }
  [[nodiscard]] float meanReductionDb() const noexcept { return meanReductionDb_; }
  [[nodiscard]] std::uint64_t samplesOver1Db() const noexcept { return samplesOver1Db_; }
  [[nodiscard]] std::uint64_t samplesOver2Db() const noexcept { return samplesOver2Db_; }
  [[nodiscard]] std::uint64_t samplesOver3Db() const noexcept { return samplesOver3Db_; }
  [[nodiscard]] std::uint64_t clampedSamples() const noexcept { return clampedSamples_; }

  /** The three release times (fast, medium, slow) in ms that a release setting gives. */
  struct ReleaseTimes {
    double fastMs, mediumMs, slowMs;
  };
  [[nodiscard]] static ReleaseTimes releaseTimes(double releaseMs) noexcept;

  /** A ceiling in dB as the linear level the stage holds. */
  [[nodiscard]] static double ceilingToLinear(double ceilingDb) noexcept;

 private:
  friend struct OutputProtectorTestAccess;  // the test of the spared logarithms reads the prepared state

  struct History {
    WindowedSinc::History<int> samples;
    int loudCountdown = 0;  // pushes until the last loud sample has left the history
  };

  void buildTruePeakCoefficients() noexcept;
  double pushTruePeakSample(int channel, double x, double quietLevel) noexcept;
  /** The largest of the sample, the one 12 back and the three interpolated phases between them. */
  [[nodiscard]] double interpolatedPeak(const double* newestFirst) const noexcept;
  void run(float* left, float* right, std::size_t frames, bool latencyOnly) noexcept;

  double sampleRate_ = 48000.0;
  int lookaheadSamples_ = 72;
  int holdSamples_ = 60;
  int holdCounter_ = 0;
  std::uint64_t writeIndex_ = 0;
  double gain_ = 1.0;
  double enableMix_ = 1.0;
  double c3ms_ = 0.0, c50ms_ = 0.0, c15ms_ = 0.0, c350ms_ = 0.0;
  double ceiling_ = 0.0;
  double activity_ = 0.0;

  double statMinGain_ = 1.0;      // the largest reduction, as its gain
  double statGainProduct_ = 1.0;  // the sum of reductions, as the product of the gains
  int statGainExponent_ = 0;      // … whose binary exponent is kept apart
  std::uint64_t statCount_ = 0, statOver1_ = 0, statOver2_ = 0, statOver3_ = 0, statClamped_ = 0;

  float storedEnabled_ = 1.0f;
  float storedCeilingDbtp_ = -1.0f;
  float storedReleaseMs_ = 120.0f;

  float currentReductionDb_ = 0.0f, maxReductionDb_ = 0.0f, meanReductionDb_ = 0.0f;
  std::uint64_t samplesOver1Db_ = 0, samplesOver2Db_ = 0, samplesOver3Db_ = 0, clampedSamples_ = 0;

  std::vector<double> delayLeft_, delayRight_;
  std::array<std::array<double, kTaps>, kPhases> taps_{};
  // The interpolating phases rearranged per tap as two-lane vectors: {phase 1, phase 2}, {phase 3, 0}.
  alignas(16) lanes::Lanes2 lanedTaps_[kTaps][2]{};
  double tapMagnitudeSum_ = 1.0;  // the largest Σ|h| of the interpolating phases
  std::array<History, 2> history_{};
  bool prepared_ = false;
};

}  // namespace corvane::dsp
