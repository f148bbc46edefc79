#pragma once

#include <array>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

/** Settings of the high-end texture; taken unchanged, bounded where used. */
struct HighEndTextureStageSettings {
  bool enabled = false;
  double measuredSustain = 0.0;  // highBandSustain of the measurement
  double targetSustain = 0.0;    // and of the reference
  double depth = 0.0;            // 0 … 1
  double maxGainDb = 4.0;
  double measuredPresenceToAir = 0.0;
  double targetPresenceToAir = 0.0;
  double measuredHarshness = 0.0;
  double typicalHarshness = 14.968999;
  double harshnessCeiling = 28.502252;
};

/** Adds or removes upper-presence content (a band around 4 kHz) toward a target sustain: the band is
    raised on its transients and lowered in between by a fast and a slow envelope, a boost is eased
    when the top is already presence-heavy and held back by the harshness guard. */
class HighEndTextureStage {
 public:
  void prepare(double sampleRate) noexcept;
  /** Clears filter states, envelopes and the applied gain. */
  void reset() noexcept;
  void setSettings(const HighEndTextureStageSettings& settings) noexcept;
  /** Processes the shorter span in place (only that buffer when both are the same). */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** The gain (dB) of the last processed block, and whether the harshness guard reduced it. */
  [[nodiscard]] double appliedGainDb() const noexcept { return appliedDb_; }
  [[nodiscard]] bool guardActive() const noexcept { return guardActive_; }
  [[nodiscard]] const HighEndTextureStageSettings& settings() const noexcept { return settings_; }

 private:
  struct Channel {
    Biquad first, second;
    double fast = 0.0, slow = 0.0;
  };

  void design() noexcept;
  void processChannel(Channel& channel, std::span<float> samples, std::size_t n, double gain) noexcept;

  HighEndTextureStageSettings settings_{};
  std::array<Channel, 2> channels_{};
  double sampleRate_ = 48000.0;
  double fastRelease_ = 0.0, slowAverage_ = 0.0;
  double appliedDb_ = 0.0;
  bool guardActive_ = false;
  bool prepared_ = false;
};

}  // namespace corvane::dsp
