#pragma once

// How loud each band was over the measurement so far, and the loudest of them. The stages that set
// a band's side share read the share only where there is music enough to measure and the band comes
// near the loudest; a band far below it holds mostly its neighbours' leakage through the band-pass.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include "dsp/BandTable.h"

namespace corvane::dsp {

struct BandLevels {
  std::array<double, kBandCount> level{};  // mean mid plus side power per sample
  double loudest = 1e-30;                  // the largest level, at least 1e-30 so a ratio to it is defined

  /** True when even the loudest band lies below -80 dB: too little signal to judge any band by. */
  [[nodiscard]] bool tooQuiet() const noexcept { return 10.0 * std::log10(loudest) < -80.0; }

  /** Band b's level relative to the loudest, in dB (no lower than -300). */
  [[nodiscard]] double belowLoudestDb(std::size_t b) const noexcept {
    return 10.0 * std::log10(std::max(level[b] / loudest, 1e-30));
  }
};

/** The levels from each band's mid and side power summed over `samples` samples (taken as at least
    one, so an empty measurement reads as silence). */
[[nodiscard]] inline BandLevels bandLevels(const std::array<double, kBandCount>& midPower,
                                           const std::array<double, kBandCount>& sidePower, double samples) noexcept {
  const double g = std::max(samples, 1.0);
  BandLevels levels;
  double loudest = 0.0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    levels.level[b] = (midPower[b] + sidePower[b]) / g;
    loudest = std::max(loudest, levels.level[b]);
  }
  levels.loudest = std::max(loudest, 1e-30);
  return levels;
}

}  // namespace corvane::dsp
