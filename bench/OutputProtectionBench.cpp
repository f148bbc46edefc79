#include "bench/StageBenchSupport.h"

#include "analysis/TruePeakDetector.h"
#include "dsp/master/OutputProtector.h"
#include "dsp/master/SoftClipStage.h"

namespace {

using corvane::bench::kBenchBlock;
using corvane::bench::kBenchRate;
using corvane::bench::reportCorePercent;
using corvane::bench::runStereoBlock;
using corvane::bench::uniformNoise;

// Material 12 dB over full scale unless a lower peak is asked for.
std::vector<float> loudNoise(std::size_t frames, std::uint32_t seed, float peak = 4.0f) {
  return uniformNoise(frames, seed, peak);
}

void BM_OutputProtectorLinked(benchmark::State& state) {
  corvane::dsp::OutputProtector p;
  p.prepare(kBenchRate);
  auto l = loudNoise(kBenchBlock, 1), r = loudNoise(kBenchBlock, 2);
  for (auto _ : state) {
    p.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCorePercent(state);
}
BENCHMARK(BM_OutputProtectorLinked);

void BM_SoftClipLinked(benchmark::State& state) {
  corvane::dsp::SoftClipStage s;
  s.setSettings({true, -1.0, 1.0});
  s.prepare(kBenchRate);
  runStereoBlock(state, loudNoise(kBenchBlock, 3), loudNoise(kBenchBlock, 4),
                 [&](std::span<float> l, std::span<float> r) { s.processLinked(l, r); });
}
BENCHMARK(BM_SoftClipLinked);

// The chain's closing pair, soft clip then protector: on material 12 dB over full scale (peak 4),
// and on material under the ceiling (peak 0.5, -6 dBFS), the common case of a mastered mix.
void BM_SoftClipThenProtector(benchmark::State& state, float peak, std::uint32_t seed) {
  corvane::dsp::SoftClipStage s;
  s.setSettings({true, -1.0, 1.0});
  s.prepare(kBenchRate);
  corvane::dsp::OutputProtector p;
  p.prepare(kBenchRate);
  runStereoBlock(state, loudNoise(kBenchBlock, seed, peak), loudNoise(kBenchBlock, seed + 1, peak),
                 [&](std::span<float> l, std::span<float> r) {
                   s.processLinked(l, r);
                   p.processLinked(l, r);
                 });
}
BENCHMARK_CAPTURE(BM_SoftClipThenProtector, Linked, 4.0f, 5u);
BENCHMARK_CAPTURE(BM_SoftClipThenProtector, Moderate, 0.5f, 7u);

// Not a speed figure: the true peak (x4 oversampled) of the protector's output for 10 s of
// full-band white noise driven 12 dB over full scale, reported as its distance to the -1 dBTP
// ceiling (positive = overshoot), with the share of samples the hard clamp had to catch. The
// interpolating detector is only exact for band-limited material, so this is the case to watch.
void BM_OutputProtectorFullBandNoiseOvershoot(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(10 * kBenchRate);
  double overshoot = 0.0, clamped = 0.0;
  for (auto _ : state) {
    corvane::dsp::OutputProtector p;
    p.prepare(kBenchRate);
    auto l = loudNoise(frames, 11), r = loudNoise(frames, 12);
    for (std::size_t s = 0; s < frames; s += kBenchBlock) {
      const std::size_t n = std::min(kBenchBlock, frames - s);
      p.processLinked(std::span<float>(l.data() + s, n), std::span<float>(r.data() + s, n));
    }
    corvane::dsp::TruePeakDetector meter;
    meter.prepare(kBenchRate, 2);
    const float* channels[] = {l.data(), r.data()};
    meter.process(channels, 2, static_cast<int>(frames));
    meter.flush();
    overshoot = meter.levels().truePeakDb - (-1.0);
    clamped = static_cast<double>(p.clampedSamples()) / static_cast<double>(2 * frames) * 100.0;
  }
  state.counters["true_peak_over_ceiling_db"] = overshoot;
  state.counters["clamped_sample_pct"] = clamped;
}
BENCHMARK(BM_OutputProtectorFullBandNoiseOvershoot)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
