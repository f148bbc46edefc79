#pragma once

#include <algorithm>
#include <cmath>

namespace corvane::dsp {

/** The harshness guard of the reference-guided stages: a gain (dB) that would add harshness is scaled
    down as the measured harshness climbs from the chart's typical value (no effect) to its ceiling
    (removed). `acted` is set when the guard applies. */
[[nodiscard]] inline double harshnessGuarded(double gainDb, double measured, double typical, double ceiling,
                                             bool& acted) noexcept {
  if (!(typical < ceiling && typical < measured)) return gainDb;
  acted = true;
  return gainDb * std::clamp(1.0 - (measured - typical) / (ceiling - typical), 0.0, 1.0);
}

/** A rate that is not finite and positive counts as 48 kHz in the reference-guided stages. */
[[nodiscard]] inline double referenceStageRate(double sampleRate) noexcept {
  return std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
}

}  // namespace corvane::dsp
