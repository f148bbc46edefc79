/*
 * Measures what share of one core the resonance suppressor needs for blocks of stereo noise, which
 * it processes in place.
 */
#include "bench/StageBenchSupport.h"

#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/ResonanceSuppressor.h"

namespace {

// Linked stereo at 48 kHz (32 bands) with the processor's settings at full depth.
void BM_ResonanceSuppressorStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::ResonanceSuppressor stage;
  stage.prepare(48000.0);
  stage.setSettings({true, 1.0, 6.0, 9.0, 15.0, 60.0});
  auto [left, right] = corvane::bench::stereoNoiseBlock(block);
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    stage.processLinked(left, right);
    // No result is read back, so this makes the compiler treat the in-place writes as observed.
    benchmark::ClobberMemory();
  }
  // A block of 512 frames lasts about 10.67 ms, so 0.1067 ms of work per block reports a share of
  // 0.01.
  corvane::bench::reportCoreShare(state, block);
}
BENCHMARK(BM_ResonanceSuppressorStereo48k)->Arg(512);

}  // namespace
