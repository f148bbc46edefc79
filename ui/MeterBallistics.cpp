#include "ui/MeterBallistics.h"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

float MeterBallistics::targetFor(float db) noexcept {
  if (!std::isfinite(db)) return kFloorDb;
  return std::clamp(db, kFloorDb, kCeilingDb);
}

bool MeterBallistics::update(float db) noexcept {
  const float target = targetFor(db);
  if (snapNext) {
    level = target;
    peak = target;
    holdCount = 0;
    snapNext = false;
  } else {
    // Rise at once so no transient is missed; fall smoothly so the eye can follow.
    if (level > target)
      level += (target - level) * kFallShare;
    else
      level = target;
    if (std::abs(level - target) < kSnapDb) level = target;
  }

  if (level >= peak) {
    peak = level;
    holdCount = 0;
  } else if (++holdCount > kPeakHoldUpdates) {
    peak = std::max(peak - kPeakFallDb, level);
  }

  // Exact comparison on purpose: any visible change repaints, an unchanged reading never does.
  if (level == paintedLevel && peak == paintedPeak) return false;
  paintedLevel = level;
  paintedPeak = peak;
  ++repaints;
  return true;
}

void MeterBallistics::snapNextUpdate() noexcept {
  snapNext = true;
  paintedLevel = kNotPainted;
}

void MeterBallistics::resetPeak() noexcept {
  peak = level;
  holdCount = 0;
}

}  // namespace corvane::ui
