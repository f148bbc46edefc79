#pragma once

// libebur128 as the independent reference for loudness, loudness range and true peak.

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::test {

struct Ebur128Figures {
  double integratedLufs = -HUGE_VAL;
  double loudnessRangeLu = 0.0;
  double truePeakDb = -HUGE_VAL;  // the larger of the channels
};

/** Measures planar mono or stereo audio with libebur128 (integrated, LRA, true peak). */
inline Ebur128Figures measureEbur128(const std::vector<std::vector<float>>& channels, double sampleRate) {
  Ebur128Figures figures;
  const auto count = static_cast<unsigned>(channels.size());
  ebur128_state* st = ebur128_init(count, static_cast<unsigned long>(sampleRate),
                                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
  if (st == nullptr) return figures;
  const std::size_t frames = channels.front().size();
  std::vector<float> interleaved(frames * count);
  for (std::size_t n = 0; n < frames; ++n)
    for (unsigned c = 0; c < count; ++c) interleaved[n * count + c] = channels[c][n];
  ebur128_add_frames_float(st, interleaved.data(), frames);
  ebur128_loudness_global(st, &figures.integratedLufs);
  ebur128_loudness_range(st, &figures.loudnessRangeLu);
  double peak = 0.0;
  for (unsigned c = 0; c < count; ++c) {
    double p = 0.0;
    ebur128_true_peak(st, c, &p);
    peak = std::max(peak, p);
  }
  figures.truePeakDb = peak > 0.0 ? 20.0 * std::log10(peak) : -HUGE_VAL;
  ebur128_destroy(&st);
  return figures;
}

}  // namespace corvane::test
