/*
 * Times the vocal overdrive on one stereo second per iteration, restoring the input each time
 * because the stage overwrites it.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/VocalOverdriveStage.h"

static void BM_VocalOverdriveStageStereoSecond(benchmark::State& state) {
  corvane::dsp::VocalOverdriveStage stage;
  stage.setSettings({1, 0.75});
  stage.prepare(corvane::bench::kBenchRate);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_VocalOverdriveStageStereoSecond)->Unit(benchmark::kMillisecond);
