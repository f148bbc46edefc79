#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/ResonanceSuppressor.h"

namespace {

// Linked stereo at 48 kHz (32 bands) with the processor's settings at full depth.
void BM_ResonanceSuppressorStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::ResonanceSuppressor stage;
  stage.prepare(48000.0);
  stage.setSettings({true, 1.0, 6.0, 9.0, 15.0, 60.0});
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
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(block));
  // Share of one core: seconds of work per second of audio.
  state.counters["core_share"] =
      benchmark::Counter(static_cast<double>(block) / 48000.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ResonanceSuppressorStereo48k)->Arg(512);

}  // namespace
