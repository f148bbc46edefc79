#pragma once

// A whole-source map of the low-end hits (kick and bass onsets): the level of the band below
// 120 Hz in 10 ms frames, the hits found in it, and for each hit a small correction toward the
// median hit level. `correctionDbAt` turns the map into a correction for any sample position.
// No locking: one thread at a time (the owner keeps capture and finalisation apart).

#include <cstdint>
#include <span>
#include <vector>

namespace corvane::dsp {

struct BassHitMapHit {
  std::int64_t onsetSample = 0;  // timeline position of the onset frame
  std::int64_t peakSample = 0;   // timeline position of the loudest frame near the onset
  double peakLevelDb = -160.0;
  double correctionDb = 0.0;
};

class BassHitMap {
 public:
  struct Coefficients {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  };
  struct BiquadState {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    /** Direct form I; a non-finite input or state restarts from silence and gives 0. */
    double process(double x, const Coefficients& c) noexcept;
  };
  struct EnvelopePoint {
    std::int64_t sampleIndex = 0;  // samples captured when the frame ended
    double levelDb = -160.0;
  };

  static constexpr double kMaxSeconds = 1800.0;

  /** Sizes the lists for up to maxSeconds of audio; false (unprepared) for a rate outside 8 to
      768 kHz, a duration not in (0, 1800] s, or when the lists cannot be allocated. */
  bool prepare(double sampleRate, double maxSeconds);
  /** Starts a new capture; false when not prepared. */
  bool beginCapture() noexcept;
  /** Captures one mono block at its timeline position; false once the capture is not healthy. */
  bool captureMono(std::span<const float> block, long long position) noexcept;
  /** Captures one stereo block (the mean of both low-passed channels). */
  bool captureStereo(std::span<const float> left, std::span<const float> right, long long position) noexcept;
  /** Finds the hits and their corrections; true when at least 16 hits made the map ready. */
  bool finalize() noexcept;
  /** The correction in dB (-1.5 to +1) at a timeline position; 0 until ready. */
  [[nodiscard]] double correctionDbAt(long long position) const noexcept;

  [[nodiscard]] bool prepared() const noexcept { return prepared_; }
  [[nodiscard]] bool capturing() const noexcept { return capturing_; }
  [[nodiscard]] bool finalized() const noexcept { return finalized_; }
  [[nodiscard]] bool ready() const noexcept { return ready_; }
  [[nodiscard]] bool failed() const noexcept { return failed_; }
  [[nodiscard]] std::uint64_t hitCount() const noexcept { return hitCount_; }
  [[nodiscard]] std::span<const BassHitMapHit> hits() const noexcept { return {hits_.data(), hitCount_}; }
  [[nodiscard]] double medianPeakDb() const noexcept { return medianPeakDb_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] std::span<const EnvelopePoint> envelope() const noexcept { return {envelope_.data(), pointCount_}; }

 private:
  bool capture(const float* left, const float* right, std::size_t frames, long long position, int mode) noexcept;
  /** Ends a frame of the level envelope; false (failed) once the list is full. */
  bool pushPoint(double ringSum, std::uint64_t captured) noexcept;
  bool fail() noexcept;
  void clearCapture() noexcept;

  double sampleRate_ = 0.0;
  double maxSeconds_ = 0.0;
  std::uint64_t capacitySamples_ = 0;
  std::uint64_t capturedSamples_ = 0;
  std::uint64_t windowSamples_ = 0;
  std::uint64_t hopSamples_ = 0;
  std::uint64_t ringWrite_ = 0;
  std::uint64_t ringFill_ = 0;
  std::uint64_t sinceFrame_ = 0;  // samples since the last frame, once the ring is full
  std::uint64_t pointCount_ = 0;
  std::uint64_t hitCount_ = 0;
  double ringSum_ = 0.0;
  double medianPeakDb_ = -160.0;
  Coefficients lowPass_;
  BiquadState left_, right_;
  std::int64_t timelineStart_ = 0;
  std::int64_t nextPosition_ = 0;
  std::int32_t channelMode_ = 0;  // 0 unset, 1 mono, 2 stereo
  bool timelineStarted_ = false;
  bool prepared_ = false;
  bool capturing_ = false;
  bool finalized_ = false;
  bool ready_ = false;
  bool failed_ = false;
  std::vector<double> ring_;
  std::vector<EnvelopePoint> envelope_;
  std::vector<BassHitMapHit> hits_;
  std::vector<double> scratch_;
};

}  // namespace corvane::dsp
