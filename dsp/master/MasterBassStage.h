#pragma once

// The low-end stage of the master section: a bass-weight low shelf, a 240 Hz warmth bell, a
// limiter of the side signal in the low band (keeps the bass nearly mono), a kick detector with a
// per-hit level ride, and, while a profiled file plays, a shelf driven sample by sample by the
// bass-hit map's corrections.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

struct MasterBassStageSettings {
  bool enabled = false;
  double freqHz = 120.0;         // 35 to 240
  double weightDb = 2.2;         // -3 to 6.5
  double tiltDb = 0.0;           // -3 to 3
  double amount = 1.0;           // 0 to 1
  double maxBoostDb = 3.0;       // 0 to 12
  double maxCutDb = 3.0;         // 0 to 12
  bool adaptive = false;         // ride toward a learned reference instead of targetDb
  double targetDb = -12.0;       // -48 to -1
  double lowSideSharePct = 0.3;  // 0 to 50
};

class MasterBassStage {
 public:
  static constexpr int kHitMapShelves = 251;

  /** Takes the rate (non-finite → 48000, clamped to 8 to 768 kHz), builds coefficients, resets. */
  void prepare(double sampleRate);
  /** Clears every filter, envelope and counter; the stage fades in again over 5 ms. */
  void reset() noexcept;
  /** Stores the clamped settings (non-finite → default). Safe from the message thread while the
      audio thread processes: each value is a lock-free atomic read at the start of a block. */
  void setSettings(const MasterBassStageSettings& settings) noexcept;
  /** The stored settings, as the next block will read them. */
  [[nodiscard]] MasterBassStageSettings settings() const noexcept;

  void process(std::span<float> block) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;
  /** hitMap[i] is the correction (-1.5 to +1) for sample i; samples beyond it get none. */
  void processWithHitMap(std::span<float> block, std::span<const float> hitMap) noexcept;
  void processLinkedWithHitMap(std::span<float> left, std::span<float> right, std::span<const float> hitMap) noexcept;

  [[nodiscard]] float rideDb() const noexcept { return rideDbOut_.load(std::memory_order_relaxed); }
  [[nodiscard]] float referenceDb() const noexcept { return referenceDbOut_.load(std::memory_order_relaxed); }
  [[nodiscard]] float lastHitDb() const noexcept { return lastHitDbOut_.load(std::memory_order_relaxed); }
  [[nodiscard]] std::int32_t hitCount() const noexcept { return hitCountOut_.load(std::memory_order_relaxed); }
  /** Current side reduction of the low band, -3 to 0 dB. */
  [[nodiscard]] double sideReductionDb() const noexcept { return sideReduction_; }

 private:
  struct Section {
    BiquadCoefficients c;
    double s1 = 0.0, s2 = 0.0;
    /** Transposed direct form II with states and output held within ±1e6 and states flushed
        below 1e-20; a non-finite result raises `fault` (the caller restarts every filter). */
    double step(double x, bool& fault) noexcept {
      const double y = c.b0 * x + s1;
      const double n1 = c.b1 * x - c.a1 * y + s2;
      const double n2 = c.b2 * x - c.a2 * y;
      if (!(std::isfinite(y) && std::isfinite(n1) && std::isfinite(n2))) {
        fault = true;
        return 0.0;
      }
      s1 = std::clamp(n1, -1e6, 1e6);
      s2 = std::clamp(n2, -1e6, 1e6);
      if (std::abs(s1) < 1e-20) s1 = 0.0;
      if (std::abs(s2) < 1e-20) s2 = 0.0;
      return std::clamp(y, -1e6, 1e6);
    }
    void clear() noexcept { s1 = s2 = 0.0; }
  };
  void run(float* left, float* right, std::size_t frames, const float* hitMap, std::size_t hitMapSize) noexcept;
  void detectAndRide(double xL, double xR, bool stereo, const MasterBassStageSettings& s) noexcept;
  void clearState() noexcept;
  void clearRide() noexcept;
  void buildHitMapTable(double cornerHz) noexcept;
  [[nodiscard]] double corner(double hz) const noexcept;
  void publishRest() noexcept;

  double sampleRate_ = 48000.0;
  double enableMix_ = 0.0;
  double enableStep_ = 1.0 / 240.0;

  std::atomic<bool> enabled_{false};
  std::atomic<float> freqHz_{120.0f}, weightDb_{2.2f}, tiltDb_{0.0f}, amount_{1.0f}, maxBoostDb_{3.0f}, maxCutDb_{3.0f};
  std::atomic<bool> adaptive_{false};
  std::atomic<float> targetDb_{-12.0f}, lowSideSharePct_{0.3f};

  // Filter states: weight shelf (mid, side), bell (mid), ride shelf (mid, side), hit-map shelf
  // (mid, side), side shelf, the two low-pass splits (mid, side), the detector's low-passes (L, R).
  std::array<Section, 2> weight_{}, ride_{}, hitShelf_{}, split_{}, detector_{};
  Section bell_{}, sideShelf_{};
  int sideShelfCountdown_ = 0;
  std::array<std::array<double, 5>, kHitMapShelves> hitMapTable_{};
  double hitMapCorner_ = -1.0;
  bool hitMapValid_ = false;

  double c0_8ms_ = 0.0, c18ms_ = 0.0, c55ms_ = 0.0, c180ms_ = 0.0, c5ms_ = 0.0, c0_45ms_ = 0.0, c4_5ms_ = 0.0,
         c2_5s_ = 0.0, c1s_ = 0.0, c4s_ = 0.0;
  std::uint64_t n18ms_ = 1, n80ms_ = 1, n12ms_ = 1, n6ms_ = 1;

  double fast_ = 0.0, slow_ = 0.0, previousFast_ = 0.0, previousLevel_ = 0.0;
  std::uint64_t quietCount_ = 0, sinceOnset_ = 0, measureCount_ = 0, sumCount_ = 0;
  double peak_ = 0.0, sumSquares_ = 0.0;
  double rideTarget_ = 0.0, rideCurrentDb_ = 0.0, rideCoefficientsDb_ = 0.0;
  double gateWeight_ = 0.0;
  double reference_ = -120.0;
  bool referenceInitialised_ = false;
  double lastHit_ = -120.0;
  std::int32_t hits_ = 0;
  double midEnergy_ = 0.0, sideEnergy_ = 0.0;
  double sideReduction_ = 0.0;
  bool measuring_ = false, armed_ = true, active_ = false, rideRunning_ = false;

  std::atomic<float> rideDbOut_{0.0f}, referenceDbOut_{-120.0f}, lastHitDbOut_{-120.0f};
  std::atomic<std::int32_t> hitCountOut_{0};
};

}  // namespace corvane::dsp
