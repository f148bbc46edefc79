/*
 * Times the vocal dynamics stage with automatic threshold and makeup on at a host tempo of 120
 * BPM; one stage object carries its state through all iterations.
 */
#include "bench/StageBenchSupport.h"
#include "dsp/vocal/VocalDynamicsV2.h"

static void BM_VocalDynamicsV2StereoSecond(benchmark::State& state) {
  corvane::dsp::VocalDynamicsV2 stage;
  corvane::dsp::VocalDynamicsV2Settings s;
  s.enabled = true;
  s.autoThreshold = true;
  s.makeup = true;
  stage.setSettings(s);
  stage.setHostTempoBpm(120.0);
  stage.prepare(corvane::bench::kBenchRate);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_VocalDynamicsV2StereoSecond)->Unit(benchmark::kMillisecond);
