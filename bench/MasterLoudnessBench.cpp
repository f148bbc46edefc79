/*
 * Times the loudness range, matching and target stages on noise from fixed seeds. The range and
 * matcher benchmarks pass a lambda to the shared stereo runner and take an argument that picks the
 * vector level, while the two target benchmarks run their own loops. The target stage is timed in
 * both its roles: applying works from a profile handed to it beforehand, and analysing opens an
 * analysis and then feeds it blocks.
 */
#include "bench/StageBenchSupport.h"

#include "dsp/master/LoudnessMatcher.h"
#include "dsp/master/LoudnessRangeStage.h"
#include "dsp/master/LoudnessTargetStage.h"

namespace {

using corvane::bench::kBenchBlock;
using corvane::bench::kBenchRate;
using corvane::bench::reportCorePercent;
using corvane::bench::runStereoBlock;
using corvane::bench::uniformNoise;

// Arg 1: the widest vectors the processor offers; 0: the baseline x86-64 filter pass.
void BM_LoudnessRangeStageLinked(benchmark::State& state) {
  corvane::dsp::LoudnessRangeStage s(state.range(0) == 0 ? corvane::dsp::SimdLevel::baseline
                                                         : corvane::dsp::SimdLevel::avx2);
  s.prepare(kBenchRate);
  s.setSettings({true, 6.0, 1.0, 6.0, 6.0, 0.65, 4.0, 120.0, 0.5});
  runStereoBlock(state, uniformNoise(kBenchBlock, 1, 0.3f), uniformNoise(kBenchBlock, 2, 0.3f),
                 [&](std::span<float> l, std::span<float> r) { s.processLinked(l, r); });
}
BENCHMARK(BM_LoudnessRangeStageLinked)->Arg(1)->Arg(0);

// Arg 1: the widest vectors the processor offers; 0: the baseline x86-64 weighting pass.
void BM_LoudnessMatcherLinked(benchmark::State& state) {
  corvane::dsp::LoudnessMatcher m(state.range(0) == 0 ? corvane::dsp::SimdLevel::baseline
                                                      : corvane::dsp::SimdLevel::avx2);
  m.prepare(kBenchRate);
  // The reference peaks at 0.3 and the programme below at 0.1, so the matcher faces a level gap of
  // about 9.5 dB (20 log10 of 3).
  const auto refL = uniformNoise(kBenchBlock, 3, 0.3f), refR = uniformNoise(kBenchBlock, 4, 0.3f);
  runStereoBlock(state, uniformNoise(kBenchBlock, 5, 0.1f), uniformNoise(kBenchBlock, 6, 0.1f),
                 [&](std::span<float> l, std::span<float> r) { m.processLinked(refL, refR, l, r); });
}
BENCHMARK(BM_LoudnessMatcherLinked)->Arg(1)->Arg(0);

void BM_LoudnessTargetApplyLinked(benchmark::State& state) {
  corvane::dsp::LoudnessTargetStage stage;
  corvane::dsp::LoudnessTargetSettings s;
  s.enabled = true;
  stage.setSettings(s);
  stage.prepare(kBenchRate);
  // A hand-written profile stands in for the measuring pass, so only the applying is timed. Its
  // figures agree with each other: a peak of -3 less a loudness of -14 gives the ratio of 11.
  // Change them together.
  corvane::analysis::MasteringProfileResult m;
  m.valid = true;
  m.integratedLufs = -14.0;
  m.truePeakDbtp = -3.0;
  m.peakToLoudnessRatioDb = 11.0;
  stage.setMeasuredProfile(m);
  stage.reset();
  auto l = uniformNoise(kBenchBlock, 7, 0.3f), r = uniformNoise(kBenchBlock, 8, 0.3f);
  for (auto _ : state) {
    stage.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCorePercent(state);
}
BENCHMARK(BM_LoudnessTargetApplyLinked);

// The measuring pass the export runs before rendering: the embedded profiler over stereo blocks.
void BM_LoudnessTargetAnalyseLinked(benchmark::State& state) {
  corvane::dsp::LoudnessTargetStage stage;
  stage.prepare(kBenchRate);
  stage.beginAnalysis();
  const auto l = uniformNoise(kBenchBlock, 9, 0.3f), r = uniformNoise(kBenchBlock, 10, 0.3f);
  // One analysis stays open for the whole run and takes the same block again and again, so the
  // time is that of feeding alone, with no closing step.
  for (auto _ : state) stage.analyseLinked(l, r);
  reportCorePercent(state);
}
BENCHMARK(BM_LoudnessTargetAnalyseLinked);

}  // namespace
