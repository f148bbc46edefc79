#pragma once

// The nine analysis bands that the band-wise analysers and stages share, and the two filters every
// one of them builds per band: the measuring band-pass and the correcting peaking filter. Keeping the
// designs here means a band measured by one stage is the same band corrected by another.
// dsp/LaneVectors.h holds the sections that run these designs.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <string_view>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

struct Band {
  double lo;  // Hz
  double hi;  // Hz
  std::string_view name;
};

inline constexpr std::size_t kBandCount = 9;

/** Octave-wide bands from 20 Hz to 16 kHz; a band's index is its position. */
inline constexpr std::array<Band, kBandCount> kBands{{{20.0, 60.0, "sub"},
                                                      {60.0, 120.0, "lowbass"},
                                                      {120.0, 250.0, "upperbass"},
                                                      {250.0, 500.0, "lowmid"},
                                                      {500.0, 1000.0, "mid"},
                                                      {1000.0, 2000.0, "upmid"},
                                                      {2000.0, 4000.0, "presence"},
                                                      {4000.0, 8000.0, "brilliance"},
                                                      {8000.0, 16000.0, "air"}}};

/** The measuring band-pass of band b (constant 0 dB peak) at `sampleRate`, which the caller has
    already floored. Its upper edge is kept below 0.49·rate and its lower edge below the upper one,
    so the air band stays a defined filter at low rates. */
[[nodiscard]] inline BiquadCoefficients bandPassForBand(std::size_t b, double sampleRate) noexcept {
  const double hi = std::min(0.49 * sampleRate, kBands[b].hi);
  const double lo = std::min(0.99 * hi, kBands[b].lo);
  const double centre = std::sqrt(lo * hi);
  const double q = std::max(centre / std::max(1.0, hi - lo), 1e-4);
  return cookbook::bandPass(centre, q, sampleRate);
}

/** The peaking filter of band b for `gainDb`: centred on the band's geometric middle (capped at
    0.49·rate, 10 Hz at the least), its width the band's own. At 0 dB it passes the signal exactly. */
[[nodiscard]] inline BiquadCoefficients bandPeakingForBand(std::size_t b, double gainDb, double sampleRate) noexcept {
  const double f0 = std::sqrt(kBands[b].lo * kBands[b].hi);
  const double centre = f0 < 10.0 ? 10.0 : std::min(0.49 * sampleRate, f0);
  const double q = std::max(f0 / std::max(1.0, kBands[b].hi - kBands[b].lo), 1e-4);
  return cookbook::peaking(centre, q, gainDb, sampleRate);
}

}  // namespace corvane::dsp
