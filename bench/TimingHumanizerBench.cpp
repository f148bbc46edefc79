#include "bench/StageBenchSupport.h"

#include <random>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/TimingHumanizer.h"

namespace {

// Stereo at 48 kHz with a delay in place (12 ms), so every sample takes the interpolated read.
void BM_TimingHumanizerStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::TimingHumanizer stage;
  stage.prepare(48000.0, static_cast<int>(block));
  stage.setSettings({1.0, 120.0, 1.0});
  std::vector<float> left(block, 0.0f), right(block, 0.0f);
  // Lock the grid and land an onset 20 ms before a beat.
  for (std::size_t done = 0; done + block <= 24000 - 961; done += block) stage.process(left, right);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(0.3f, 0.5f);
  for (auto& v : left) v = dist(rng);
  for (auto& v : right) v = dist(rng);
  const corvane::dsp::ScopedDenormalFlush flush;
  for (auto _ : state) {
    stage.process(left, right);
    benchmark::ClobberMemory();
  }
  state.counters["delay_ms"] = stage.currentDelayMs();
  corvane::bench::reportCoreShare(state, block);
}
BENCHMARK(BM_TimingHumanizerStereo48k)->Arg(512);

}  // namespace
