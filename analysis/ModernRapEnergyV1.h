#pragma once

// The finishing planner for dense, loud modern rap masters: from a whole-source measurement of a
// mix it decides the gain into the limiter, the expected peak control, the ceiling and release,
// how much transient detail to keep, how much bass weight and foundation to add and how wide the
// image should be. Beside it stands the reference record of the corpus it aims at.

#include "analysis/MasteringPlan.h"
#include "analysis/MasteringProfileResult.h"
#include "analysis/MasteringReference.h"

namespace corvane::analysis {

class ModernRapEnergyV1 {
 public:
  /** A pure function of the measurement, the output gain already set, the loudness target and the
      limiting allowed; the invalid plan for an invalid or non-finite input. */
  [[nodiscard]] static MasteringPlan plan(const MasteringProfileResult& result, double outputGainDb, double targetLufs,
                                          double maxLimitDb) noexcept;
};

/** The plan at the house target: -12 LUFS with at most 3 dB of limiting. */
[[nodiscard]] MasteringPlan planModernRapEnergyV1(const MasteringProfileResult& result, double outputGainDb) noexcept;

/** The built-in reference record, id "corvane.modern-rap-energy.v1". */
[[nodiscard]] const MasteringReference& modernRapEnergyV1() noexcept;

}  // namespace corvane::analysis
