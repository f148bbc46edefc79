#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "analysis/TruePeakDetector.h"
#include "dsp/master/OutputProtector.h"
#include "dsp/master/SoftClipStage.h"

namespace {

constexpr std::size_t kBlock = 512;
constexpr double kRate = 48000.0;

std::vector<float> loudNoise(std::size_t frames, std::uint32_t seed, float peak = 4.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(-peak, peak);
  std::vector<float> x(frames);
  for (auto& v : x) v = dist(rng);
  return x;
}

// Core share at 48 kHz stereo, in percent: CPU seconds per second of audio × 100.
void reportCoreShare(benchmark::State& state) {
  state.counters["core_pct_48k_stereo"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate / 100.0,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OutputProtectorLinked(benchmark::State& state) {
  corvane::dsp::OutputProtector p;
  p.prepare(kRate);
  auto l = loudNoise(kBlock, 1), r = loudNoise(kBlock, 2);
  for (auto _ : state) {
    p.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_OutputProtectorLinked);

void BM_SoftClipLinked(benchmark::State& state) {
  corvane::dsp::SoftClipStage s;
  s.setSettings({true, -1.0, 1.0});
  s.prepare(kRate);
  const auto l0 = loudNoise(kBlock, 3), r0 = loudNoise(kBlock, 4);
  auto l = l0, r = r0;
  for (auto _ : state) {
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    s.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_SoftClipLinked);

// The chain's closing pair, soft clip then protector, on material 12 dB over full scale.
void BM_SoftClipThenProtectorLinked(benchmark::State& state) {
  corvane::dsp::SoftClipStage s;
  s.setSettings({true, -1.0, 1.0});
  s.prepare(kRate);
  corvane::dsp::OutputProtector p;
  p.prepare(kRate);
  const auto l0 = loudNoise(kBlock, 5), r0 = loudNoise(kBlock, 6);
  auto l = l0, r = r0;
  for (auto _ : state) {
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    s.processLinked(l, r);
    p.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_SoftClipThenProtectorLinked);

// The same pair on material under the ceiling (peaks at -6 dBFS): the common case of a mastered mix.
void BM_SoftClipThenProtectorModerate(benchmark::State& state) {
  corvane::dsp::SoftClipStage s;
  s.setSettings({true, -1.0, 1.0});
  s.prepare(kRate);
  corvane::dsp::OutputProtector p;
  p.prepare(kRate);
  const auto l0 = loudNoise(kBlock, 7, 0.5f), r0 = loudNoise(kBlock, 8, 0.5f);
  auto l = l0, r = r0;
  for (auto _ : state) {
    std::copy(l0.begin(), l0.end(), l.begin());
    std::copy(r0.begin(), r0.end(), r.begin());
    s.processLinked(l, r);
    p.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
  }
  reportCoreShare(state);
}
BENCHMARK(BM_SoftClipThenProtectorModerate);

// Not a speed figure: the true peak (x4 oversampled) of the protector's output for 10 s of
// full-band white noise driven 12 dB over full scale, reported as its distance to the -1 dBTP
// ceiling (positive = overshoot), with the share of samples the hard clamp had to catch. The
// interpolating detector is only exact for band-limited material, so this is the case to watch.
void BM_OutputProtectorFullBandNoiseOvershoot(benchmark::State& state) {
  const std::size_t frames = static_cast<std::size_t>(10 * kRate);
  double overshoot = 0.0, clamped = 0.0;
  for (auto _ : state) {
    corvane::dsp::OutputProtector p;
    p.prepare(kRate);
    auto l = loudNoise(frames, 11), r = loudNoise(frames, 12);
    for (std::size_t s = 0; s < frames; s += kBlock) {
      const std::size_t n = std::min(kBlock, frames - s);
      p.processLinked(std::span<float>(l.data() + s, n), std::span<float>(r.data() + s, n));
    }
    corvane::dsp::TruePeakDetector meter;
    meter.prepare(kRate, 2);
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
