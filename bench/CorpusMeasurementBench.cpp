#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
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

double processCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

/** The time is the wall clock (the passes run on threads of their own); "cpu_ms" is the CPU time
    of all the process's threads. */
void measureRepeatedly(benchmark::State& state, corvane::analysis::CorpusMeasurementParts parts) {
  const juce::AudioBuffer<float> buffer = mix();
  const double cpuStart = processCpuSeconds();
  for (auto _ : state) benchmark::DoNotOptimize(corvane::analysis::measureCorpusDescriptor(buffer, 48000.0, parts));
  state.counters["cpu_ms"] = 1000.0 * (processCpuSeconds() - cpuStart) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations());
}

/** The reference thread's measurement of its 12 s stereo buffer at 48 kHz, every pass. */
void BM_CorpusDescriptor12sStereo48k(benchmark::State& state) { measureRepeatedly(state, {}); }
BENCHMARK(BM_CorpusDescriptor12sStereo48k)->Unit(benchmark::kMillisecond)->UseRealTime();

/** An export's measurement of a 12 s section: no loudness pass and no pitch statistics, so the
    spectral pass runs on the calling thread and the render waits for it. */
void BM_CorpusDescriptor12sStereo48kExportParts(benchmark::State& state) {
  measureRepeatedly(state, {.loudness = false, .pitchStatistics = false});
}
BENCHMARK(BM_CorpusDescriptor12sStereo48kExportParts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
