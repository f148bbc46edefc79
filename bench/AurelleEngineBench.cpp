#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/AurelleEngine.h"

namespace {

// The processor's setting at full amount: the six fixed amounts with overall 1, mode "Master".
void BM_AurelleEngineStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  aurelle::AurelleEngine engine;
  engine.setParameters({0.35f, 0.25f, 0.2f, 0.15f, 0.1f, 0.2f, 1.0f, 0.0f, 1});
  engine.prepare(48000.0, block, 2);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> left(block), right(block);
  for (auto& v : left) v = dist(rng);
  for (auto& v : right) v = dist(rng);
  float* pointers[] = {left.data(), right.data()};
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    engine.process(pointers, 2, block);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(block));
  // Share of one core at 48 kHz: seconds spent per second of stereo audio.
  state.counters["core_share"] =
      benchmark::Counter(static_cast<double>(block) / 48000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AurelleEngineStereo48k)->Arg(512);

}  // namespace
