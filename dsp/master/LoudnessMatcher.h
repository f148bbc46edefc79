#pragma once

// Rides the gain of the processed signal (±6 dB, rate-limited) so that its K-weighted loudness
// follows a reference signal, plus an offset. The estimates freeze while the reference is below
// its gate, so pauses do not pump the gain.

#include <array>
#include <cstddef>
#include <span>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorDispatch.h"

namespace corvane::dsp {

struct LoudnessMatcherSettings {
  double windowS = 3.0;        // 1 to 30 s
  double attackS = 0.85;       // 0.25 to 20 s
  double maxRateDbPerS = 3.0;  // 0.1 to 6 dB/s
  double gateDb = -55.0;       // -80 to -30 dB
  double offsetDb = 0.0;       // -3 to 3 dB
};

class LoudnessMatcher {
 public:
  /** Frames the stage takes in one pass (a block runs as passes of at most this many). */
  static constexpr std::size_t kChunkFrames = 256;

  /** `widest` caps the vector width of the weighting pass (tests pin each width); the processor
      running the program decides below that. */
  explicit LoudnessMatcher(SimdLevel widest = SimdLevel::avx2) noexcept;

  /** Takes the rate (non-finite → 48000, clamped to 8 to 768 kHz), builds the weighting, resets. */
  void prepare(double sampleRate);
  /** Clears sections, estimates and gain; the offset jumps to its setting. */
  void reset() noexcept;
  /** Stores the clamped settings (non-finite → default) and recomputes the coefficients. */
  void setSettings(const LoudnessMatcherSettings& settings) noexcept;
  /** One channel: `output` follows `reference` (min of the two sizes). */
  void process(std::span<const float> reference, std::span<float> output) noexcept;
  /** Two channels with one gain (the smallest of the four sizes). */
  void processLinked(std::span<const float> referenceLeft, std::span<const float> referenceRight,
                     std::span<float> outputLeft, std::span<float> outputRight) noexcept;

  /** Current matched gain in dB, without the offset. */
  [[nodiscard]] double gainDb() const noexcept { return gainDb_; }
  [[nodiscard]] bool gateOpen() const noexcept { return gateOpen_; }
  [[nodiscard]] const LoudnessMatcherSettings& settings() const noexcept { return settings_; }

 private:
  friend struct LoudnessMatcherTestAccess;  // the block-pass test reads the coefficients and designs

  // Frames per pass: the scratch below holds one chunk, so a block of any size runs without allocating.
  static constexpr std::size_t kChunk = kChunkFrames;

  void computeCoefficients() noexcept;
  void run(const float* refL, const float* refR, float* outL, float* outR, std::size_t frames) noexcept;
  void runChunk(const float* refs[2], float* outs[2], int channels, std::size_t frames) noexcept;

  double sampleRate_ = 48000.0;
  LoudnessMatcherSettings settings_;
  double cWindow_ = 0.0, c50ms_ = 0.0, cAttack_ = 0.0;
  double maxStepDb_ = 0.0;
  double gatePower_ = 0.0;
  // Shelf and high-pass for reference left/right and output left/right.
  std::array<Biquad, 4> shelf_{}, highPass_{};
  double gateEstimate_ = 0.0;
  double referencePower_ = 0.0, outputPower_ = 0.0;
  double differenceDb_ = 0.0;
  double gainDb_ = 0.0;
  double offsetDb_ = 0.0;
  double appliedTotalDb_ = 0.0, appliedGain_ = 1.0;
  bool gateOpen_ = false;
  bool started_ = false;
  VectorDispatch kernels_;

  // One chunk's passes: the clamped output samples, what the estimates did on each frame, the
  // ratios of the estimates whose logarithms are taken in one batch, and the gains' exponents.
  enum class Step : unsigned char { gateClosed, held, cleared, measured };
  // The weightings' inputs and outputs, four lanes a frame: reference left, right, output left, right.
  alignas(32) std::array<lanes::Lanes4, kChunk> weightingIn_{}, weightingOut_{};
  std::array<std::array<double, kChunk>, 2> clampedOut_{};
  std::array<Step, kChunk> steps_{};
  std::array<double, kChunk> ratios_{}, logs_{};
  enum class GainMove : unsigned char { resting, toFloor, toPower };
  std::array<GainMove, kChunk> gainMoves_{};
  std::array<double, kChunk> exponents_{}, powers_{};
};

}  // namespace corvane::dsp
