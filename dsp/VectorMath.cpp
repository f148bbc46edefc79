#include "dsp/VectorMath.h"

#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

// The AVX2 path needs glibc's libmvec (glibc 2.35 or later for log10, log1p and tanh) and GCC's
// target attributes; anything else builds the scalar path alone.
#if defined(__x86_64__) && defined(__GLIBC__) && defined(__GNUC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
#define CORVANE_VECTORMATH_AVX2 1
#include <immintrin.h>
#else
#define CORVANE_VECTORMATH_AVX2 0
#endif

namespace corvane::dsp::vectormath {

namespace {

template <typename F>
void eachValue(std::span<const double> x, std::span<double> y, F&& f) noexcept {
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) y[i] = f(x[i]);
}

template <typename F>
void eachPair(std::span<const double> a, std::span<const double> b, std::span<double> y, F&& f) noexcept {
  const std::size_t n = std::min({a.size(), b.size(), y.size()});
  for (std::size_t i = 0; i < n; ++i) y[i] = f(a[i], b[i]);
}

}  // namespace

namespace scalar {
void exp(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::exp(v); });
}
void log(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::log(v); });
}
void log10(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::log10(v); });
}
void log1p(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::log1p(v); });
}
void tanh(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::tanh(v); });
}
void exp10(std::span<const double> x, std::span<double> y) noexcept {
  eachValue(x, y, [](double v) { return std::exp(v * std::numbers::ln10); });
}
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept {
  eachPair(base, exponent, y, [](double b, double e) { return std::pow(b, e); });
}
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept {
  eachValue(exponent, y, [base](double e) { return std::pow(base, e); });
}
}  // namespace scalar

#if CORVANE_VECTORMATH_AVX2

#pragma GCC push_options
#pragma GCC target("avx2")
// libmvec's four-lane AVX2 entry points (the x86-64 vector function ABI's names).
extern "C" {
__m256d _ZGVdN4v_exp(__m256d);
__m256d _ZGVdN4v_log(__m256d);
__m256d _ZGVdN4v_log10(__m256d);
__m256d _ZGVdN4v_log1p(__m256d);
__m256d _ZGVdN4v_tanh(__m256d);
__m256d _ZGVdN4vv_pow(__m256d, __m256d);
}
#pragma GCC pop_options

namespace {

// "avx2" without "fma": the few operations around the library calls are never contracted.
using Unary = __m256d (*)(__m256d);
using Binary = __m256d (*)(__m256d, __m256d);

// A short tail goes through the same vector call, padded with 1 (a harmless argument for every
// function here), so a value's result never depends on where it sits in the span.
constexpr double kPad = 1.0;

template <Unary F>
__attribute__((target("avx2"))) void unaryAvx2(std::span<const double> x, std::span<double> y) noexcept {
  const std::size_t n = std::min(x.size(), y.size());
  const double* in = x.data();
  double* out = y.data();
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, F(_mm256_loadu_pd(in + i)));
  if (i == n) return;
  double lanes[4] = {kPad, kPad, kPad, kPad};
  std::copy(in + i, in + n, lanes);
  _mm256_storeu_pd(lanes, F(_mm256_loadu_pd(lanes)));
  std::copy(lanes, lanes + (n - i), out + i);
}

template <Binary F>
__attribute__((target("avx2"))) void binaryAvx2(std::span<const double> a, std::span<const double> b,
                                                std::span<double> y) noexcept {
  const std::size_t n = std::min({a.size(), b.size(), y.size()});
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4)
    _mm256_storeu_pd(y.data() + i, F(_mm256_loadu_pd(a.data() + i), _mm256_loadu_pd(b.data() + i)));
  if (i == n) return;
  double lanesA[4] = {kPad, kPad, kPad, kPad};
  double lanesB[4] = {kPad, kPad, kPad, kPad};
  std::copy(a.data() + i, a.data() + n, lanesA);
  std::copy(b.data() + i, b.data() + n, lanesB);
  _mm256_storeu_pd(lanesA, F(_mm256_loadu_pd(lanesA), _mm256_loadu_pd(lanesB)));
  std::copy(lanesA, lanesA + (n - i), y.data() + i);
}

__attribute__((target("avx2"))) void powBaseAvx2(double base, std::span<const double> exponent,
                                                 std::span<double> y) noexcept {
  const std::size_t n = std::min(exponent.size(), y.size());
  const __m256d b = _mm256_set1_pd(base);
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(y.data() + i, _ZGVdN4vv_pow(b, _mm256_loadu_pd(exponent.data() + i)));
  if (i == n) return;
  double lanes[4] = {kPad, kPad, kPad, kPad};
  std::copy(exponent.data() + i, exponent.data() + n, lanes);
  _mm256_storeu_pd(lanes, _ZGVdN4vv_pow(b, _mm256_loadu_pd(lanes)));
  std::copy(lanes, lanes + (n - i), y.data() + i);
}

// exp(x·ln 10), the product rounded as the scalar path rounds it (no FMA here).
__attribute__((target("avx2"))) __m256d exp10Lanes(__m256d x) noexcept {
  return _ZGVdN4v_exp(_mm256_mul_pd(x, _mm256_set1_pd(std::numbers::ln10)));
}

}  // namespace

bool usesAvx2() noexcept { return simdLevel() >= SimdLevel::avx2; }

void exp(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<_ZGVdN4v_exp>(x, y) : scalar::exp(x, y);
}
void log(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<_ZGVdN4v_log>(x, y) : scalar::log(x, y);
}
void log10(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<_ZGVdN4v_log10>(x, y) : scalar::log10(x, y);
}
void log1p(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<_ZGVdN4v_log1p>(x, y) : scalar::log1p(x, y);
}
void tanh(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<_ZGVdN4v_tanh>(x, y) : scalar::tanh(x, y);
}
void exp10(std::span<const double> x, std::span<double> y) noexcept {
  usesAvx2() ? unaryAvx2<exp10Lanes>(x, y) : scalar::exp10(x, y);
}
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept {
  usesAvx2() ? binaryAvx2<_ZGVdN4vv_pow>(base, exponent, y) : scalar::pow(base, exponent, y);
}
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept {
  usesAvx2() ? powBaseAvx2(base, exponent, y) : scalar::pow(base, exponent, y);
}

#else

bool usesAvx2() noexcept { return false; }

void exp(std::span<const double> x, std::span<double> y) noexcept { scalar::exp(x, y); }
void log(std::span<const double> x, std::span<double> y) noexcept { scalar::log(x, y); }
void log10(std::span<const double> x, std::span<double> y) noexcept { scalar::log10(x, y); }
void log1p(std::span<const double> x, std::span<double> y) noexcept { scalar::log1p(x, y); }
void tanh(std::span<const double> x, std::span<double> y) noexcept { scalar::tanh(x, y); }
void exp10(std::span<const double> x, std::span<double> y) noexcept { scalar::exp10(x, y); }
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept {
  scalar::pow(base, exponent, y);
}
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept {
  scalar::pow(base, exponent, y);
}

#endif

void logCoshInPlace(std::span<double> y, std::span<double> scratch) noexcept {
  for (std::size_t i = 0; i < y.size(); ++i) {
    y[i] = std::abs(y[i]);
    scratch[i] = -2.0 * y[i];
  }
  exp(scratch.first(y.size()), scratch);
  log1p(scratch.first(y.size()), scratch);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = y[i] + scratch[i] - std::numbers::ln2;
}

}  // namespace corvane::dsp::vectormath
