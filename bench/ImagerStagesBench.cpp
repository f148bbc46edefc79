// The spatial imager (detector and automatic weighting on) and the side-harmonic enhancer at 48 kHz
// stereo in 512-frame blocks. "core_pct" is the share of one core the stage needs in real time.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/master/SideHarmonicEnhancer.h"
#include "dsp/master/SpatialImager.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

// Feeds noise to a stage block by block and reports its cost. The callback gets both channels as
// spans and works on them in place; whatever state the stage holds carries on from one iteration
// to the next.
template <typename Process>
void runRealtime(benchmark::State& state, Process&& process) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> d(-0.25f, 0.25f);
  // 64 blocks are 32,768 frames, about 0.68 s of noise before it repeats.
  std::vector<float> sourceL(kBlock * 64), sourceR(kBlock * 64);
  for (std::size_t i = 0; i < sourceL.size(); ++i) {
    // Mid and side are drawn separately, with the side at 0.3 of the mid's range, so the stages
    // get a real side signal and samples stay within ±0.325.
    const float m = d(rng), s = 0.3f * d(rng);
    sourceL[i] = m + s;
    sourceR[i] = m - s;
  }
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t offset = 0;
  for (auto _ : state) {
    // Each iteration starts from fresh input, because the stage overwrites the buffers; otherwise
    // it would process its own output again. The copy is part of the measured time.
    std::copy_n(sourceL.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(sourceR.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    process(std::span<float>(l), std::span<float>(r));
    benchmark::DoNotOptimize(l.data());
    // The length is a whole number of blocks, so the offset wraps to exactly 0 and a copy stays
    // inside the source.
    offset = (offset + kBlock) % sourceL.size();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(kBlock));
  // Rate and inversion together give 100 × time spent / audio time: a 512-frame block lasts 10.67
  // ms, so 0.1 ms of work per block shows as about 0.94.
  state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SpatialImager(benchmark::State& state) {
  auto imager = std::make_unique<corvane::dsp::SpatialImager>();
  corvane::dsp::SpatialImagerSettings s;
  s.enable = true;
  s.widthPct = 140.0;
  s.depthPct = 40.0;
  s.autoPct = 50.0;
  s.detect = true;
  imager->setSettings(s);
  imager->prepare(kRate, static_cast<int>(kBlock));
  runRealtime(state, [&](std::span<float> l, std::span<float> r) { imager->processLinked(l, r); });
}
BENCHMARK(BM_SpatialImager);

void BM_SideHarmonicEnhancer(benchmark::State& state) {
  corvane::dsp::SideHarmonicEnhancer enhancer;
  enhancer.prepare(kRate);
  enhancer.setMode(corvane::dsp::SideHarmonicEnhancer::Mode::High);
  runRealtime(state, [&](std::span<float> l, std::span<float> r) { enhancer.process(l, r); });
}
BENCHMARK(BM_SideHarmonicEnhancer);

}  // namespace
