/*
 * Times a full capture by the music profiler on a signal with a plain tempo and harmony: a click
 * every half second, which is 120 bpm, over a steady three-note chord. The signal is built once
 * before the loop, and each iteration opens a new capture, feeds the blocks, closes it and reads
 * the tempo.
 */
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/MusicProfiler.h"

namespace {

// A 60 s stereo 48 kHz buffer measured as a whole-source capture in 512-frame blocks, closing
// estimate included. The real-time factor is 60 s divided by the time per iteration.
void BM_MusicProfiler60sStereo48k(benchmark::State& state) {
  constexpr double kRate = 48000.0;
  const auto frames = static_cast<std::size_t>(60 * kRate);
  std::vector<float> left(frames), right(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / kRate;
    const double beat = std::fmod(t, 0.5);
    // The click lasts 5 ms, exactly ten cycles of 2 kHz, so it is cut off at a zero crossing and
    // leaves no step.
    const double click = beat < 0.005 ? std::exp(-beat / 0.0015) * std::sin(2 * 3.14159265 * 2000.0 * beat) : 0.0;
    const double chord = 0.1 * (std::sin(2 * 3.14159265 * 261.63 * t) + std::sin(2 * 3.14159265 * 329.63 * t) +
                                std::sin(2 * 3.14159265 * 392.0 * t));
    left[n] = static_cast<float>(chord + 0.6 * click);
    // The click is inverted and halved on the right, so it differs between the channels but does
    // not cancel in their sum: 0.6 - 0.3 leaves 0.3.
    right[n] = static_cast<float>(chord - 0.3 * click);
  }
  corvane::analysis::MusicProfiler profiler;
  profiler.prepare(kRate, 12.0);
  for (auto _ : state) {
    profiler.beginFullSourceCapture();
    for (std::size_t start = 0; start < frames; start += 512) {
      const std::size_t n = std::min<std::size_t>(512, frames - start);
      profiler.process(std::span<const float>(left.data() + start, n), std::span<const float>(right.data() + start, n));
    }
    profiler.finishFullSourceCapture();
    benchmark::DoNotOptimize(profiler.bpm);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(60.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MusicProfiler60sStereo48k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
