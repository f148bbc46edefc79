#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "analysis/TempoEstimator.h"
#include "analysis/VocalAnalyzer.h"

namespace {

constexpr double kRate = 24000.0;

/** A sung-like line: harmonics of a melody with vibrato, a little breath noise, and pauses. */
std::vector<float> vocalLine(double seconds) {
  const auto n = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> x(n);
  const double notes[] = {57.0, 60.0, 64.0, 62.0, 60.0, 59.0};
  double phase = 0.0;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto note = static_cast<std::size_t>(t / 0.4) % 6;
    const bool pause = std::fmod(t, 2.4) > 2.2;
    const double midi = notes[note] + 0.4 * std::sin(2.0 * std::numbers::pi * 5.5 * t);
    phase += 2.0 * std::numbers::pi * 440.0 * std::exp2((midi - 69.0) / 12.0) / kRate;
    noise = noise * 1664525u + 1013904223u;
    const double breath = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.01;
    const double voice = 0.3 * std::sin(phase) + 0.12 * std::sin(2.0 * phase) + 0.05 * std::sin(3.0 * phase);
    x[i] = static_cast<float>((pause ? 0.0 : voice) + breath);
  }
  return x;
}

/** One second of 24 kHz input in 128-sample blocks, as the processor feeds it (frame 1024, hop
    128), with tempo sweeps running. */
void BM_VocalAnalyzerOneSecondAt24k(benchmark::State& state) {
  auto analyser = std::make_unique<corvane::analysis::VocalAnalyzer>();
  analyser->prepare(kRate, 1024, 128);
  const auto warmUp = vocalLine(6.0);  // past the 4 s the tempo sweep needs
  for (std::size_t i = 0; i + 128 <= warmUp.size(); i += 128)
    analyser->process(std::span<const float>(warmUp.data() + i, 128));
  const auto second = vocalLine(1.0);
  for (auto _ : state) {
    for (std::size_t i = 0; i + 128 <= second.size(); i += 128)
      analyser->process(std::span<const float>(second.data() + i, 128));
    benchmark::DoNotOptimize(analyser->pitch());
  }
}
// Milliseconds per iteration divided by 10 is the percentage of one core.
BENCHMARK(BM_VocalAnalyzerOneSecondAt24k)->Unit(benchmark::kMillisecond);

/** The tempo estimator's filters and onsets alone, one second of input. */
void BM_TempoOnsetsOneSecondAt24k(benchmark::State& state) {
  corvane::analysis::TempoEstimator tempo;
  tempo.prepare(kRate, 120, 60.0);
  const auto second = vocalLine(1.0);
  for (auto _ : state)
    for (const float v : second) tempo.processSample(v);
}
BENCHMARK(BM_TempoOnsetsOneSecondAt24k)->Unit(benchmark::kMillisecond);

/** The same second handed over in the analyser's 128-sample blocks. */
void BM_TempoOnsetsInBlocksOneSecondAt24k(benchmark::State& state) {
  corvane::analysis::TempoEstimator tempo;
  tempo.prepare(kRate, 120, 60.0);
  const auto second = vocalLine(1.0);
  for (auto _ : state)
    for (std::size_t i = 0; i + 128 <= second.size(); i += 128)
      tempo.process(std::span<const float>(second.data() + i, 128));
}
BENCHMARK(BM_TempoOnsetsInBlocksOneSecondAt24k)->Unit(benchmark::kMillisecond);

}  // namespace
