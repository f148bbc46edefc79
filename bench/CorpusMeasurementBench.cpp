#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>

#include "analysis/CorpusMeasurement.h"

namespace {

/** Twelve seconds of a stereo mix at 48 kHz: decorrelated noise, a kick every half second and a
    sung-like tone, so every pass (spectral, hits, centre, pitch) has work to do. */
juce::AudioBuffer<float> mix() {
  constexpr double kRate = 48000.0;
  constexpr int kFrames = 12 * 48000;
  juce::AudioBuffer<float> buffer(2, kFrames);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-0.05, 0.05);
  for (int n = 0; n < kFrames; ++n) {
    const double t = n / kRate;
    const double beat = std::fmod(t, 0.5);
    const double kick = 0.6 * std::exp(-beat / 0.08) * std::sin(2.0 * std::numbers::pi * 50.0 * beat);
    const double voice =
        0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.08 * std::sin(2.0 * std::numbers::pi * 440.0 * t);
    const double common = noise(rng);
    buffer.setSample(0, n, static_cast<float>(kick + voice + common + noise(rng)));
    buffer.setSample(1, n, static_cast<float>(kick + voice + common + noise(rng)));
  }
  return buffer;
}

/** The reference thread's measurement of its 12 s stereo buffer at 48 kHz. */
void BM_CorpusDescriptor12sStereo48k(benchmark::State& state) {
  const juce::AudioBuffer<float> buffer = mix();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::analysis::measureCorpusDescriptor(buffer, 48000.0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CorpusDescriptor12sStereo48k)->Unit(benchmark::kMillisecond);

}  // namespace
