// The lag-sum kernels side by side: one stride phase of a corpus pitch frame's difference function
// (246 values, 97 shifts, as a 46 ms frame at 48 kHz with stride 9 has) and the running tempo
// autocorrelation's update for one onset (878 lags). Items per second are products per second.

#include <benchmark/benchmark.h>

#include <optional>
#include <random>
#include <vector>

#include "analysis/LagSums.h"
#include "dsp/VectorDispatch.h"

namespace {

namespace ls = corvane::analysis::lagsums;

std::vector<double> values(std::size_t n) {
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> x(n + ls::kReadPast);
  for (auto& v : x) v = dist(rng);
  return x;
}

using corvane::dsp::SimdLevel;

/** The kernels of `level`, or nothing when this processor (or build) stops short of it. */
std::optional<corvane::dsp::VectorDispatch> kernelsAt(SimdLevel level) {
  corvane::dsp::VectorDispatch kernels(level);
  kernels.choose();
  if (kernels.level() != level) return std::nullopt;
  return kernels;
}

void squaredDifferences(benchmark::State& state, SimdLevel level) {
  const auto kernels = kernelsAt(level);
  if (!kernels) return state.SkipWithError("kernel not supported here");
  const auto a = values(246), b = values(246 + 97);
  std::vector<double> out(97);
  std::int64_t products = 0;
  for (std::uint64_t l = 0; l < 97; ++l) products += static_cast<std::int64_t>(246 - l);
  for (auto _ : state) {
    ls::squaredDifferenceSums(*kernels, a.data(), b.data(), 246, 97, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * products);
}
BENCHMARK_CAPTURE(squaredDifferences, portable, SimdLevel::baseline);
BENCHMARK_CAPTURE(squaredDifferences, avx2, SimdLevel::avx2);

void runningProducts(benchmark::State& state, SimdLevel level) {
  const auto kernels = kernelsAt(level);
  if (!kernels) return state.SkipWithError("kernel not supported here");
  const auto x = values(878);
  std::vector<double> sums(878, 0.0), errors(878, 0.0);
  for (auto _ : state) {
    ls::addProducts(*kernels, 0.5, x.data(), 878, sums.data(), errors.data());
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetItemsProcessed(state.iterations() * 878);
}
BENCHMARK_CAPTURE(runningProducts, portable, SimdLevel::baseline);
BENCHMARK_CAPTURE(runningProducts, avx2, SimdLevel::avx2);

}  // namespace
