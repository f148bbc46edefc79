#pragma once

// The additive vocal-character stage: a harshness-driven presence cut and low-pass blend, an
// exciter, an air shelf and a soft glow saturator, each scaled by its amount and the mode's intensity.

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/DspConventions.h"
#include "dsp/vocal/AurelleAnalyzer.h"

namespace aurelle {

/** The engine's controls; `setParameters` brings every member into its range. */
struct Parameters {
  float presenceCut = 0.0f;   // 0 to 1: depth of the dynamic presence cut
  float smoothing = 0.0f;     // 0 to 1: harshness-driven low-pass blend
  float exciter = 0.0f;       // 0 to 1: level of the added harmonics
  float exciterDrive = 0.0f;  // 0 to 1: drive of the harmonic generator
  float warmth = 0.0f;        // 0 to 1: slow body fed into the glow saturator
  float airGlow = 0.0f;       // 0 to 1: air-shelf blend and glow saturation mix
  float overall = 0.0f;       // 0 to 1: blended into the six amounts
  float outputDb = 0.0f;      // -12 to 12
  std::int32_t mode = 0;      // 0, 1, 2: character model
};

class AurelleEngine {
 public:
  static constexpr std::size_t kMaxChannels = 2;

  /** The six amounts, the overall amount and the output gain, in that order. */
  using Targets = std::array<double, 8>;

  /** Sections designed for the rate (floored at 1000 Hz); states cleared; the stored parameters
      take effect at once. `maxBlock` is not needed: the engine works sample by sample. */
  void prepare(double sampleRate, std::size_t maxBlock, std::size_t channels) noexcept;
  /** Clears the filter and body states, the analyser and the presence cut. */
  void reset() noexcept;
  /** Stores the sanitised record; the running values glide to it over 5 ms. */
  void setParameters(const Parameters& parameters) noexcept;
  /** Processes up to two channels in place; an unprepared engine or a missing pointer leaves the audio alone. */
  void process(float** channels, std::size_t channelCount, std::size_t sampleCount) noexcept;

  [[nodiscard]] const Parameters& parameters() const noexcept { return parameters_; }
  [[nodiscard]] const Targets& targets() const noexcept { return targets_; }
  /** The current presence cut in dB (0 or negative). */
  [[nodiscard]] double presenceCutDb() const noexcept { return presenceCutDb_; }
  /** The designed frequencies of the presence, smoothing, exciter and air sections in Hz. */
  [[nodiscard]] std::array<double, 4> sectionFrequencies() const noexcept { return sectionHz_; }
  [[nodiscard]] std::size_t channelCount() const noexcept { return channels_; }
  [[nodiscard]] const AurelleAnalyzer& analyzer() const noexcept { return analyzer_; }

 private:
  enum Target : std::size_t { kPresenceCut, kSmoothing, kExciter, kExciterDrive, kWarmth, kAirGlow, kOverall, kGain };

  struct Channel {
    corvane::dsp::Biquad presence, smoothing, exciter, air;
    double body = 0.0;
  };

  double processOne(double x, std::size_t channel, const AnalysisFrame& frame) noexcept;
  void clearState() noexcept;

  double sampleRate_ = 48000.0;
  std::size_t channels_ = 0;
  bool prepared_ = false;
  Parameters parameters_{};
  Targets targets_{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  Targets smoothed_{0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  double intensity_ = 0.72;
  double cSmooth_ = 0.0;   // 5 ms
  double cDeepen_ = 0.0;   // 2.5 ms
  double cRecover_ = 0.0;  // 80 ms
  double cBody_ = 0.0;     // 12 ms
  double presenceCutDb_ = 0.0;
  double presenceFactor_ = 1.0;  // 10^(D·I/20) for the current sample
  std::array<double, 4> sectionHz_{};
  AurelleAnalyzer analyzer_;
  // Always room for two channels: process takes up to two whatever count was prepared.
  std::array<Channel, kMaxChannels> state_{};
};

}  // namespace aurelle
