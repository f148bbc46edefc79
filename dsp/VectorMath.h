#pragma once

// Transcendental functions over spans of doubles, for stages that batch their per-sample maths.
// On a processor with AVX2 they run four values at a time through glibc's vector maths library
// (libmvec, within a few ulp of the C library); elsewhere, and in the `scalar` namespace, one at
// a time through the C library. The choice is made at the first call, from the processor
// the program runs on: the binaries stay baseline x86-64.
//
// Every function takes its input and writes its output over the first min(input, output) values;
// the output may be the input itself. A value's result depends only on the value (never on its
// place in the span or on the span's length), so a stage gives the same output whatever its
// block size. Nothing allocates, locks or throws.

#include <span>

namespace corvane::dsp::vectormath {

/** True when the spans run on the AVX2 path. */
[[nodiscard]] bool usesAvx2() noexcept;

void exp(std::span<const double> x, std::span<double> y) noexcept;
void log(std::span<const double> x, std::span<double> y) noexcept;
void log10(std::span<const double> x, std::span<double> y) noexcept;
void log1p(std::span<const double> x, std::span<double> y) noexcept;
void tanh(std::span<const double> x, std::span<double> y) noexcept;
/** y = 10^x as exp(x·ln 10): about half the cost of pow(10, x), within a few ulp of it plus
    |x·ln 10| ulp from rounding the product (one ulp for a gain of ±20 dB). */
void exp10(std::span<const double> x, std::span<double> y) noexcept;
/** y = base^exponent, value by value. */
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept;
/** y = base^exponent for one base (10^(dB/20) and the like). */
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept;
/** log(cosh(y)) of each value in place, as |y| + log1p(exp(-2|y|)) - ln 2 so that no value
    overflows, its exponentials and logarithms in one batch each; `scratch` is as long as `y`. */
void logCoshInPlace(std::span<double> y, std::span<double> scratch) noexcept;

/** The C library one value at a time: the path of processors without AVX2, and the reference the
    vector path is held to. */
namespace scalar {
void exp(std::span<const double> x, std::span<double> y) noexcept;
void log(std::span<const double> x, std::span<double> y) noexcept;
void log10(std::span<const double> x, std::span<double> y) noexcept;
void log1p(std::span<const double> x, std::span<double> y) noexcept;
void tanh(std::span<const double> x, std::span<double> y) noexcept;
void exp10(std::span<const double> x, std::span<double> y) noexcept;
void pow(std::span<const double> base, std::span<const double> exponent, std::span<double> y) noexcept;
void pow(double base, std::span<const double> exponent, std::span<double> y) noexcept;
}  // namespace scalar

}  // namespace corvane::dsp::vectormath
