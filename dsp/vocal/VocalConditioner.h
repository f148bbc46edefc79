#pragma once

// Pre-mix clean-up of a vocal: a first-order high-pass, a downward expander under the noise floor,
// a level- and brightness-dependent cut of the high band and an optional slow leveller.

#include <array>
#include <cstddef>
#include <span>

namespace corvane::dsp {

struct ConditionerSettings {
  double highPassHz = 70.0;      // 20 to 180
  double noiseFloorDb = -55.0;   // -90 to -25
  double maxGateDb = 12.0;       // 0 to 36
  double lowLevelHfCutDb = 6.0;  // 0 to 24
  double hfReduceDb = 4.0;       // 0 to 12
  double targetLevelDb = -18.0;  // -30 to -10
  double maxBoostDb = 12.0;      // 0 to 18
  double outputDb = 0.0;         // -24 to 12
  bool leveler = false;
};

class VocalConditioner {
 public:
  /** Sets the rate (non-finite counts as 48000, floored at 1 Hz) and clears all running state. */
  void prepare(double sampleRate) noexcept;
  /** Clears all running state; the three smoothed gains return to 1. */
  void reset() noexcept;
  /** Stores the record with non-finite members replaced by their defaults, then clamped. */
  void setSettings(ConditionerSettings settings) noexcept;
  /** Processes one channel in place. */
  void process(std::span<float> samples) noexcept;
  /** Processes two channels in place with one shared detector. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] const ConditionerSettings& settings() const noexcept { return settings_; }

 private:
  friend struct VocalConditionerTestAccess;  // the block-pass test reads the running state
  static constexpr std::size_t kChunk = 128;

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;

  struct Channel {
    double previousInput = 0.0;
    double highPass = 0.0;
    double lowBand = 0.0;
  };

  double sampleRate_ = 48000.0;
  ConditionerSettings settings_{};
  std::array<Channel, 2> channels_{};
  double fullEnvelope_ = 0.0;
  double highEnvelope_ = 0.0;
  double meanSquare_ = 0.0;
  double expanderGain_ = 1.0;
  double highGain_ = 1.0;
  double levellerGain_ = 1.0;
  // Scratch of the chunk being processed: each channel's bands, the detectors' levels, then their
  // logarithms and the three gains' exponents and powers (expander, high band, leveller).
  std::array<std::array<double, kChunk>, 2> low_{}, high_{};
  std::array<double, kChunk> powerFull_{}, fullEnvelopes_{}, highEnvelopes_{}, meanRoot_{};
  std::array<double, 2 * kChunk> levelLog_{};
  std::array<double, 3 * kChunk> exponent_{}, gain_{};
  std::array<bool, kChunk> levelling_{};
};

}  // namespace corvane::dsp
