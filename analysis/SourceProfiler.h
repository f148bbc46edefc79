#pragma once

// Listens to a vocal source for a few seconds (a voice learn) or to a whole file (a capture) and
// classifies it: level statistics over 10 ms frames split at -55 dBFS into loud and quiet, energy
// shares of four bands, a typical pitch from the pitch estimates it is handed, and from these the
// class and the recommended clean-up and studio settings. Fixed storage, no allocation: it runs
// on the audio thread.

#include <array>
#include <cstdint>
#include <span>

#include "analysis/SourceProfileResult.h"

namespace corvane::analysis {

class SourceProfiler {
 public:
  static constexpr int kLevelBins = 96;  // 1.25 dB from -120 dBFS
  static constexpr int kPitchBins = 72;  // semitones from MIDI 30

  /** Rate (non-finite: 48000, then 1 kHz…768 kHz) and profile length (non-finite: 3, then
      0.25…30 s); clears everything. */
  void prepare(double sampleRate, double seconds) noexcept;

  /** Clears the measurement and the result; leaves capture. */
  void reset() noexcept;

  /** Clears as `reset`, then measures until `finishFullSourceCapture`. */
  void beginFullSourceCapture() noexcept;

  /** Classifies what was measured unless already finalized; ends capture. */
  void finishFullSourceCapture() noexcept;

  /** Mono samples; ignored once finalized. */
  void process(std::span<const float> samples) noexcept;

  /** Stereo pairs; where one channel is shorter, the other alone as mono. */
  void process(std::span<const float> left, std::span<const float> right) noexcept;

  /** One pitch estimate of the source (ignored before the first loud frame). */
  void updatePitch(double frequencyHz, double confidence) noexcept;

  /** Loud samples measured over the profile length, 0…1. */
  [[nodiscard]] double progress() const noexcept;

  [[nodiscard]] const SourceProfileResult& result() const noexcept { return result_; }
  [[nodiscard]] bool isFinalized() const noexcept { return finalized_; }
  [[nodiscard]] bool isCapturing() const noexcept { return capturing_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] double profileSeconds() const noexcept { return seconds_; }
  [[nodiscard]] std::uint64_t stopCount() const noexcept { return stopCount_; }

 private:
  static constexpr int kBands = 4;
  struct Histogram {
    std::array<std::uint32_t, kLevelBins> bins{};
    std::uint64_t frames = 0;
  };

  void processFrame(double a, double b, unsigned channels) noexcept;
  void finishLevelFrame() noexcept;
  void finalize() noexcept;
  void splitBands(double x, std::array<double, kBands>& lowPass, std::array<double, kBands>& bands) const noexcept;

  double sampleRate_ = 48000.0;
  double seconds_ = 3.0;
  std::uint64_t targetCount_ = 1;
  std::uint64_t stopCount_ = 1;
  std::uint64_t totalCount_ = 0;
  std::uint64_t loudCount_ = 0;
  std::array<double, kBands> coefficients_{};  // one-pole low-passes at 18, 180, 1400, 6000 Hz
  std::array<std::array<double, kBands>, 2> lowPassState_{};
  double loudSumSquares_ = 0.0;
  double loudPeak_ = 0.0;
  std::uint64_t loudClipped_ = 0;
  std::array<double, kBands> loudBands_{};
  std::uint64_t frameLength_ = 480;
  std::uint64_t frameCount_ = 0;
  double frameSumSquares_ = 0.0;
  std::array<double, kBands> frameBands_{};
  double framePeak_ = 0.0;
  std::uint64_t frameClipped_ = 0;
  Histogram allFrames_, quietFrames_;
  std::array<double, kPitchBins> pitchWeight_{};
  std::array<double, kPitchBins> pitchLogSum_{};
  double pitchTotalWeight_ = 0.0;
  std::uint64_t pitchCount_ = 0;
  SourceProfileResult result_;
  bool finalized_ = false;
  bool capturing_ = false;
};

}  // namespace corvane::analysis
