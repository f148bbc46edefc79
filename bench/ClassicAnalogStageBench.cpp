/*
 * Measures the classic analog stage on stereo input, both channels passed in one linked call; the
 * settings go in before prepare.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/ClassicAnalogStage.h"

static void BM_ClassicAnalogStageStereoSecond(benchmark::State& state) {
  corvane::dsp::ClassicAnalogStage stage;
  stage.setSettings({true});
  stage.prepare(corvane::bench::kBenchRate);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_ClassicAnalogStageStereoSecond)->Unit(benchmark::kMillisecond);
