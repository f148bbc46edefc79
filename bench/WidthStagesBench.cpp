// Width stages at 48 kHz stereo in 512-frame blocks. The "core_pct" counter is the share of one core
// the stage needs in real time: 100 × (time per block) / (512 / 48000 s).

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "dsp/master/SelectiveWidener.h"
#include "dsp/master/WidthMatchStage.h"

namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 512;

// Repeatable test signal: the fixed seed gives the same noise on each run, and the side is drawn
// at 0.3 of the mid's range, so samples stay within about ±0.325.
struct StereoNoise {
  std::vector<float> left, right;
  explicit StereoNoise(std::size_t frames) : left(frames), right(frames) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-0.25f, 0.25f);
    for (std::size_t i = 0; i < frames; ++i) {
      const float m = d(rng), s = 0.3f * d(rng);
      left[i] = m + s;
      right[i] = m - s;
    }
  }
};

template <typename Stage>
void runRealtime(benchmark::State& state, Stage& stage) {
  const StereoNoise source(kBlock * 64);
  std::vector<float> l(kBlock), r(kBlock);
  std::size_t offset = 0;
  for (auto _ : state) {
    // The block is refilled from the source on each pass, so whatever the stage writes into l and
    // r is not fed back into it. The copy is part of the measured time.
    std::copy_n(source.left.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, l.begin());
    std::copy_n(source.right.begin() + static_cast<std::ptrdiff_t>(offset), kBlock, r.begin());
    stage.processLinked(l, r);
    benchmark::DoNotOptimize(l.data());
    // The source holds 64 whole blocks, so the offset runs from 0 to 32256 and wraps without a
    // copy crossing the end.
    offset = (offset + kBlock) % source.left.size();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(kBlock));
  // The value is the audio time processed, in hundredths of a second-count; rate and inversion
  // turn it into elapsed time over that. 1000 blocks give 0.1067, so 0.1 s of work reads as 0.94.
  state.counters["core_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) * kBlock / kRate / 100.0,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SelectiveWidener(benchmark::State& state) {
  auto w = std::make_unique<corvane::dsp::SelectiveWidener>();
  w->prepare(kRate);
  corvane::dsp::SelectiveWidener::Settings s;
  s.enabled = true;
  w->setSettings(s);
  runRealtime(state, *w);
}
BENCHMARK(BM_SelectiveWidener);

void BM_WidthMatchStage(benchmark::State& state) {
  auto w = std::make_unique<corvane::dsp::WidthMatchStage>();
  w->prepare(kRate);
  corvane::dsp::WidthMatchStage::Settings s;
  s.enabled = true;
  s.boostOnly = false;
  w->setSettings(s);
  runRealtime(state, *w);
}
BENCHMARK(BM_WidthMatchStage);

}  // namespace
