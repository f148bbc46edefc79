#pragma once

#include <array>

#include "analysis/SourceProfile.h"

namespace corvane::analysis {

/** A classified vocal source with its level statistics and recommended clean-up and studio
    settings. The defaults are the values after a reset. Levels in dBFS. */
struct SourceProfileResult {
  bool valid = false;  // enough loud signal was measured
  double confidence = 0.0;
  SourceProfile profile = SourceProfile::Unknown;
  double averageLevelDb = -120.0;  // mean power of the loud frames
  double peakDb = -120.0;          // largest sample magnitude of the loud frames
  double crestDb = 0.0;            // peak minus average, 0..60
  double noiseFloorDb = -120.0;    // median level of the quiet frames
  // Energy shares of the loud frames: 18-180 Hz, 180-1400 Hz, 1400-6000 Hz, above 6000 Hz.
  std::array<double, 4> bandShares{};
  double medianPitchHz = 0.0;               // 0 = none
  bool clipping = false;                    // a sample of a loud frame reached 0.999
  double recommendedCleanup = 0.0;          // 0..85
  double recommendedTargetLevelDb = -18.0;  // -22..-16
  double recommendedStudioCharacter = 0.0;  // 40, 50, 58 or 66
  double recommendedPreampDrive = 0.0;      // 8..65
  double recommendedOptoAmount = 0.0;       // 18..78
  double recommendedHighPassHz = 70.0;      // 45..110
};

}  // namespace corvane::analysis
