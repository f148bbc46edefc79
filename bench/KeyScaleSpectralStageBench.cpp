/*
 * Measures the per-block cost of the key-scale spectral stage on stereo noise. The stage is
 * prepared, then given its settings and a detected key before the loop, so the timing covers
 * processing alone; the probe count and core share are reported afterwards.
 */
#include "bench/StageBenchSupport.h"

#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/KeyScaleSpectralStage.h"

namespace {

// Linked stereo at 48 kHz in C major with the processor's limits: 30 probes.
void BM_KeyScaleSpectralStageStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::KeyScaleSpectralStage stage;
  stage.prepare(48000.0);
  stage.setSettings({true, 1.0, 1.5, 0.75, true, 0.35, 1.0, 4.0, 120.0, 2000.0, 1200.0});
  stage.setDetectedKey(0, corvane::analysis::MusicMode::Major, 0.9);
  auto [left, right] = corvane::bench::stereoNoiseBlock(block);
  // Stays in scope for the whole loop, so denormal handling covers each timed call.
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    stage.processLinked(left, right);
    benchmark::ClobberMemory();
  }
  state.counters["probes"] = static_cast<double>(stage.probeCount());
  corvane::bench::reportCoreShare(state, block);
}
BENCHMARK(BM_KeyScaleSpectralStageStereo48k)->Arg(512);

}  // namespace
