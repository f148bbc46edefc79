#include "bench/StageBenchSupport.h"
#include "dsp/vocal/StudioVocalChain.h"

static void BM_StudioVocalChainStereoSecond(benchmark::State& state) {
  corvane::dsp::StudioVocalChain stage;
  // As the processor runs it: the opto amount is 0, the compressor path still computed.
  stage.setSettings({true, 0.6, 0.4, 0.0});
  stage.prepare(corvane::bench::kBenchRate);
  corvane::bench::runStereoSecond(state, [&](std::span<float> l, std::span<float> r) { stage.processLinked(l, r); });
}
BENCHMARK(BM_StudioVocalChainStereoSecond)->Unit(benchmark::kMillisecond);
