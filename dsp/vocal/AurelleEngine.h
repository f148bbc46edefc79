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
      take effect at once. `maxBlock` is not needed: blocks run in chunks of fixed scratch. */
  void prepare(double sampleRate, std::size_t maxBlock, std::size_t channels) noexcept;
  /** Clears the filter and body states, the analyser and the presence cut. */
  void reset() noexcept;
  /** Stores the sanitised record; the running values glide to it over 5 ms. */
  void setParameters(const Parameters& parameters) noexcept;
  /** The running values jump to the stored parameters, as after `prepare`. */
  void settle() noexcept { smoothed_ = targets_; }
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
    // The presence bell, the smoothing low-pass, the exciter's high-pass and the air shelf.
    std::array<corvane::dsp::Biquad, 4> sections{};
    double body = 0.0;
  };

  static constexpr std::size_t kChunk = 64;

  /** The per-sample quantities of one chunk that the channels share, and each channel's input. */
  struct ChunkScratch {
    std::array<std::array<double, kChunk>, kMaxChannels> dry{};
    std::array<float, kChunk> mono{}, harshness{}, brilliance{};
    // The presence bell's factor less 1, the smoothing blend, the exciter's drive, level and
    // brilliance guard, the air blend, the glow's body weight and mix, the output gain; the cut.
    std::array<double, kChunk> presence{}, smoothing{}, drive{}, exciter{}, exciterGuard{}, air{}, body{}, glow{},
        gain{}, cutDb{};
  };

  void runStereo(float* left, float* right, std::size_t count) noexcept;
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
  std::array<double, 4> sectionHz_{};
  AurelleAnalyzer analyzer_;
  // Always room for two channels: process takes up to two whatever count was prepared.
  std::array<Channel, kMaxChannels> state_{};
  ChunkScratch scratch_{};

  // Reads the prepared designs and coefficients for the test that holds the block passes to the
  // per-sample loop they replaced.
  friend struct AurelleEngineTestAccess;
};

}  // namespace aurelle
