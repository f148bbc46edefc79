/*
 * Times the vocal conditioner with its leveler switched on and its other settings at their
 * defaults, one stereo second per iteration.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/VocalConditioner.h"

static void BM_VocalConditionerStereoSecond(benchmark::State& state) {
  corvane::dsp::VocalConditioner stage;
  stage.prepare(corvane::bench::kBenchRate);
  corvane::dsp::ConditionerSettings s;
  s.leveler = true;
  stage.setSettings(s);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_VocalConditionerStereoSecond)->Unit(benchmark::kMillisecond);
