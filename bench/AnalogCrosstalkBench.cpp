/*
 * Measures the crosstalk stage in High mode on stereo input; preparing and choosing the mode
 * happen before the run, so their cost stays out of the timing.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/AnalogCrosstalk.h"

static void BM_AnalogCrosstalkStereoSecond(benchmark::State& state) {
  corvane::dsp::AnalogCrosstalk stage;
  stage.prepare(corvane::bench::kBenchRate);
  stage.setMode(corvane::dsp::AnalogCrosstalk::Mode::High);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_AnalogCrosstalkStereoSecond)->Unit(benchmark::kMillisecond);
