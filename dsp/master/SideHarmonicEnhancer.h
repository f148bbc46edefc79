#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

namespace corvane::dsp {

/** Adds harmonics to the side: saturated high side content and a decorrelated, saturated copy of the
    upper mid, guarded against excessive side level, a high side-to-mid ratio and transients. The mid
    is never changed. The mode is an atomic, so the message thread may switch it while audio runs. */
class SideHarmonicEnhancer {
 public:
  enum class Mode : std::int32_t { Off = 0, Low = 1, High = 2 };

  /** Sets the rate (non-finite 48000, clamped to 8000 … 768000) and clears all state. */
  void prepare(double sampleRate) noexcept;
  /** Clears the mix, filters and powers; the guard returns to 1. */
  void reset() noexcept;
  /** Stores the mode (values outside Off … High are clamped into that range); callable from any thread. */
  void setMode(Mode mode) noexcept;
  [[nodiscard]] Mode mode() const noexcept { return static_cast<Mode>(mode_.load()); }
  /** Processes the shorter of the two spans in place. */
  void process(std::span<float> left, std::span<float> right) noexcept;

 private:
  struct OnePole {
    double coeff = 0.0, state = 0.0;
    double process(double x) noexcept { return state += (x - state) * coeff; }
  };

  static constexpr std::size_t kChunk = 64;

  /** The per-sample quantities of one chunk, passed from the recursions on the input to the
      batch of tanh, on to the recursions on the saturated parts and to the guard. */
  struct ChunkScratch {
    std::array<double, kChunk> inL{}, inR{}, side{}, mid{}, sideHigh{}, shifted{}, transient{}, roomForMid{},
        fastPower{}, slowPower{}, midPower{}, sidePower{}, inputPower{}, newSide{}, guardTarget{};
    std::array<double, 2 * kChunk> tanh{};  // the side's arguments, then the shifted mid's
  };

  // Reads the prepared coefficients for the test that holds the block passes to the per-sample loop.
  friend struct SideHarmonicEnhancerTestAccess;

  std::atomic<std::int32_t> mode_{0};
  double rate_ = 48000.0;
  double mixStep_ = 0.0;
  double mix_ = 0.0, lowBlend_ = 0.0;
  OnePole side170_, mid190_, sat220_, mid250_;
  double allpassCoeff_ = 0.0, allpassOut_ = 0.0, allpassIn_ = 0.0;
  double c40_ = 0.0, c8_ = 0.0, c350_ = 0.0, cFast_ = 0.0, cSlow_ = 0.0;
  double midPower_ = 0.0, sidePower_ = 0.0, fastPower_ = 0.0, slowPower_ = 0.0;
  double inputPower_ = 0.0, newSidePower_ = 0.0;
  double guard_ = 1.0;
  ChunkScratch scratch_{};
};

}  // namespace corvane::dsp
