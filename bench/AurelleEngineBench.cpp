/*
 * Measures the engine on one stereo noise block at 48 kHz, set up before timing starts.
 */
#include "bench/StageBenchSupport.h"

#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/AurelleEngine.h"

namespace {

// The processor's setting at full amount: the six fixed amounts with overall 1, mode "Master".
void BM_AurelleEngineStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  aurelle::AurelleEngine engine;
  engine.setParameters({0.35f, 0.25f, 0.2f, 0.15f, 0.1f, 0.2f, 1.0f, 0.0f, 1});
  engine.prepare(48000.0, block, 2);
  auto [left, right] = corvane::bench::stereoNoiseBlock(block);
  float* pointers[] = {left.data(), right.data()};
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    // The block is not refilled between iterations, so whatever the engine writes into it becomes
    // the next iteration's input.
    engine.process(pointers, 2, block);
    benchmark::ClobberMemory();
  }
  corvane::bench::reportCoreShare(state, block);
}
// 512 frames at 48 kHz last about 10.67 ms, the real-time limit for one iteration.
BENCHMARK(BM_AurelleEngineStereo48k)->Arg(512);

}  // namespace
