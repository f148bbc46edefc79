#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "dsp/master/LoudnessMatcher.h"
#include "dsp/master/LoudnessRangeStage.h"
#include "dsp/master/LoudnessTargetStage.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<float> noise(std::size_t frames, std::uint32_t seed, float peak) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-peak, peak);
  std::vector<float> x(frames);
  for (auto& v : x) v = dist(rng);
  return x;
}

void reportCoreShare(benchmark::State& state) {
  state.counters["core_pct_48k_stereo"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_LoudnessRangeStageLinked(benchmark::State& state) {
  corvane::dsp::LoudnessRangeStage s;
  s.prepare(kRate);
  s.setSettings({true, 6.0, 1.0, 6.0, 6.0, 0.65, 4.0, 120.0, 0.5});
  const auto l0 = noise(kBlock, 1, 0.3f), r0 = noise(kBlock, 2, 0.3f);
  auto l = l0, r = r0;
  for (auto _ : state) {
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    s.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_LoudnessRangeStageLinked);

void BM_LoudnessMatcherLinked(benchmark::State& state) {
  corvane::dsp::LoudnessMatcher m;
  m.prepare(kRate);
  const auto refL = noise(kBlock, 3, 0.3f), refR = noise(kBlock, 4, 0.3f);
  const auto l0 = noise(kBlock, 5, 0.1f), r0 = noise(kBlock, 6, 0.1f);
  auto l = l0, r = r0;
  for (auto _ : state) {
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    m.processLinked(refL, refR, l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_LoudnessMatcherLinked);

}  // namespace

namespace {

void BM_LoudnessTargetApplyLinked(benchmark::State& state) {
  corvane::dsp::LoudnessTargetStage stage;
  corvane::dsp::LoudnessTargetSettings s;
  s.enabled = true;
  stage.setSettings(s);
  stage.prepare(kRate);
  corvane::analysis::MasteringProfileResult m;
  m.valid = true;
  m.integratedLufs = -14.0;
  m.truePeakDbtp = -3.0;
  m.peakToLoudnessRatioDb = 11.0;
  stage.setMeasuredProfile(m);
  stage.reset();
  auto l = noise(kBlock, 7, 0.3f), r = noise(kBlock, 8, 0.3f);
  for (auto _ : state) {
    stage.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_LoudnessTargetApplyLinked);

// The measuring pass the export runs before rendering: the embedded profiler over stereo blocks.
void BM_LoudnessTargetAnalyseLinked(benchmark::State& state) {
  corvane::dsp::LoudnessTargetStage stage;
  stage.prepare(kRate);
  stage.beginAnalysis();
  const auto l = noise(kBlock, 9, 0.3f), r = noise(kBlock, 10, 0.3f);
  for (auto _ : state) stage.analyseLinked(l, r);
  reportCoreShare(state);
}
BENCHMARK(BM_LoudnessTargetAnalyseLinked);

}  // namespace
