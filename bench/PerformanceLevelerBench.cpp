#include "bench/StageBenchSupport.h"

#include <random>
#include <vector>

#include "dsp/vocal/PerformanceLeveler.h"

namespace {

// The audio-thread side at 48 kHz stereo: one block captured and one curve lookup per sample, as
// the chain does while it plays a levelled take.
void BM_PerformanceLevelerStereo48k(benchmark::State& state) {
  const auto block = static_cast<std::size_t>(state.range(0));
  corvane::dsp::PerformanceLeveler leveler;
  leveler.prepare(48000.0, 1800.0, 0.1);
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
  std::vector<float> chunk(48000);
  std::vector<float> left(block), right(block);
  for (auto& v : left) v = dist(rng);
  for (auto& v : right) v = dist(rng);
  leveler.beginCapture();
  // A finished ten-minute curve to look up in, as the chain reads it per sample.
  corvane::dsp::PerformanceLeveler curve;
  curve.prepare(48000.0, 1800.0, 0.1);
  curve.beginCapture();
  for (long long second = 0; second < 600; ++second) {
    const float level = 0.05f + 0.3f * static_cast<float>(second % 7) / 7.0f;
    for (auto& v : chunk) v = level * dist(rng);
    curve.capture(chunk, second * 48000);
  }
  curve.finalize(-18.0);
  long long position = 0;
  float gain = 0.0f;
  for (auto _ : state) {
    leveler.capture(left, right, position);
    for (std::size_t i = 0; i < block; ++i)
      benchmark::DoNotOptimize(curve.gainDbAt(position + static_cast<long long>(i), gain));
    position = (position + static_cast<long long>(block)) % (600LL * 48000);
  }
  corvane::bench::reportCoreShare(state, block);
}
BENCHMARK(BM_PerformanceLevelerStereo48k)->Arg(512);

}  // namespace
