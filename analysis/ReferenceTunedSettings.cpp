/*
 * Blends the retune time and hysteresis toward values derived from a performance's pitch behaviour
 * and a reference, each by the same clamped amount.
 */
#include "analysis/ReferenceTunedSettings.h"

#include <algorithm>
#include <cmath>

namespace corvane::analysis {

dsp::CorrectionSettings referenceTunedSettings(dsp::CorrectionSettings s, const SourcePitchBehaviour& behaviour,
                                               double refCents, double refSlew, double amount) noexcept {
  if (!(refCents > 0.0) || !behaviour.valid || !(behaviour.medianAbsCentsOff > 0.0)) return s;
  const double a = std::clamp(amount, 0.0, 1.0);
  if (!(a > 0.0)) return s;

  const double x = std::min(behaviour.medianAbsCentsOff, refCents);
  // Maps 11.5 to 25.5 cents onto 20 to 140 ms; 18.5 cents gives 80.
  const double retuneTarget = std::clamp((x - 11.5) / 14.0 * 120.0 + 20.0, 20.0, 140.0);
  s.retuneMs += (retuneTarget - s.retuneMs) * a;

  if (refSlew > 0.0 && behaviour.medianSlewCentsPerSecond > 0.0) {
    const double r = behaviour.medianSlewCentsPerSecond / refSlew;
    // The square root of 0.25 is 0.5, so the factor has no jump there; it tops out at 2.
    const double f = r < 0.25 ? 0.5 : std::sqrt(std::min(r, 4.0));
    const double hysteresisTarget = std::clamp(f * s.hysteresisCents, 8.0, 60.0);
    s.hysteresisCents += (hysteresisTarget - s.hysteresisCents) * a;
  }
  return s;
}

}  // namespace corvane::analysis
