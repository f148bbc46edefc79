#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/KeyScaleSpectralStage.h"

namespace {

// Linked stereo at 48 kHz in C major with the processor's limits: 30 probes.
void BM_KeyScaleSpectralStageStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::KeyScaleSpectralStage stage;
  stage.prepare(48000.0);
  stage.setSettings({true, 1.0, 1.5, 0.75, true, 0.35, 1.0, 4.0, 120.0, 2000.0, 1200.0});
  stage.setDetectedKey(0, corvane::analysis::MusicMode::Major, 0.9);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> left(block), right(block);
  for (auto& v : left) v = dist(rng);
  for (auto& v : right) v = dist(rng);
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    stage.processLinked(left, right);
    benchmark::ClobberMemory();
  }
  state.counters["probes"] = static_cast<double>(stage.probeCount());
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(block));
  state.counters["core_share"] =
      benchmark::Counter(static_cast<double>(block) / 48000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeyScaleSpectralStageStereo48k)->Arg(512);

}  // namespace
