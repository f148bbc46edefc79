/*
 * Times a full capture by the mastering profiler, from beginFullSourceCapture through the blocks
 * to the finished result. The test signal is a 110 Hz tone with noise, generated once before the
 * loop and only read inside it, so every iteration measures the same material.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/MasteringProfiler.h"

namespace {

// A 60 s stereo 48 kHz buffer measured whole, in 512-frame blocks as the chain feeds it. The
// real-time factor is 60 s divided by the time per iteration.
void BM_MasteringProfiler60sStereo48k(benchmark::State& state) {
  constexpr double kRate = 48000.0;
  const auto frames = static_cast<std::size_t>(60 * kRate);
  std::vector<float> left(frames), right(frames);
  unsigned seed = 7;
  for (std::size_t n = 0; n < frames; ++n) {
    // The unsigned product wraps by design. The top 24 bits, which a float holds exactly, are then
    // scaled to the range from -0.5 up to but not including 0.5.
    seed = seed * 1664525u + 1013904223u;
    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    const double t = static_cast<double>(n) / kRate;
    left[n] = static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 110.0 * t)) + 0.2f * noise;
    // The phase offset and the inverted, halved noise keep the two channels from being copies of
    // each other.
    right[n] = static_cast<float>(0.3 * std::sin(2 * 3.14159265 * 110.0 * t + 0.4)) - 0.1f * noise;
  }
  corvane::analysis::MasteringProfiler profiler;
  profiler.prepare(kRate);
  for (auto _ : state) {
    profiler.beginFullSourceCapture();
    for (std::size_t start = 0; start < frames; start += 512) {
      const std::size_t n = std::min<std::size_t>(512, frames - start);
      profiler.process(std::span<const float>(left.data() + start, n), std::span<const float>(right.data() + start, n));
    }
    profiler.finishFullSourceCapture();
    benchmark::DoNotOptimize(profiler.result().integratedLufs);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MasteringProfiler60sStereo48k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
