// The pre-mix expander over one stereo second at 48 kHz in 512-frame blocks, its threshold just over
// the material's level so the knee holds the gain closed by a couple of dB: every sample takes its
// logarithm and its gain's power (the costliest state).

#include "bench/StageBenchSupport.h"
#include "dsp/vocal/PremixExpander.h"

static void BM_PremixExpanderStereoSecond(benchmark::State& state) {
  corvane::dsp::PremixExpander stage;
  stage.prepare(corvane::bench::kBenchRate);
  stage.setSettings({-12.0, 10.0});
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_PremixExpanderStereoSecond)->Unit(benchmark::kMillisecond);
