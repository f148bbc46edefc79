#pragma once

// The classic analog colour stage: a slow automatic trim rides the level into a fixed operating
// point, two anti-aliased tanh saturators sit around a fixed colour EQ, an opto-style compressor
// works gently, the trim is undone, DC is blocked and an output guard holds the result at or
// under the level of the input. The enable flag cross-fades the stage over about 30 ms.

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

struct ClassicAnalogStageSettings {
  bool enabled = false;
};

class ClassicAnalogStage {
 public:
  ClassicAnalogStage() noexcept = default;
  /** `widest` caps the kernels' vector width (four lanes with AVX2, else two); every width
      computes the same bits. */
  explicit ClassicAnalogStage(SimdLevel widest) noexcept : kernels_(widest) {}

  /** Sets the rate (non-finite 48000, clamped to 11025..768000), designs the colour EQ and clears
      all running state; the mix jumps to the enable target. Does not allocate. */
  void prepare(double sampleRate) noexcept;
  /** As prepare, keeping the coefficients. */
  void reset() noexcept;
  /** Stores the settings; safe to call from another thread while audio runs. */
  void setSettings(ClassicAnalogStageSettings settings) noexcept;
  void process(std::span<float> samples) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** The compressor's reduction, scaled by the mix, at the end of the last block, dB. */
  [[nodiscard]] float gainReductionDb() const noexcept { return publishedReductionDb_; }
  [[nodiscard]] double sampleRate() const noexcept { return sampleRate_; }
  /** The output guard's current gain (1 = no guarding). */
  [[nodiscard]] double guardGain() const noexcept { return guardGain_; }

 private:
  friend struct ClassicAnalogStageTestAccess;  // the block-pass test reads the prepared state

  static constexpr std::size_t kChunk = 64;

  /** The per-sample quantities of one chunk, passed between the chunk's batches; the saturators'
      arrays hold one channel after the other (m values each), so a batch takes both. */
  struct ChunkScratch {
    std::array<std::array<double, kChunk>, 2> dry{}, coloured{};
    std::array<double, kChunk> power{}, mix{}, slowLevel{}, trimGain{}, k1{}, offset1{}, lift{};
    std::array<double, kChunk> reduction{}, attack{}, release{}, gain{};
    std::array<double, 2 * kChunk> input{}, previous{}, tanhAtInput{}, antiderivative{}, previousG{}, quotient{};
    std::array<double, 4 * kChunk> logCosh{}, exponential{};
    std::array<bool, kChunk> trimMoves{};
  };
  /** The smoothing coefficients a chunk uses, fixed by the rate. */
  struct ChunkCoefficients {
    double slow = 0.0, trim = 0.0, guardMean = 0.0, guardAttack = 0.0, guardRelease = 0.0, guardRecovery = 0.0;
    double inputAttack = 0.0, inputRelease = 0.0, compressorAttack = 0.0, normalisedRise = 0.0, normalisedFall = 0.0;
  };

  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  void processChunk(std::array<float*, 2> data, std::size_t m, int channelCount, double target) noexcept;
  [[nodiscard]] double enableTarget() const noexcept;
  /** The opto compressor's static curve: threshold -17 dB, 2.05:1 with a 10 dB knee, at most 5 dB of
      reduction, from the detector's mean square (finite, >= 0). */
  [[nodiscard]] static double reductionAtPower(double power) noexcept;

  struct Channel {
    std::array<Biquad, 4> eq{};
    double lowLift = 0.0;
    double saturator1Input = 0.0;
    double saturator2Input = 0.0;
    double saturator2Antiderivative = 0.0;
    bool saturator2KnownValid = false;
    double detectorLowPass = 0.0;
    double dcInput = 0.0;
    double dcOutput = 0.0;
  };

  std::atomic<float> enabled_{0.0f};
  static_assert(std::atomic<float>::is_always_lock_free);

  double sampleRate_ = 48000.0;
  double mixCoeff_ = 0.0;
  double detectorCoeff_ = 0.0;
  double lowLiftCoeff_ = 0.0;
  double dcCoeff_ = 0.0;
  ChunkCoefficients chunkCoeffs_{};
  double saturator2Offset_ = 0.0;  // the second saturator's tanh at its bias point
  double saturator2AtZero_ = 0.0;  // its antiderivative at 0
  VectorDispatch kernels_;         // the AVX2 kernels, where the processor has them
  double driftStepSine_ = 0.0, driftStepCosine_ = 1.0;
  double driftSine_ = 0.0, driftCosine_ = 1.0;
  float publishedReductionDb_ = 0.0f;
  double mix_ = 0.0;
  bool clearedWhileOff_ = false;
  std::array<Channel, 2> channels_{};

  double compressorPower_ = 0.0;
  double reductionDb_ = 0.0;
  double normalisedReduction_ = 0.0;
  double inputPower_ = 0.0;
  double slowLevel_ = 0.0;
  double trimDb_ = 0.0;
  bool slowLevelStarted_ = false;
  double guardInputMeanSquare_ = 0.0;
  double guardOutputMeanSquare_ = 0.0;
  double guardInputPeak_ = 0.0;
  double guardOutputPeak_ = 0.0;
  double guardGain_ = 1.0;
  ChunkScratch scratch_;
};

}  // namespace corvane::dsp
