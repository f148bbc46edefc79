#pragma once

// Levels a whole vocal take: while it plays, the mean square of fixed-length blocks is recorded at
// their timeline positions; `finalize` turns these into a smooth gain curve that brings each block
// towards a target level within ±6 dB (never boosting near-silence), read back per sample.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dsp {

class PerformanceLeveler {
 public:
  struct Observation {
    std::int64_t centre = 0;  // block start plus half the block length
    float meanSquare = 0.0f;
    std::uint32_t count = 0;  // samples in the block
  };

  struct CurvePoint {
    std::int64_t position = 0;
    float gainDb = 0.0f;
  };

  /** Sizes the storage for `maxSeconds` of timeline (this allocates) and returns to idle. */
  void prepare(double sampleRate, double maxSeconds, double blockSeconds);
  /** Discards the observations and the curve and starts capturing. */
  void beginCapture() noexcept;
  /** Records samples whose first one sits at timeline `position`. Allocation-free. */
  void capture(std::span<const float> samples, long long position) noexcept;
  /** Stereo: the mean of both channels' squares; the shorter span counts. */
  void capture(std::span<const float> left, std::span<const float> right, long long position) noexcept;
  /** Ends capturing and builds the curve towards `targetDb`; false when there is nothing to build from. */
  bool finalize(double targetDb);
  /** The curve's gain at a timeline position; false where the curve has no answer. */
  bool gainDbAt(long long position, float& gainDb) const noexcept;
  /** Share of the storage used, 0 to 1. */
  [[nodiscard]] double captureProgress() const noexcept;

  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] long long blockLength() const noexcept { return blockLength_; }
  [[nodiscard]] bool capturing() const noexcept { return capturing_; }
  [[nodiscard]] std::span<const CurvePoint> curve() const noexcept { return {curve_.data(), curveCount_}; }
  [[nodiscard]] std::uint64_t totalSamples() const noexcept { return totalSamples_; }

 private:
  void captureChannels(const float* left, const float* right, std::size_t frames, long long position) noexcept;
  void closeBlock() noexcept;

  double sampleRate_ = 48000.0;
  long long blockLength_ = 4800;
  long long maxGap_ = 4 * 4800;
  std::vector<Observation> observations_;
  std::size_t observationCount_ = 0;
  std::vector<CurvePoint> curve_;
  std::size_t curveCount_ = 0;
  bool capturing_ = false;
  bool blockOpen_ = false;
  std::int64_t blockStart_ = 0;
  double blockSum_ = 0.0;
  std::uint32_t blockCount_ = 0;
  std::uint64_t totalSamples_ = 0;
};

}  // namespace corvane::dsp
