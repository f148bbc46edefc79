#pragma once

#include "analysis/CorrectionPlanner.h"

namespace corvane::analysis {

/** How loosely and how fast a performance moves in pitch. */
struct SourcePitchBehaviour {
  double medianAbsCentsOff = 0.0;
  double medianSlewCentsPerSecond = 0.0;
  double voicedFraction = 0.0;
  bool valid = false;  ///< true when medianAbsCentsOff > 0
};

/** Moves the retune time and the hysteresis of `settings` toward a reference performance by
    `amount` (0…1): a looser performance or reference gets a slower retune, a faster-moving one a
    wider hysteresis. Returns `settings` unchanged without a usable reference; the result is meant
    for `CorrectionPlanner::setSettings`, which clamps it. */
[[nodiscard]] dsp::CorrectionSettings referenceTunedSettings(dsp::CorrectionSettings settings,
                                                             const SourcePitchBehaviour& behaviour,
                                                             double referenceMedianAbsCents,
                                                             double referenceMedianSlewCentsPerSecond,
                                                             double amount) noexcept;

}  // namespace corvane::analysis
