/*
 * Measures the noise floor stage in two ways: processing stereo input in High mode, and preparing
 * by itself.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/AnalogNoiseFloor.h"

static void BM_AnalogNoiseFloorStereoSecond(benchmark::State& state) {
  corvane::dsp::AnalogNoiseFloor stage;
  stage.prepare(corvane::bench::kBenchRate);
  stage.setMode(corvane::dsp::AnalogNoiseFloor::Mode::High);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_AnalogNoiseFloorStereoSecond)->Unit(benchmark::kMillisecond);

static void BM_AnalogNoiseFloorPrepare(benchmark::State& state) {
  corvane::dsp::AnalogNoiseFloor stage;
  // The stage is built outside the loop, so this times repeated prepares of one object, not its
  // construction.
  for (auto _ : state) stage.prepare(corvane::bench::kBenchRate);
}
BENCHMARK(BM_AnalogNoiseFloorPrepare)->Unit(benchmark::kMillisecond);
