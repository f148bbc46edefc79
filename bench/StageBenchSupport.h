#pragma once

// Shared set-up for the stage benchmarks: one iteration runs a stage over one stereo second at
// 48 kHz in 512-sample blocks, so the reported time per iteration is the cost of a stereo second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"

namespace corvane::bench {

inline constexpr double kBenchRate = 48000.0;
inline constexpr std::size_t kBenchBlock = 512;

/** A second of voice-like material: a gliding tone with harmonics and a little noise. */
inline std::vector<float> benchSignal(std::uint32_t seed) {
  std::vector<float> x(static_cast<std::size_t>(kBenchRate));
  std::uint32_t s = seed | 1u;
  double phase = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    const double noise = double(s >> 8) / 8388608.0 - 1.0;
    phase += 2.0 * 3.141592653589793 * (180.0 + 40.0 * std::sin(double(i) / 9000.0)) / kBenchRate;
    x[i] = static_cast<float>(0.3 * std::sin(phase) + 0.1 * std::sin(3.0 * phase) + 0.02 * noise);
  }
  return x;
}

/** Runs `process(left, right)` over a fresh copy of the stereo second per iteration. */
template <typename Process>
void runStereoSecond(benchmark::State& state, Process&& process) {
  const auto left = benchSignal(1), right = benchSignal(2);
  std::vector<float> l(left.size()), r(right.size());
  const dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    state.PauseTiming();
    l = left;
    r = right;
    state.ResumeTiming();
    for (std::size_t start = 0; start < l.size(); start += kBenchBlock) {
      const std::size_t n = std::min(kBenchBlock, l.size() - start);
      process(std::span<float>(l.data() + start, n), std::span<float>(r.data() + start, n));
    }
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(l.size()));
}

}  // namespace corvane::bench
