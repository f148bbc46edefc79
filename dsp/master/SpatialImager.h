#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <span>

namespace corvane::dsp {

/** The imager's settings as the processor fills them; `setSettings` converts, clamps and stores them. */
struct SpatialImagerSettings {
  bool enable = false;
  double widthPct = 100.0;  // 0 … 200, non-finite 100
  double depthPct = 0.0;    // 0 … 100, non-finite 0
  double autoPct = 0.0;     // 0 … 100, non-finite 0
  bool detect = false;
  double panDepthDb = 4.5;  // 0 … 12, non-finite 4.5
};

/** Scales the stereo width above 180 Hz, adds depth from four short reflections of the mid into the
    side and, with automatic weighting, pulls the width toward what the material tolerates. Its
    detector aligns a small time offset between the channels (up to 0.35 ms) and flips the right
    channel when the two are strongly anti-correlated. Settings and meters are atomics, so the
    message thread may set and read them while the audio thread runs. */
class SpatialImager {
 public:
  static constexpr std::size_t kReflectionRing = 4096;
  static constexpr std::size_t kDelayRing = 512;
  static constexpr std::size_t kDecimatedRing = 256;

  /** Sets the rate (non-finite 48000, clamped to 8000 … 768000) and clears all state. */
  void prepare(double sampleRate, int blockSize) noexcept;
  /** Clears rings, powers, delays and the mix; width and depth jump to their settings. */
  void reset() noexcept;
  /** Stores the settings atomically; callable from any thread. */
  void setSettings(const SpatialImagerSettings& settings) noexcept;
  /** Processes the shorter of the two spans in place; does nothing before `prepare`. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  /** 100 × the width target (100 at rest). */
  [[nodiscard]] float widthMeterPct() const noexcept { return widthMeterPct_.load(); }
  /** 100 × the depth target (0 at rest). */
  [[nodiscard]] float depthMeterPct() const noexcept { return depthMeterPct_.load(); }

 private:
  // The frozen per-sample loop the segment passes replaced is kept by the tests as their reference.
  friend struct SpatialImagerTestAccess;

  // Samples of one segment at most: a segment ends at the block's end, at an analysis or here.
  static constexpr std::size_t kSegment = 256;

  /** What the processing of a block holds fixed. */
  struct BlockSettings {
    bool enabled, detect;
    double objectivity, panTarget, sideShareTarget;
  };

  /** A one-pole low-pass's coefficient; its state is kept with the running state. */
  struct OnePole {
    double coeff = 0.0;
    double process(double& state, double x) const noexcept { return state += (x - state) * coeff; }
  };

  void configure() noexcept;
  void analyseAt(const BlockSettings& b) noexcept;
  void analyse(bool detect, double objectivity, double sideShareTarget) noexcept;
  void front(const float* left, const float* right, std::size_t n) noexcept;
  void align(std::size_t n) noexcept;
  void transients(std::size_t n) noexcept;
  void back(float* left, float* right, std::size_t from, std::size_t to, const BlockSettings& b) noexcept;
  void guardTargets(std::size_t from, std::size_t to) noexcept;

  // Settings, written by any thread.
  std::atomic<float> enable_{0.0f};
  std::atomic<float> width_{1.0f};
  std::atomic<float> depth_{0.0f};
  std::atomic<float> auto_{0.0f};
  std::atomic<float> detect_{0.0f};
  std::atomic<float> panDepthDb_{4.5f};
  std::atomic<float> widthMeterPct_{100.0f};
  std::atomic<float> depthMeterPct_{0.0f};

  bool prepared_ = false;
  double rate_ = 48000.0;
  std::array<std::size_t, 4> tapDelay_{};
  OnePole side180_, mid1200_, mid2600_, mid3400_, reflect4200_;
  double cPower_ = 0.0, cSignal_ = 0.0, cDepth_ = 0.0, cWidthFall_ = 0.0, cWidthRise_ = 0.0;
  double cFast_ = 0.0, cSlow_ = 0.0, cGuardPower_ = 0.0, cGuardFall_ = 0.0, cGuardRise_ = 0.0;
  double cDelay_ = 0.0, cPolarity_ = 0.0, cPan_ = 0.0;
  double mixStep_ = 0.0;
  double maxDelaySamples_ = 0.0;
  std::size_t analysisInterval_ = 640;

  // Everything that runs from sample to sample, cleared as one by `reset`.
  struct State {
    std::array<double, kReflectionRing> reflectionRing{};
    std::size_t reflectionWrite = 0;
    std::array<double, kDelayRing> delayRingL{}, delayRingR{};
    std::size_t delayWrite = 0;
    std::array<double, kDecimatedRing> decimatedL{}, decimatedR{};
    std::size_t decimatedWrite = 0;
    int decimationCounter = 0;
    double signalTime = 0.0;
    std::size_t analysisCountdown = 0;
    // The states of the one-pole low-passes of the same names.
    double side180 = 0.0, mid1200 = 0.0, mid2600 = 0.0, mid3400 = 0.0, reflect4200 = 0.0;

    double delayTargetL = 0.0, delayTargetR = 0.0, delayL = 0.0, delayR = 0.0;
    double polarityTarget = 1.0, polarity = 1.0;
    int lagCandidate = 0, lagStreak = 0, antiStreak = 0;

    double signalPower = 0.0, fastMid = 0.0, slowMid = 0.0;
    double midPower = 0.0, sidePower = 0.0, leftPower = 0.0, rightPower = 0.0, crossPower = 0.0;
    double highSidePower = 0.0, lowMidPower = 0.0, highMidPower = 0.0;
    double guardMidPower = 0.0, guardSidePower = 0.0;

    double widthTarget = 1.0, widthSmooth = 1.0, depthTarget = 0.0, depthSmooth = 0.0;
    double presenceTarget = 0.0, presenceSmooth = 0.0;
    double sideGuard = 1.0, panGain = 1.0, mix = 0.0;
    bool active = false;
  } state_;

  // Per-sample quantities of the segment being processed: the sanitised input, its clamp (then the
  // channels aligned, in place, before the polarity), the aligned mid, the aligned side's parts
  // below and above 180 Hz, and the mid's fast and slow powers (then the transient weight made of
  // them, in place of the fast power).
  struct Segment {
    std::array<double, kSegment> inL{}, inR{}, alignedL{}, alignedR{}, mid{}, sideLow{}, sideHigh{}, fast{}, slow{};
    // The new mid and side, the guard's powers of them, whether the image is shaped (1 or 0) and
    // the guard's target.
    std::array<double, kSegment> newMid{}, newSide{}, guardMid{}, guardSide{}, shaping{}, guardTarget{};
  } segment_;
};

}  // namespace corvane::dsp
