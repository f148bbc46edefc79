#pragma once

namespace corvane::analysis {

/** A finishing plan for a full mix, derived from its whole-source measurement. The defaults are
    the invalid plan: neutral values that change nothing when applied. Fill it by member name. */
struct MasteringPlan {
  bool valid = false;
  double confidence = 0.0;              // 0..1, the measurement's confidence
  double gainDb = 0.0;                  // gain before the limiter, at most +3
  double predictedPeakControlDb = 0.0;  // expected peak reduction, 0 to the limiting allowance
  double ceilingDbtp = -1.0;            // output ceiling
  double outputReleaseMs = 150.0;       // 120..220
  double transientPreservation = 0.8;   // 0.65..0.9
  double bassWeightDb = 3.8;            // 0..6.5
  double warmthDb = 0.7;
  double foundationEnergyDb = 2.31;  // 0..3.5
  double widthPercent = 100.0;       // 100, 104, 108 or 112
};

}  // namespace corvane::analysis
