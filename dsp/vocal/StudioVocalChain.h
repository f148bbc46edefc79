#pragma once

// First stage of the studio chain: a fixed tone-shaping EQ, two tanh saturators whose bias drifts
// with two sub-audio oscillators, a low lift between them, an opto-style compressor with automatic
// make-up, a DC blocker and a fade against the dry signal.

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

struct StudioVocalChainSettings {
  bool enabled = false;
  double character = 0.0;    // 0 to 1
  double preampDrive = 0.0;  // 0 to 1
  double optoAmount = 0.0;   // 0 to 1
};

class StudioVocalChain {
 public:
  /** Sets the rate (non-finite 48000, clamped to 8000..768000), designs the EQ and resets.
      Does not allocate, so it may run on the audio thread. */
  void prepare(double sampleRate) noexcept;
  /** Jumps the smoothed settings to their targets and clears all running state. */
  void reset() noexcept;
  /** Stores the settings; safe to call from another thread while audio runs. */
  void setSettings(StudioVocalChainSettings settings) noexcept;
  void process(std::span<float> samples) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** The compressor's reduction at the end of the last block, dB. */
  [[nodiscard]] float gainReductionDb() const noexcept { return publishedReductionDb_; }

 private:
  friend struct StudioVocalChainTestAccess;  // the block-pass test reads the prepared state

  static constexpr std::size_t kChunk = 64;

  /** The per-sample quantities of one chunk, passed between the chunk's passes. */
  struct ChunkScratch {
    std::array<std::array<double, kChunk>, 2> dry{}, wetIn{};
    std::array<double, kChunk> character{}, drive{}, inputGain{}, eqMix{}, bias1{}, knee1{}, bias2{}, knee2{};
    std::array<double, kChunk> offset1{}, offset2{}, slope1{}, slope2{}, mix1{}, mix2{}, lowMix{}, lift{};
    // A channel's values at [channel · m + i], so one vector call takes both channels' tanh.
    std::array<double, 2 * kChunk> stage{}, shaped{};
    std::array<double, kChunk> gain{};
  };

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  double processChunk(std::array<float*, 2> data, std::size_t m, int channelCount) noexcept;

  struct Phasor {
    double sine = 0.0, cosine = 1.0;
    void rotate(double stepSine, double stepCosine) noexcept {
      const double s = sine * stepCosine + cosine * stepSine;
      cosine = cosine * stepCosine - sine * stepSine;
      sine = s;
    }
  };

  struct Channel {
    std::array<Biquad, 3> eq{};
    double lowLift = 0.0;
    double dcInput = 0.0;
    double dcOutput = 0.0;
  };

  // Written by the message thread while audio runs; read once per block.
  std::atomic<float> enabled_{0.0f};
  std::atomic<float> character_{0.0f};
  std::atomic<float> preampDrive_{0.0f};
  std::atomic<float> optoAmount_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double rampCoeff_ = 0.0;
  double lowLiftCoeff_ = 0.0;
  double dcCoeff_ = 0.0;
  double drift1Sine_ = 0.0, drift1Cosine_ = 1.0;
  double drift2Sine_ = 0.0, drift2Cosine_ = 1.0;
  Phasor drift1_{};
  Phasor drift2_{};
  float publishedReductionDb_ = 0.0f;

  double smoothedEnable_ = 0.0;
  double smoothedCharacter_ = 0.0;
  double smoothedDrive_ = 0.0;
  double smoothedOpto_ = 0.0;

  std::array<Channel, 2> channels_{};
  double envelope_ = 0.0;
  double reductionDb_ = 0.0;
  double normalisedReduction_ = 0.0;

  // Transcendental results reused while their arguments hold still (exact).
  LastCall inputGainCall_, offset2Call_, envelopeReleaseCall_, attackCall_, releaseCall_, gainCall_;
  ChunkScratch scratch_;
};

}  // namespace corvane::dsp
