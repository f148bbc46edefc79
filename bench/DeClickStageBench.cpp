/*
 * Measures the de-click stage on linked stereo input; here the settings follow prepare, and both
 * precede the timed run.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/DeClickStage.h"

static void BM_DeClickStageStereoSecond(benchmark::State& state) {
  corvane::dsp::DeClickStage stage;
  stage.prepare(corvane::bench::kBenchRate);
  stage.setSettings({true, 8.0, 4});
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_DeClickStageStereoSecond)->Unit(benchmark::kMillisecond);
