#include <benchmark/benchmark.h>

#include <algorithm>

#include "processor/PluginProcessor.h"

namespace {

// One second of stereo noise per iteration in 512-sample blocks, both meters' worth of reading
// included; items are sample frames, so items/s over the rate is the real-time factor.
void BM_MeterEngineStereo(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const int frames = static_cast<int>(rate);
  constexpr int kBlock = 512;
  juce::AudioBuffer<float> signal(2, frames);
  unsigned seed = 1;
  for (int n = 0; n < frames; ++n) {
    seed = seed * 1664525u + 1013904223u;
    const float x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    signal.setSample(0, n, x);
    signal.setSample(1, n, -0.5f * x);
  }
  CorvaneMelodrixAudioProcessor::MeterEngine meter;
  meter.prepare(rate);
  juce::AudioBuffer<float> block(2, kBlock);
  for (auto _ : state) {
    for (int start = 0; start < frames; start += kBlock) {
      const int n = std::min(kBlock, frames - start);
      block.setDataToReferTo(signal.getArrayOfWritePointers(), 2, start, n);
      meter.processBlock(block, n);
      benchmark::DoNotOptimize(meter.valueDbFor(CorvaneMelodrixAudioProcessor::MeterEngine::lufsShortTerm));
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}
BENCHMARK(BM_MeterEngineStereo)->Arg(48000)->Arg(96000)->Unit(benchmark::kMillisecond);

}  // namespace
