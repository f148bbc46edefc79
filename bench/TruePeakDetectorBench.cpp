/*
 * Times the true-peak detector at two sample rates on generated noise, fed in blocks of up to 512
 * frames, with one detector kept across all iterations.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/TruePeakDetector.h"

namespace {

// One second of stereo noise per iteration; items are sample frames, so items/s over the rate is
// the real-time factor.
void BM_TruePeakDetectorStereo(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto frames = static_cast<std::size_t>(rate);
  std::vector<float> left(frames), right(frames);
  unsigned seed = 1;
  for (std::size_t n = 0; n < frames; ++n) {
    seed = seed * 1664525u + 1013904223u;
    // The shift leaves 24 bits, which a float holds exactly; dividing by 2^24 and subtracting 0.5
    // gives a range from -0.5 up to but not including 0.5.
    left[n] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    right[n] = -left[n] * 0.5f;
  }
  corvane::dsp::TruePeakDetector detector;
  detector.prepare(rate, 2);
  const float* channels[] = {left.data(), right.data()};
  for (auto _ : state) {
    for (std::size_t start = 0; start < frames; start += 512) {
      const float* block[] = {channels[0] + start, channels[1] + start};
      // The last block is shorter: 48000 frames end with one of 384, 96000 with one of 256.
      detector.process(block, 2, static_cast<int>(std::min<std::size_t>(512, frames - start)));
    }
    benchmark::DoNotOptimize(detector.levels());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
}
BENCHMARK(BM_TruePeakDetectorStereo)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
