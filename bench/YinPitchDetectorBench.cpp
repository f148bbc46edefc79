#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/YinPitchDetector.h"

namespace {

std::vector<float> voiceLikeFrame(std::size_t n, double rate) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 196.0 * t) +
                              0.15 * std::sin(2.0 * std::numbers::pi * 392.0 * t) +
                              0.05 * std::sin(2.0 * std::numbers::pi * 588.0 * t));
  }
  return x;
}

/** One whole frame: 1024 samples at 24 kHz is the live analyser's frame, 2048 at 48 kHz the
    probe's default there. */
void BM_YinProcess(benchmark::State& state, double rate, std::size_t frameLength) {
  corvane::analysis::YinPitchDetector detector;
  detector.prepare(rate, frameLength);
  const auto frame = voiceLikeFrame(frameLength, rate);
  for (auto _ : state) benchmark::DoNotOptimize(detector.process(frame));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_YinProcess, 1024At24k, 24000.0, 1024);
BENCHMARK_CAPTURE(BM_YinProcess, 2048At48k, 48000.0, 2048);

/** The same frame sliced at the live analyser's 24 steps per call: the cost of one audio sample. */
void BM_YinSlice24(benchmark::State& state) {
  corvane::analysis::YinPitchDetector detector;
  detector.prepare(24000.0, 1024);
  const auto frame = voiceLikeFrame(1024, 24000.0);
  detector.beginProcess(frame);
  for (auto _ : state) {
    if (detector.processSlice(24)) detector.beginProcess(frame);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YinSlice24);

}  // namespace
