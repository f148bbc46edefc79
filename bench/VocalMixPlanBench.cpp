#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analysis/VocalMixPlan.h"

namespace {

// A 30-minute take at 8 kHz (so that building stays quick): a 200 Hz "word" every 0.7 s at one of
// four levels, with a voiced pitch track over each, gives thousands of spans.
const corvane::dsp::VocalMixPlan& thirtyMinutePlan() {
  static const corvane::dsp::VocalMixPlan plan = [] {
    constexpr double kRate = 8000.0;
    const auto frames = static_cast<std::size_t>(30 * 60 * kRate);
    std::vector<float> take(frames, 0.0f);
    std::vector<corvane::analysis::PitchEstimate> pitch(frames / 80);
    for (std::size_t w = 0; w * 5600 + 3200 < frames; ++w) {
      const double amplitude = 0.05 * (1 + w % 4);
      for (std::size_t n = 0; n < 3200; ++n)
        take[w * 5600 + n] = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979 * 200.0 * n / kRate));
      for (std::size_t k = (w * 5600) / 80; k + 3 < (w * 5600 + 3200) / 80; ++k)
        pitch[k] = {200.0, 55.0, 0.9, -20.0, 0.9, true};
    }
    corvane::dsp::VocalMixPlan p;
    p.build(take, kRate, pitch, 0.01, {});
    return p;
  }();
  return plan;
}

void BM_VocalMixPlanGainSequential(benchmark::State& state) {
  const auto& plan = thirtyMinutePlan();
  const std::int64_t samples = 30 * 60 * 8000;
  std::int64_t s = 0;
  double sink = 0.0;
  for (auto _ : state) {
    sink += plan.gainDbAt(s);
    if (++s == samples) s = 0;
  }
  benchmark::DoNotOptimize(sink);
  state.counters["spans"] = static_cast<double>(plan.spans().size());
}
BENCHMARK(BM_VocalMixPlanGainSequential);

// Jumps anywhere in the take (seeks, loops): each read is a binary search over the segments.
void BM_VocalMixPlanGainRandom(benchmark::State& state) {
  const auto& plan = thirtyMinutePlan();
  std::uint32_t seed = 1;
  double sink = 0.0;
  for (auto _ : state) {
    seed = seed * 1664525u + 1013904223u;
    sink += plan.gainDbAt(static_cast<std::int64_t>(seed % (30u * 60u * 8000u)));
  }
  benchmark::DoNotOptimize(sink);
}
BENCHMARK(BM_VocalMixPlanGainRandom);

}  // namespace

namespace {

// Building the plan of a 3-minute take at 48 kHz (event detection, spans, loudness), as the timer
// does after a take: one iteration is one build.
void BM_VocalMixPlanBuild3MinTake(benchmark::State& state) {
  constexpr double kRate = 48000.0;
  const auto frames = static_cast<std::size_t>(180 * kRate);
  std::vector<float> take(frames, 0.0f);
  std::vector<corvane::analysis::PitchEstimate> pitch(frames / 480);
  for (std::size_t w = 0; w * 33600 + 19200 < frames; ++w) {
    const double amplitude = 0.05 * (1 + w % 4);
    for (std::size_t n = 0; n < 19200; ++n)
      take[w * 33600 + n] = static_cast<float>(amplitude * std::sin(2 * 3.14159265358979 * 200.0 * n / kRate));
    for (std::size_t k = (w * 33600) / 480; k + 3 < (w * 33600 + 19200) / 480; ++k)
      pitch[k] = {200.0, 55.0, 0.9, -20.0, 0.9, true};
  }
  for (auto _ : state) {
    corvane::dsp::VocalMixPlan plan;
    benchmark::DoNotOptimize(plan.build(take, kRate, pitch, 0.01, {}).wordCount);
  }
}
BENCHMARK(BM_VocalMixPlanBuild3MinTake)->Unit(benchmark::kMillisecond);

}  // namespace
