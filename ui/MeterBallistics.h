#pragma once
// The level meters' ballistics: what a meter shows after each 33 ms level update. Both the segment
// meter and the peak strip use it, so they rise, fall, hold and repaint alike.

namespace corvane::ui {

class MeterBallistics {
 public:
  static constexpr float kFloorDb = -72.0f;
  static constexpr float kCeilingDb = 6.0f;
  /** Share of the remaining distance a falling level covers per update. */
  static constexpr float kFallShare = 0.14f;
  /** A level this close to its target takes the target exactly. */
  static constexpr float kSnapDb = 0.05f;
  /** Updates the peak holds before it starts to fall (about 1 s at 33 ms a tick). */
  static constexpr int kPeakHoldUpdates = 30;
  static constexpr float kPeakFallDb = 0.4f;

  /** The level a reading aims for: a non-finite reading counts as silence, the rest is clamped to
      the meters' range. */
  [[nodiscard]] static float targetFor(float db) noexcept;

  /** One level update; true when what the meter shows changed since it was last painted, in
      which case the new values count as painted. */
  bool update(float db) noexcept;

  /** The next update jumps level and peak to its reading instead of falling from the old scale,
      and the meter counts as unpainted. */
  void snapNextUpdate() noexcept;

  /** The held peak drops to the current level and holds afresh. */
  void resetPeak() noexcept;

  [[nodiscard]] float levelDb() const noexcept { return level; }
  [[nodiscard]] float peakDb() const noexcept { return peak; }
  [[nodiscard]] int peakHoldCount() const noexcept { return holdCount; }
  /** How many updates asked for a repaint. */
  [[nodiscard]] int repaintCount() const noexcept { return repaints; }

 private:
  // -1000 marks a meter that was never painted, so its first update always repaints.
  static constexpr float kNotPainted = -1000.0f;

  float level = kFloorDb;
  float peak = kFloorDb;
  int holdCount = 0;
  bool snapNext = false;
  float paintedLevel = kNotPainted;
  float paintedPeak = kNotPainted;
  int repaints = 0;
};

}  // namespace corvane::ui
