#pragma once

// Shared set-up for the stage benchmarks: test material, and the two ways of running a stage. In
// `runStereoSecond` one iteration runs a stage over one stereo second at 48 kHz in 512-sample
// blocks, so the reported time per iteration is the cost of a stereo second; in `runStereoBlock`
// one iteration is one block, with its share of a core reported as a counter.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <random>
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

/** Uniform noise in [-peak, peak) from a fixed seed. */
inline std::vector<float> uniformNoise(std::size_t frames, std::uint32_t seed, float peak) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-peak, peak);
  std::vector<float> x(frames);
  for (auto& v : x) v = dist(rng);
  return x;
}

/** A stereo block of uniform noise in [-0.5, 0.5), left then right drawn from one generator. */
inline std::array<std::vector<float>, 2> stereoNoiseBlock(std::size_t frames) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::array<std::vector<float>, 2> block{std::vector<float>(frames), std::vector<float>(frames)};
  for (auto& channel : block)
    for (auto& v : channel) v = dist(rng);
  return block;
}

/** Share of one core at 48 kHz for a benchmark whose iteration is one block of `block` frames:
    seconds of work per second of audio. */
inline void reportCoreShare(benchmark::State& state, std::size_t block) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(block));
  state.counters["core_share"] =
      benchmark::Counter(static_cast<double>(block) / kBenchRate,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** The same for an iteration of one `kBenchBlock` block of stereo, in percent of a core. */
inline void reportCorePercent(benchmark::State& state) {
  state.counters["core_pct_48k_stereo"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBenchBlock / kBenchRate / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** Runs `process(left, right)` per iteration on a fresh copy of one stereo block, so that every
    iteration sees the same material, then reports the core percentage. */
template <typename Process>
void runStereoBlock(benchmark::State& state, const std::vector<float>& left, const std::vector<float>& right,
                    Process&& process) {
  std::vector<float> l(left.size()), r(right.size());
  for (auto _ : state) {
    std::copy(left.begin(), left.end(), l.begin());
    std::copy(right.begin(), right.end(), r.begin());
    process(std::span<float>(l), std::span<float>(r));
    benchmark::DoNotOptimize(l.data());
  }
  reportCorePercent(state);
}

}  // namespace corvane::bench
