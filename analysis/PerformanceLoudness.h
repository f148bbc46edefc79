#pragma once

#include <span>

namespace corvane::dsp {

struct PerformanceLoudnessResult {
  double loudnessLufs = -120.0;  // -120 when not measured
  double offsetDb = 0.0;
  bool measured = false;
  bool alreadyInWindow = false;
  bool inWindow = false;  // the loudness after the offset lies in the window
};

/** Brings a take's integrated loudness into a window with one gain offset. */
class PerformanceLoudness {
 public:
  /** Measures the samples as one mono channel; when the loudness (above -70 LUFS) lies outside
      [low, high], applies the offset toward the window's centre, limited to ±|maxCorrectionDb|. */
  static PerformanceLoudnessResult normalise(std::span<float> samples, double sampleRate, double lowLufs,
                                             double highLufs, double maxCorrectionDb);
};

}  // namespace corvane::dsp
