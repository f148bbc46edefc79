#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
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

/** Frames of a longer signal one hop apart, told their stream positions as the live analyser
    tells them (1024 samples every 128 at 24 kHz): the block sums they share are taken over. */
void BM_YinSlidingFrames1024At24k(benchmark::State& state) {
  constexpr std::size_t kFrame = 1024, kHop = 128, kFrames = 64;
  corvane::analysis::YinPitchDetector detector;
  detector.prepare(24000.0, kFrame);
  const auto signal = voiceLikeFrame(kFrame + kHop * kFrames, 24000.0);
  std::size_t k = 0;
  std::uint64_t position = 0;
  for (auto _ : state) {
    detector.beginProcess(std::span<const float>(signal.data() + k * kHop, kFrame), position);
    while (!detector.processSlice(std::numeric_limits<std::uint64_t>::max())) {
    }
    benchmark::DoNotOptimize(detector.processResult());
    // Round the signal again, a jump the detector must notice and sum afresh once per 64 frames.
    k = (k + 1) % kFrames;
    position += kHop;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_YinSlidingFrames1024At24k);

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
