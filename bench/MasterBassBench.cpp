/*
 * Times the bass stages block by block and the bass hit map over a full minute. Each benchmark
 * builds its synthetic kick programme before the timed loop, so generating the signal is not
 * counted. The two stage benchmarks refill both channels from that programme on every iteration,
 * since the stages get writable buffers and could otherwise be fed their own output. The hit map
 * goes through beginCapture, captureMono and finalize before its hits or corrections are read.
 */
#include "bench/StageBenchSupport.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/BassHitMap.h"
#include "dsp/master/BassAmpStage.h"
#include "dsp/master/MasterBassStage.h"

namespace {

using corvane::bench::kBenchBlock;
using corvane::bench::kBenchRate;

// Kicks every 500 ms over a quiet bed, so the detector, the ride and the side limiter all work.
std::vector<float> kickProgramme(std::size_t frames, double scale) {
  std::vector<float> x(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    // Time since the last kick, back to zero every half second, so the 55 Hz sine starts each kick
    // at zero. By 0.5 s the envelope is down to exp(-6.25), about 0.002, which leaves little but
    // the bed.
    const double t = std::fmod(static_cast<double>(n) / kBenchRate, 0.5);
    x[n] = static_cast<float>(scale * std::exp(-t / 0.08) * std::sin(2.0 * std::numbers::pi * 55.0 * t) +
                              0.01 * std::sin(0.37 * static_cast<double>(n)));
  }
  return x;
}

/** The next block of the programme into `l`, and at 0.8 of it into `r`. */
void feedBlock(const std::vector<float>& programme, std::size_t& pos, std::vector<float>& l, std::vector<float>& r) {
  for (std::size_t n = 0; n < l.size(); ++n) {
    // The position only grows and is wrapped here for each sample, so a block may straddle the
    // programme's end. The programme must not be empty, as the remainder would then divide by
    // zero.
    l[n] = programme[(pos + n) % programme.size()];
    r[n] = 0.8f * l[n];
  }
  pos += l.size();
}

void BM_MasterBassLinkedWithHitMap(benchmark::State& state) {
  corvane::dsp::MasterBassStage stage;
  corvane::dsp::MasterBassStageSettings s;
  s.enabled = true;
  s.adaptive = true;
  stage.setSettings(s);
  stage.prepare(kBenchRate);
  const auto programme = kickProgramme(static_cast<std::size_t>(kBenchRate), 0.7);
  std::vector<float> l(kBenchBlock), r(kBenchBlock), hitMap(kBenchBlock, 0.6f);
  std::size_t pos = 0;
  for (auto _ : state) {
    feedBlock(programme, pos, l, r);
    stage.processLinkedWithHitMap(l, r, hitMap);
    benchmark::DoNotOptimize(l.data());
  }
  corvane::bench::reportCorePercent(state);
}
BENCHMARK(BM_MasterBassLinkedWithHitMap);

// The bass amp driven hard with both shapers, the self-duck and warmth on, over the kick programme.
void BM_BassAmpStageLinked(benchmark::State& state) {
  corvane::dsp::BassAmpStage stage;
  stage.prepare(kBenchRate);
  stage.setSettings({.drive = 0.6, .duck = 0.5, .warmth = 0.4, .dryLowKeep = 0.7});
  const auto programme = kickProgramme(static_cast<std::size_t>(kBenchRate), 0.7);
  std::vector<float> l(kBenchBlock), r(kBenchBlock);
  std::size_t pos = 0;
  for (auto _ : state) {
    feedBlock(programme, pos, l, r);
    stage.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  corvane::bench::reportCorePercent(state);
}
BENCHMARK(BM_BassAmpStageLinked);

// A whole minute captured and finalised, as the capture job does offline.
void BM_BassHitMapCaptureAndFinalizeOneMinute(benchmark::State& state) {
  const auto programme = kickProgramme(static_cast<std::size_t>(60 * kBenchRate), 0.7);
  corvane::dsp::BassHitMap map;
  map.prepare(kBenchRate, 61.0);
  for (auto _ : state) {
    map.beginCapture();
    for (std::size_t s = 0; s < programme.size(); s += 4096) {
      const std::size_t n = std::min<std::size_t>(4096, programme.size() - s);
      map.captureMono(std::span<const float>(programme.data() + s, n), static_cast<long long>(s));
    }
    benchmark::DoNotOptimize(map.finalize());
  }
  // Read after the loop, so it describes the last capture. The programme holds 120 kicks, two a
  // second for 60 seconds, as a figure to compare it with.
  state.counters["hits"] = static_cast<double>(map.hitCount());
}
BENCHMARK(BM_BassHitMapCaptureAndFinalizeOneMinute)->Unit(benchmark::kMillisecond);

void BM_BassHitMapCorrectionDbAt(benchmark::State& state) {
  const auto programme = kickProgramme(static_cast<std::size_t>(60 * kBenchRate), 0.7);
  corvane::dsp::BassHitMap map;
  map.prepare(kBenchRate, 61.0);
  map.beginCapture();
  map.captureMono(programme, 0);
  map.finalize();
  long long p = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.correctionDbAt(p));
    // At 48 kHz the minute has 2,880,000 samples. A step of 4800 would revisit the same 600
    // positions, while 4801 shares no factor with that length and reaches every position before
    // repeating.
    p = (p + 4801) % static_cast<long long>(programme.size());
  }
}
BENCHMARK(BM_BassHitMapCorrectionDbAt);

}  // namespace
