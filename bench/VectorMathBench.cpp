// The vector-maths helper against the C library one value at a time, over a block of 512 values
// in the ranges the stages use. Items per second are values per second.

#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <vector>

#include "dsp/VectorMath.h"

namespace {

namespace vm = corvane::dsp::vectormath;

using Unary = void (*)(std::span<const double>, std::span<double>) noexcept;

// The fixed seed gives the vector and the scalar run of a function identical inputs, so their
// times differ only by the implementation.
std::vector<double> values(double lo, double hi) {
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> x(512);
  for (auto& v : x) v = dist(rng);
  return x;
}

void runUnary(benchmark::State& state, Unary f, double lo, double hi) {
  const auto x = values(lo, hi);
  std::vector<double> y(x.size());
  for (auto _ : state) {
    // The input is const and the result goes to a separate buffer, so each iteration works on the
    // same values.
    f(x, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}

BENCHMARK_CAPTURE(runUnary, exp_vector, vm::exp, -30.0, 5.0);
BENCHMARK_CAPTURE(runUnary, exp_scalar, vm::scalar::exp, -30.0, 5.0);
// The lower bound stays above zero, where the logarithm would be minus infinity; log1p below can
// start at 0 because it takes the logarithm of 1 + x.
BENCHMARK_CAPTURE(runUnary, log_vector, vm::log, 1e-6, 10.0);
BENCHMARK_CAPTURE(runUnary, log_scalar, vm::scalar::log, 1e-6, 10.0);
BENCHMARK_CAPTURE(runUnary, log10_vector, vm::log10, 1e-6, 10.0);
BENCHMARK_CAPTURE(runUnary, log10_scalar, vm::scalar::log10, 1e-6, 10.0);
BENCHMARK_CAPTURE(runUnary, log1p_vector, vm::log1p, 0.0, 1000.0);
BENCHMARK_CAPTURE(runUnary, log1p_scalar, vm::scalar::log1p, 0.0, 1000.0);
BENCHMARK_CAPTURE(runUnary, tanh_vector, vm::tanh, -4.0, 4.0);
BENCHMARK_CAPTURE(runUnary, tanh_scalar, vm::scalar::tanh, -4.0, 4.0);
BENCHMARK_CAPTURE(runUnary, exp10_vector, vm::exp10, -1.0, 1.0);
BENCHMARK_CAPTURE(runUnary, exp10_scalar, vm::scalar::exp10, -1.0, 1.0);

// Separate from runUnary because pow also takes a base, which the Unary signature has no room for.
void runPowDb(benchmark::State& state, bool vector) {
  // Exponents of -6 to 6 stand for -120 to 120 dB: an input of 0.3 is 6 dB and gives a gain of
  // about 1.995.
  const auto x = values(-6.0, 6.0);  // dB / 20
  std::vector<double> y(x.size());
  for (auto _ : state) {
    // The choice is made once per block of 512 values and in both variants, so it adds next to
    // nothing to the comparison.
    vector ? vm::pow(10.0, x, y) : vm::scalar::pow(10.0, x, y);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(x.size()));
}
BENCHMARK_CAPTURE(runPowDb, pow10_vector, true);
BENCHMARK_CAPTURE(runPowDb, pow10_scalar, false);

}  // namespace
