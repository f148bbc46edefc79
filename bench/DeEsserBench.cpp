/*
 * Measures the de-esser on linked stereo input, with settings applied before prepare so that
 * neither call counts towards the time.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/DeEsser.h"

static void BM_DeEsserStereoSecond(benchmark::State& state) {
  corvane::dsp::DeEsser stage;
  stage.setSettings({true, 0.4, 6000.0, 6.0});
  stage.prepare(corvane::bench::kBenchRate);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_DeEsserStereoSecond)->Unit(benchmark::kMillisecond);
