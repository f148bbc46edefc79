/*
 * Measures a take's integrated loudness over its whole length, then moves it toward a target
 * window by scaling the samples in place with one constant gain. The gain comes last, so every
 * early return leaves the samples untouched.
 */
#include "analysis/PerformanceLoudness.h"

#include <algorithm>
#include <cmath>

#include "analysis/MasteringProfiler.h"

namespace corvane::dsp {

PerformanceLoudnessResult PerformanceLoudness::normalise(std::span<float> samples, double sampleRate, double low,
                                                         double high, double maxCorrection) {
  PerformanceLoudnessResult r;
  if (samples.empty() || !(sampleRate > 0.0)) return r;
  analysis::MasteringProfiler profiler;
  if (!profiler.prepare(sampleRate)) return r;
  profiler.beginFullSourceCapture();
  profiler.process(std::span<const float>(samples.data(), samples.size()));
  profiler.finishFullSourceCapture();
  const double loudness = profiler.result().integratedLufs;
  // Written as a negation so that a NaN loudness is also left unmeasured.
  if (!(loudness > -70.0)) return r;

  r.measured = true;
  r.loudnessLufs = loudness;
  const double lo = std::min(low, high), hi = std::max(low, high);
  if (lo <= loudness && loudness <= hi) {
    r.alreadyInWindow = r.inWindow = true;
    return r;
  }
  const double limit = std::abs(maxCorrection);
  // With a window of -20 to -16, a loudness of -30 and a limit of 6, the wanted 12 dB becomes 6;
  // the result, -24, still misses the window.
  r.offsetDb = std::clamp((low + high) / 2.0 - loudness, -limit, limit);
  const double after = loudness + r.offsetDb;
  r.inWindow = lo <= after && after <= hi;
  if (std::abs(r.offsetDb) >= 1e-6) {
    const double gain = std::pow(10.0, r.offsetDb / 20.0);
    for (float& x : samples) x = static_cast<float>(x * gain);
  }
  return r;
}

}  // namespace corvane::dsp
