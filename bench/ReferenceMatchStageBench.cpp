// The spectral match at 48 kHz stereo in 512-frame blocks, measuring and applying gliding gains
// (the costliest state: filters are rebuilt while the gains move). "core_pct" is the share of one
// core the stage needs in real time.

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/master/ReferenceMatchStage.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

void BM_ReferenceMatchStage(benchmark::State& state) {
  auto stage = std::make_unique<corvane::dsp::ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({true, 1.0, 4.0, 3.0, false, 0});
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-0.25f, 0.25f);
  std::vector<float> sourceL(kBlock * 64), sourceR(kBlock * 64);
  for (std::size_t i = 0; i < sourceL.size(); ++i) {
    sourceL[i] = d(rng);
    sourceR[i] = d(rng);
  }
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t offset = 0;
  for (auto _ : state) {
    std::copy_n(sourceL.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(sourceR.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    stage->processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
    offset = (offset + kBlock) % sourceL.size();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(kBlock));
  state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ReferenceMatchStage);

}  // namespace
