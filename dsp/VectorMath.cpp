#include "dsp/VectorMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "dsp/VectorDispatch.h"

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

namespace {

/** The build the spans run in: four lanes where the processor has AVX2 and the C library its vector
    maths, the baseline elsewhere. Chosen at each call, from the processor's level that is decided
    once and read lock-free: a static dispatch would take its guard's lock at the first call, which
    may be on the audio thread. */
VectorDispatch mathKernels() noexcept {
  VectorDispatch kernels(CORVANE_LIBMVEC ? SimdLevel::avx2 : SimdLevel::baseline);
  kernels.choose();
  return kernels;
}

}  // namespace

bool usesAvx2() noexcept { return mathKernels().level() == SimdLevel::avx2; }

#if CORVANE_LIBMVEC

namespace {

using lanes::Lanes4;

// A short tail goes through the same vector call, padded with 1 (a harmless argument for every
// function here), so a value's result never depends on where it sits in the span.
constexpr double kPad = 1.0;

/** y = f(x) four values at a time, `f(out, in)` on whole vectors. */
template <typename F>
[[gnu::always_inline]] inline void fourAtATime(std::span<const double> x, std::span<double> y, F&& f) noexcept {
  const std::size_t n = std::min(x.size(), y.size());
  const double* in = x.data();
  double* out = y.data();
  std::size_t i = 0;
  Lanes4 v, r;
  for (; i + 4 <= n; i += 4) {
    lanes::loadInto(v, in + i);
    f(r, v);
    lanes::storeFrom(out + i, r);
  }
  if (i == n) return;
  double tail[4] = {kPad, kPad, kPad, kPad};
  std::copy(in + i, in + n, tail);
  lanes::loadInto(v, tail);
  f(r, v);
  lanes::storeFrom(tail, r);
  std::copy(tail, tail + (n - i), out + i);
}

/** y = f(a, b) four pairs at a time, `f(out, a, b)` on whole vectors. */
template <typename F>
[[gnu::always_inline]] inline void fourPairsAtATime(std::span<const double> a, std::span<const double> b,
                                                    std::span<double> y, F&& f) noexcept {
  const std::size_t n = std::min({a.size(), b.size(), y.size()});
  std::size_t i = 0;
  Lanes4 u, v, r;
  for (; i + 4 <= n; i += 4) {
    lanes::loadInto(u, a.data() + i);
    lanes::loadInto(v, b.data() + i);
    f(r, u, v);
    lanes::storeFrom(y.data() + i, r);
  }
  if (i == n) return;
  double tailA[4] = {kPad, kPad, kPad, kPad};
  double tailB[4] = {kPad, kPad, kPad, kPad};
  std::copy(a.data() + i, a.data() + n, tailA);
  std::copy(b.data() + i, b.data() + n, tailB);
  lanes::loadInto(u, tailA);
  lanes::loadInto(v, tailB);
  f(r, u, v);
  lanes::storeFrom(tailA, r);
  std::copy(tailA, tailA + (n - i), y.data() + i);
}

/** `wide()` in the four-lane build, `oneByOne()` (the C library) in the baseline one. */
template <typename Wide, typename OneByOne>
void onChosenPath(Wide&& wide, OneByOne&& oneByOne) noexcept {
  mathKernels().run([&]<typename V> {
    if constexpr (lanes::kWidth<V> == 4)
      wide();
    else
      oneByOne();
  });
}

}  // namespace

void exp(std::span<const double> x, std::span<double> y) noexcept {
  onChosenPath([&] { fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) { lanes::expInto(r, v); }); },
               [&] { scalar::exp(x, y); });
}
void log(std::span<const double> x, std::span<double> y) noexcept {
  onChosenPath([&] { fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) { lanes::logInto(r, v); }); },
               [&] { scalar::log(x, y); });
}
void log10(std::span<const double> x, std::span<double> y) noexcept {
  onChosenPath([&] { fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) { lanes::log10Into(r, v); }); },
               [&] { scalar::log10(x, y); });
}
void log1p(std::span<const double> x, std::span<double> y) noexcept {
  onChosenPath([&] { fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) { lanes::log1pInto(r, v); }); },
               [&] { scalar::log1p(x, y); });
}
void tanh(std::span<const double> x, std::span<double> y) noexcept {
  onChosenPath([&] { fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) { lanes::tanhInto(r, v); }); },
               [&] { scalar::tanh(x, y); });
}
void exp10(std::span<const double> x, std::span<double> y) noexcept {
  // exp(x·ln 10), the product rounded as the scalar path rounds it (no FMA in the AVX2 build).
  onChosenPath(
      [&] {
        fourAtATime(x, y, [](Lanes4& r, const Lanes4& v) {
          const Lanes4 scaled = v * std::numbers::ln10;
          lanes::expInto(r, scaled);
        });
      },
      [&] { scalar::exp10(x, y); });
}
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept {
  onChosenPath(
      [&] {
        fourPairsAtATime(base, exponent, y,
                         [](Lanes4& r, const Lanes4& b, const Lanes4& e) { lanes::powInto(r, b, e); });
      },
      [&] { scalar::pow(base, exponent, y); });
}
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept {
  onChosenPath(
      [&] {
        Lanes4 b;
        lanes::broadcastInto(b, base);
        fourAtATime(exponent, y, [&b](Lanes4& r, const Lanes4& e) { lanes::powInto(r, b, e); });
      },
      [&] { scalar::pow(base, exponent, y); });
}

#else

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
