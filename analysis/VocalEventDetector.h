#pragma once

// Reads a whole mono vocal take with its pitch track (one estimate per hop) and lists its events
// with suggested gains: words levelled toward the take's median word level, sibilance and breaths
// reduced against their local surroundings, and tonal blocks measured for their low-against-mid
// balance. Offline: it allocates freely and never runs on the audio thread.

#include <span>
#include <vector>

#include "analysis/PitchEstimate.h"
#include "analysis/VocalEvent.h"

namespace corvane::dsp {

struct VocalEventDetectorSettings {
  double windowSeconds = 0.03;         // 0.01..0.08: analysis window
  double neighbourSeconds = 3.0;       // 0.5..30: radius of the local reference medians
  double minSibilanceSeconds = 0.018;  // 0.005..0.1
  double maxSibilanceSeconds = 0.22;   // minSibilanceSeconds..0.6
  double minBreathSeconds = 0.09;      // 0.03..0.5
  double maxBreathSeconds = 1.2;       // minBreathSeconds..3
  double tonalBlockSeconds = 0.25;     // 0.08..1
  double minWordSeconds = 0.045;       // 0.02..0.25: shortest word and shortest spacing of splits
  double wordDipDb = 4.0;              // 1..18: level dip that splits a voiced stretch
  double maxGapSeconds = 0.06;         // 0.01..0.2: unvoiced gap bridged inside a stretch
};

class VocalEventDetector {
 public:
  /** Keeps the settings clamped to their ranges (a non-finite value takes its default). */
  explicit VocalEventDetector(VocalEventDetectorSettings settings = {});

  /** The events of a take, sorted by start and then by kind; empty for invalid arguments. */
  [[nodiscard]] std::vector<VocalEvent> detect(std::span<const float> samples, double sampleRate,
                                               std::span<const corvane::analysis::PitchEstimate> pitch,
                                               double hopSeconds, double startSeconds) const;

  [[nodiscard]] const VocalEventDetectorSettings& settings() const noexcept { return settings_; }

 private:
  VocalEventDetectorSettings settings_;
};

}  // namespace corvane::dsp
