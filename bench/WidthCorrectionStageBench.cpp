// The width correction at 48 kHz stereo in 512-sample blocks, with its side peaks correcting: the
// side share of the material jumps every second, so once three seconds have been measured the
// corrections move on every window. One iteration is one stereo second.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/StageBenchSupport.h"
#include "dsp/master/WidthCorrectionStage.h"

namespace {

using corvane::bench::kBenchBlock;
using corvane::bench::kBenchRate;

void BM_WidthCorrectionStageStereoSecond(benchmark::State& state) {
  constexpr std::size_t kSeconds = 6;
  constexpr auto kSecond = static_cast<std::size_t>(kBenchRate);
  // One side gain per second of material, alternating between narrow and wide so that the measured
  // share keeps changing.
  const double sideGains[kSeconds] = {0.1, 0.9, 0.05, 1.2, 0.3, 0.8};
  const auto centre = corvane::bench::benchSignal(1);
  const auto spread = corvane::bench::uniformNoise(kSeconds * kSecond, 7, 0.3f);
  std::vector<float> left(kSeconds * kSecond), right(kSeconds * kSecond);
  for (std::size_t i = 0; i < left.size(); ++i) {
    // The integer division picks the gain of the current second: sample 100000 falls in second 2
    // and gets 0.05. The index stays below kSeconds because the buffers hold exactly that many
    // seconds.
    const double s = sideGains[i / kSecond] * spread[i];
    // Adding s on the left and subtracting it on the right makes centre the mid signal and s the
    // side signal, so the gain changes only the width.
    left[i] = static_cast<float>(centre[i % kSecond] + s);
    right[i] = static_cast<float>(centre[i % kSecond] - s);
  }

  corvane::dsp::WidthCorrectionStage stage;
  stage.prepare(kBenchRate);
  corvane::dsp::WidthCorrectionStageSettings settings;
  settings.enabled = true;
  settings.targetSharePercent.fill(25.0);
  settings.fluxTarget = 2.0;
  settings.depth = 1.0;
  settings.protectedLowBands = 2;
  settings.minBalance = -1.0;
  stage.setSettings(settings);

  const corvane::dsp::ScopedDenormalFlush flush;
  std::vector<float> l(kSecond), r(kSecond);
  // The modulo lets the counter grow without end while the material repeats every six seconds. The
  // copy is needed because the stage works in place and would otherwise overwrite the source.
  const auto runSecond = [&](std::size_t second) {
    const std::size_t from = (second % kSeconds) * kSecond;
    std::copy_n(left.begin() + static_cast<std::ptrdiff_t>(from), kSecond, l.begin());
    std::copy_n(right.begin() + static_cast<std::ptrdiff_t>(from), kSecond, r.begin());
    for (std::size_t start = 0; start < kSecond; start += kBenchBlock) {
      const std::size_t n = std::min(kBenchBlock, kSecond - start);
      stage.processLinked(std::span<float>(l.data() + start, n), std::span<float>(r.data() + start, n));
    }
  };
  std::size_t second = 0;
  // Leaves second at 6, so the first timed iteration wraps to the start of the material and
  // carries on the same sequence.
  for (; second < kSeconds; ++second) runSecond(second);  // measured history, so corrections run
  for (auto _ : state) {
    runSecond(second++);
    benchmark::DoNotOptimize(l.data());
    benchmark::DoNotOptimize(r.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(kSecond));
  double corrected = 0.0;
  // Takes the largest correction of either sign; a counter of 0 would show that the stage was not
  // correcting at the end of the run.
  for (const double db : stage.smoothedCorrectionDb()) corrected = std::max(corrected, std::abs(db));
  state.counters["largest_correction_db"] = corrected;
}
BENCHMARK(BM_WidthCorrectionStageStereoSecond)->Unit(benchmark::kMillisecond);

}  // namespace
