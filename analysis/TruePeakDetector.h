#pragma once

// Sample peak and inter-sample (true) peak of 1 to 64 channels. Below 88.2 kHz each sample period
// is evaluated at four points, up to 176.4 kHz at two, above that only the samples themselves.
// The reading is a measurement beside the signal: nothing is delayed, but the true peak lags the
// input by 12 samples (the interpolator's half length) until `flush`. A stream is taken to start
// from silence (the history begins as zeros), so its first samples are interpolated like any other
// and a stream shorter than the interpolator still reads its true peak once flushed.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/WindowedSinc.h"

namespace corvane::dsp {

/** Peak levels over all channels; the true peak is never below the sample peak. */
struct TruePeakLevels {
  double samplePeak = 0.0;    // linear
  double truePeak = 0.0;      // linear
  double samplePeakDb = 0.0;  // 20·log10, minus infinity for 0
  double truePeakDb = 0.0;    // 20·log10, minus infinity for 0
};

class TruePeakDetector {
 public:
  static constexpr int kMaxChannels = 64;
  static constexpr int kTaps = WindowedSinc::kTaps;
  static constexpr int kMaxPhases = 4;

  /** Builds the interpolator for the rate and sizes the channel states. False (and unprepared)
      for 0 or more than 64 channels, a rate outside 8 kHz…768 kHz, or when the states cannot be
      allocated. */
  bool prepare(double sampleRate, int channels);

  /** Clears histories, peaks and the non-finite count. */
  void reset() noexcept;

  /** Starts a new metering period: both peaks to 0, histories kept so interpolation runs on. */
  void resetLevels() noexcept;

  /** Planar block; channels beyond the prepared count are ignored, a null channel reads as zeros. */
  void process(const float* const* channels, int numChannels, int numSamples) noexcept;

  /** One block of channel 0. */
  void process(std::span<const float> samples) noexcept { processChannel(samples, 0); }

  /** One block of one channel; nothing for an index out of range. */
  void processChannel(std::span<const float> samples, int channel) noexcept;

  /** Pushes 25 zeros through every channel so the last real samples are seen at every phase. */
  void flush() noexcept;

  /** Maxima over all channels. */
  [[nodiscard]] TruePeakLevels levels() const noexcept;

  [[nodiscard]] bool isPrepared() const noexcept { return prepared_; }
  [[nodiscard]] std::uint32_t oversamplingFactor() const noexcept { return factor_; }
  [[nodiscard]] int channelCount() const noexcept { return static_cast<int>(states_.size()); }
  [[nodiscard]] std::uint64_t nonFiniteCount() const noexcept { return nonFinite_; }
  /** Interpolation tap j of phase p (phase 0 is the identity). */
  [[nodiscard]] double tap(int phase, int j) const noexcept {
    return taps_[static_cast<std::size_t>(j)][static_cast<std::size_t>(phase)];
  }

 private:
  friend struct TruePeakDetectorTestAccess;  // the block-pass test runs the per-sample loop on the states

  struct ChannelState {
    WindowedSinc::History<std::uint32_t> history;
    double samplePeak = 0.0;
    double truePeak = 0.0;
  };

  void buildCoefficients() noexcept;
  void run(ChannelState& state, const float* samples, std::size_t count) noexcept;

  std::uint32_t factor_ = 1;
  // Tap-major (tap j, then the four phases) so one pass over the history yields all phases at once;
  // phase 0 is the identity and phases from the factor on are 0, so they read 0 and never raise a peak.
  alignas(32) std::array<std::array<double, kMaxPhases>, kTaps> taps_{};
  std::vector<ChannelState> states_;
  double sampleRate_ = 0.0;
  std::uint64_t nonFinite_ = 0;
  bool prepared_ = false;
};

}  // namespace corvane::dsp
