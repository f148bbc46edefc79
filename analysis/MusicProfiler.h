#pragma once

// Key and tempo of a stretch of music measured as a whole. Key: a 12-bin chroma summed over 128 ms
// frames (60 pitch resonators, MIDI 36 to 95, on a signal decimated to about 12 kHz) correlated with
// the Krumhansl-Kessler major and minor profiles. Tempo: an onset-strength curve at 10 ms hops
// (band flux of eight band-pass filters plus level rises) whose autocorrelation is searched for the
// beat period between 55 and 200 BPM, with a prior centred on 118 BPM and a treatment of metrical
// relatives.
//
// A live learn runs it self-ending: the estimate is made in the `process` call in which the analysis
// length fills, on the audio thread, once. A whole-source capture runs until
// `finishFullSourceCapture`. Nothing on the measuring path allocates or locks; the storage is sized
// in `prepare`, which also reads the diagnostic switches CV_KEY_DEBUG and CV_TEMPO_DEBUG (their
// listings go to standard error and change no result).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "analysis/MusicMode.h"

namespace corvane::analysis {

class MusicProfiler {
 public:
  static constexpr int kPitches = 60;  // MIDI 36 to 95
  static constexpr int kBands = 8;
  static constexpr std::size_t kOnsetRing = 4096;

  /** Sets the rate (non-finite: 48000, then 8 kHz…384 kHz) and the analysis length (non-finite: 12,
      then 2…30 s), sizes the storage, designs the resonators and band filters and clears everything. */
  void prepare(double sampleRate, double seconds);

  /** Clears the measurement and the results and leaves capture (band filter states are kept). */
  void reset() noexcept;

  /** Clears as `reset`, then measures without an end until `finishFullSourceCapture`. */
  void beginFullSourceCapture() noexcept;

  /** Estimates key and tempo from what was measured, unless already finished; ends capture. */
  void finishFullSourceCapture() noexcept;

  /** Mono samples (non-finite as 0, clamped to ±8); ignored once finished. */
  void process(std::span<const float> samples) noexcept;

  /** Stereo: per pair the louder of mid and side; where one channel is shorter, the other alone. */
  void process(std::span<const float> left, std::span<const float> right) noexcept;

  /** Share of the analysis length consumed, 0…1. */
  [[nodiscard]] double progress() const noexcept;

  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  [[nodiscard]] double analysisSeconds() const noexcept { return seconds_; }
  [[nodiscard]] bool isCapturing() const noexcept { return capturing_; }

  // Results, read directly once `finished` is set.
  std::int32_t keyTonic = -1;  // 0 = C … 11 = B, -1 = none
  MusicMode mode = MusicMode::None;
  double bpm = 0.0;  // 0 = none
  double keyConfidence = 0.0;
  double tempoConfidence = 0.0;
  bool finished = false;

 private:
  struct BandFilter {
    double f = 0.0, damping = 1.0, low = 0.0, band = 0.0, hopSum = 0.0, previousMean = 0.0;
  };
  struct LagAccumulator {
    double sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumYY = 0.0, sumXY = 0.0;
    std::uint64_t pairs = 0;
  };
  struct Ranked {
    double bpm, score;
  };

  void clearMeasurement() noexcept;
  void processFrame(double x) noexcept;
  void processChromaSample(double y) noexcept;
  void finishChromaFrame() noexcept;
  void finishOnsetHop() noexcept;
  void flush() noexcept;
  void estimate() noexcept;
  void estimateKey() noexcept;
  void estimateTempo() noexcept;
  [[nodiscard]] double tempoCorrelation(std::uint64_t lag, double mean) const noexcept;
  [[nodiscard]] double alternatePositionRatio(std::size_t lag) const noexcept;
  [[nodiscard]] double onsetBack(std::size_t offset) const noexcept;

  double sampleRate_ = 48000.0;
  double seconds_ = 12.0;
  std::uint64_t targetCount_ = 0;
  std::uint64_t consumed_ = 0;
  double consumedEnergy_ = 0.0;
  std::uint32_t decimation_ = 1;
  std::uint32_t decimationCounter_ = 0;
  double decimationSum_ = 0.0;
  double analysisRate_ = 48000.0;
  std::size_t frameLength_ = 512;
  std::size_t framePosition_ = 0;
  double frameEnergy_ = 0.0;
  // The resonators, one array per field so each step runs over all 60 pitches in one sweep.
  std::array<double, kPitches> cosW_{}, sinW_{}, phasorRe_{}, phasorIm_{}, sumRe_{}, sumIm_{};
  std::vector<double> window_;  // the frame's Hann window, tabled once per prepare
  std::array<BandFilter, kBands> bands_{};
  std::size_t hopBandSamples_ = 0;
  std::array<double, 12> chroma_{};
  std::uint64_t chromaFrames_ = 0;
  double chromaWeight_ = 0.0;
  std::uint64_t hopLength_ = 480;
  std::uint64_t hopSamples_ = 0;
  double hopEnergy_ = 0.0;
  double slowEnvelope_ = 0.0, fastEnvelope_ = 0.0;
  std::vector<double> onsets_;           // kOnsetRing values, oldest overwritten
  std::vector<LagAccumulator> lagSums_;  // entry L for lag L
  std::uint64_t onsetCount_ = 0;
  std::size_t writePosition_ = 0;
  std::size_t lagLimit_ = 0;
  std::size_t pairLagLimit_ = 0;
  double onsetSum_ = 0.0, onsetSumSquares_ = 0.0;
  std::vector<double> lagScores_;  // scratch of the tempo estimate, one per lag of the search range
  std::vector<Ranked> ranked_;     // scratch of the tempo listing
  bool keyDebug_ = false, tempoDebug_ = false;
  bool prepared_ = false;
  bool capturing_ = false;
};

}  // namespace corvane::analysis
