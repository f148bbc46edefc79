#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

/** Settings of the bass amp; taken unchanged, bounded where used. */
struct BassAmpStageSettings {
  bool enabled = true;
  double crossoverHz = 250.0;     // corner of the low band, 60 … 500 Hz
  double splitHz = 50.0;          // high-pass corner of the shaped band: at least 20, at most 0.6·crossover
  double drive = 0.0;             // 0 … 1: pre-gain of up to +24 dB into the shapers
  double lowShelf = 0.5;          // 0 … 1: shelf at 90 Hz of -6 … +6 dB
  double lowMidTone = 0.5;        // 0 … 1: low-mid peak
  double presenceTone = 0.5;      // 0 … 1: 1.8 kHz peak
  double duck = 0.0;              // 0 … 1: self-duck depth (to -6 dB) and release
  double warmth = 0.0;            // 0 … 1: darker low-pass and a 95 Hz lift
  double dryLowKeep = 1.0;        // 0 … 1: share of the input's own low band kept
  double asymmetricMix = 1.0;     // 0 … 1
  double symmetricMix = 1.0;      // 0 … 1
  double symmetry = 0.538709216;  // 0 all asymmetric … 1 all symmetric
};

/** Adds low-end harmonics: the low band of both channels, summed to mono and high-passed, is driven
    into an asymmetric and a symmetric tanh shaper (anti-aliased by their antiderivatives) mixed by a
    symmetry value, then toned, self-ducked, darkened and added to both channels. */
class BassAmpStage {
 public:
  /** Stores the rate, designs every filter and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears filter states, shaper memories and the duck envelope. */
  void reset() noexcept;
  /** Copies the settings; redesigns the filters once prepared. */
  void setSettings(const BassAmpStageSettings& settings) noexcept;
  /** One channel: the stereo path with the same span as both channels. */
  void process(std::span<float> samples) noexcept;
  /** Processes the shorter span (the whole span when both are the same buffer) in place. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] const BassAmpStageSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }

 private:
  struct Shaper {
    double previousInput = 0.0;
    double previousAntiderivative = 0.0;
  };

  /** Frames a block pass handles at once: its scratch lives in the stage, so nothing allocates. */
  static constexpr std::size_t kChunk = 256;
  /** One chunk's values between passes: the low bands, the shaper input, both shapers'
      antiderivatives (and the scratch of their exponentials), and the toned signal with its duck's
      exponents and gains. */
  struct Scratch {
    std::array<double, kChunk> lowLeft{}, lowRight{}, shaperInput{}, asymmetric{}, symmetric{}, logScratch{};
    std::array<double, kChunk> toned{}, duckExponent{}, duckGain{};
  };

  /** A block's gains and weights, from the settings. */
  struct BlockGains {
    double preGain, outputGain, asymmetricWeight, symmetricWeight, keep, duckDepthDb, tanhBias;
  };

  void design() noexcept;
  /** The block passes over at most kChunk frames (right unread and unwritten when `same`). */
  void processChunk(const BlockGains& g, float* left, float* right, std::size_t n, bool same) noexcept;

  friend struct BassAmpStageTestAccess;

  BassAmpStageSettings settings_{};
  double sampleRate_ = 48000.0;
  bool prepared_ = false;
  Biquad crossoverLeft_, crossoverRight_, splitFirst_, splitSecond_;
  Biquad lowShelf_, lowMidPeak_, presencePeak_, warmthLowPass_, warmthPeak_;
  Shaper asymmetric_, symmetric_;
  double duckEnvelope_ = 0.0;
  double attack_ = 0.0, release_ = 0.0;
  Scratch scratch_{};
};

}  // namespace corvane::dsp
