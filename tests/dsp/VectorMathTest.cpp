#include "dsp/VectorMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "dsp/DspConventions.h"

namespace {

namespace vm = corvane::dsp::vectormath;

using Unary = void (*)(std::span<const double>, std::span<double>) noexcept;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSmallest = std::numeric_limits<double>::denorm_min();
constexpr double kMax = std::numeric_limits<double>::max();

/** Distance in units in the last place between two doubles; 0 for two NaNs or two equal
    infinities, "infinitely far" when only one is not finite. */
std::uint64_t ulpDistance(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b) ? 0 : UINT64_MAX;
  if (std::isinf(a) || std::isinf(b)) return a == b ? 0 : UINT64_MAX;
  // Map the sign-magnitude bit patterns onto one monotone integer line.
  const auto ordered = [](double v) {
    const auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  const std::int64_t x = ordered(a), y = ordered(b);
  return x > y ? static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y)
               : static_cast<std::uint64_t>(y) - static_cast<std::uint64_t>(x);
}

/** Uniform values in [lo, hi] from a fixed seed, then the given special values. */
std::vector<double> sweep(double lo, double hi, std::size_t count, std::vector<double> specials, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> dist(lo, hi);
  std::vector<double> x(count);
  for (auto& v : x) v = dist(rng);
  x.insert(x.end(), specials.begin(), specials.end());
  return x;
}

/** Values spread evenly over the binary exponents from 2^lo to 2^hi (both signs when asked). */
std::vector<double> exponentSweep(int lo, int hi, bool bothSigns, std::uint32_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::vector<double> x;
  for (int e = lo; e <= hi; ++e)
    for (int k = 0; k < 8; ++k) {
      const double v = std::ldexp(mantissa(rng), e);
      x.push_back(v);
      if (bothSigns) x.push_back(-v);
    }
  return x;
}

struct UnaryCase {
  std::string name;
  Unary dispatched;
  Unary reference;
  std::vector<double> inputs;
};

std::vector<UnaryCase> unaryCases() {
  return {
      {"exp", vm::exp, vm::scalar::exp,
       [] {
         auto x = sweep(-50.0, 50.0, 20000,
                        {0.0, -0.0, 1.0, -1.0, 709.78, 709.79, 710.0, -708.3, -708.5, -740.0, -745.2, -746.0, kInf,
                         -kInf, kNaN, 1e-300, -1e-300},
                        1);
         const auto wide = sweep(-745.0, 709.0, 20000, {}, 2);
         x.insert(x.end(), wide.begin(), wide.end());
         return x;
       }()},
      {"log", vm::log, vm::scalar::log,
       [] {
         auto x = exponentSweep(-1074, 1023, false, 3);
         const auto nearOne = sweep(0.9, 1.1, 20000, {1.0, 1.0 + 1e-15, 1.0 - 1e-16}, 4);
         x.insert(x.end(), nearOne.begin(), nearOne.end());
         x.insert(x.end(), {0.0, -0.0, -1.0, kSmallest, kMax, kInf, -kInf, kNaN});
         return x;
       }()},
      {"log10", vm::log10, vm::scalar::log10,
       [] {
         auto x = exponentSweep(-1074, 1023, false, 5);
         const auto nearOne = sweep(0.5, 2.0, 20000, {1.0, 10.0, 100.0, 1000.0, 1e-5, 1e20}, 6);
         x.insert(x.end(), nearOne.begin(), nearOne.end());
         x.insert(x.end(), {0.0, -0.0, -1.0, kSmallest, kMax, kInf, -kInf, kNaN});
         return x;
       }()},
      {"log1p", vm::log1p, vm::scalar::log1p,
       [] {
         auto x = exponentSweep(-1074, 1023, false, 7);
         const auto small = sweep(-0.999, 2.0, 20000, {-1.0, -1.5, -0.0, 0.0, 1e-300, -1e-300, 1e-17}, 8);
         x.insert(x.end(), small.begin(), small.end());
         const auto negative = exponentSweep(-1074, -1, false, 9);
         for (const double v : negative) x.push_back(-v);
         x.insert(x.end(), {kSmallest, kMax, kInf, -kInf, kNaN});
         return x;
       }()},
      {"tanh", vm::tanh, vm::scalar::tanh,
       [] {
         auto x = sweep(-40.0, 40.0, 20000, {0.0, -0.0, 1e-300, -1e-300, 1e-10, 19.06, 22.0, kInf, -kInf, kNaN}, 10);
         const auto nearZero = exponentSweep(-1074, 5, true, 11);
         x.insert(x.end(), nearZero.begin(), nearZero.end());
         return x;
       }()},
      // Both paths round the same product x·ln 10, so only the exponentials may differ.
      {"exp10", vm::exp10, vm::scalar::exp10,
       [] {
         auto x = sweep(-20.0, 20.0, 20000,
                        {0.0, -0.0, 1.0, -1.0, 0.05, 308.25, 308.26, 309.0, -307.6, -307.7, -321.0, -323.3, -324.0,
                         kInf, -kInf, kNaN, 1e-300, -1e-300},
                        13);
         const auto wide = sweep(-323.0, 308.0, 20000, {}, 14);
         x.insert(x.end(), wide.begin(), wide.end());
         return x;
       }()},
  };
}

// libmvec promises a few ulp; the issue that brought these paths in allows four.
constexpr std::uint64_t kMaxUlps = 4;

void expectClose(const std::vector<double>& x, const std::vector<double>& vector, const std::vector<double>& scalar,
                 const std::string& name, bool flushed = false) {
  // With denormals flushed a subnormal argument or result may read as 0 in one path and not in the
  // other (log1p returns a tiny argument untouched); a difference below the normal range is all
  // that can come of it.
  const double tinyBound = flushed ? std::numeric_limits<double>::min() : 8 * kSmallest;
  std::uint64_t worst = 0;
  double worstAt = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    // Results below the normal range lose precision in both paths alike; hold them to an
    // absolute bound instead.
    if (std::abs(scalar[i]) < std::numeric_limits<double>::min() && std::isfinite(vector[i])) {
      EXPECT_LE(std::abs(vector[i] - scalar[i]), tinyBound) << name << "(" << x[i] << ")";
      continue;
    }
    const std::uint64_t d = ulpDistance(vector[i], scalar[i]);
    if (d > worst) {
      worst = d;
      worstAt = x[i];
    }
  }
  EXPECT_LE(worst, kMaxUlps) << name << " is " << worst << " ulp off the C library at " << worstAt;
}

TEST(VectorMath, EveryFunctionStaysWithinFourUlpOfTheCLibraryOverItsWholeDomain) {
  for (const bool flushDenormals : {false, true}) {
    for (const auto& c : unaryCases()) {
      std::vector<double> vector(c.inputs.size()), scalar(c.inputs.size());
      {
        // The stages run with denormals flushed; both modes must agree with the C library.
        std::optional<corvane::dsp::ScopedDenormalFlush> flush;
        if (flushDenormals) flush.emplace();
        c.dispatched(c.inputs, vector);
        c.reference(c.inputs, scalar);
      }
      expectClose(c.inputs, vector, scalar, c.name + (flushDenormals ? " (flushed)" : ""), flushDenormals);
    }
  }
}

TEST(VectorMath, PowStaysWithinFourUlpForBothBasesAndTheDecibelForm) {
  std::mt19937_64 rng(12);
  std::uniform_real_distribution<double> baseDist(1e-6, 1e6), exponentDist(-20.0, 20.0), dbDist(-300.0, 300.0);
  std::vector<double> base, exponent;
  for (int i = 0; i < 20000; ++i) {
    base.push_back(baseDist(rng));
    exponent.push_back(exponentDist(rng));
  }
  const std::pair<double, double> specials[] = {{0.0, 2.0},  {0.0, -1.0},  {-2.0, 3.0},   {-2.0, 0.5},    {1.0, kNaN},
                                                {kNaN, 0.0}, {kInf, -1.0}, {2.0, 1024.0}, {2.0, -1075.0}, {10.0, 0.05}};
  for (const auto& [b, e] : specials) {
    base.push_back(b);
    exponent.push_back(e);
  }
  std::vector<double> vector(base.size()), scalar(base.size());
  vm::pow(base, exponent, vector);
  vm::scalar::pow(base, exponent, scalar);
  expectClose(base, vector, scalar, "pow");

  // 10^(dB/20), the stages' decibel-to-gain form, with one base for the whole span.
  std::vector<double> dbOver20;
  for (int i = 0; i < 20000; ++i) dbOver20.push_back(dbDist(rng) / 20.0);
  std::vector<double> gains(dbOver20.size()), gainsScalar(dbOver20.size());
  vm::pow(10.0, dbOver20, gains);
  vm::scalar::pow(10.0, dbOver20, gainsScalar);
  expectClose(dbOver20, gains, gainsScalar, "pow(10, x)");
}

/** 10^x as exp(x·ln 10) against the C library's pow(10, x): a few ulp of the exponential, plus the
    rounding of ln 10 and of the product, each a relative error of half an ulp of x·ln 10 that the
    exponential turns into |x·ln 10| ulp of the result at most. Over the decibel range the stages use
    that is within 4 + 2·|x·ln 10| + 1 ulp; a result off by a factor, a wrong constant or a lost sign
    would be far outside. */
TEST(VectorMath, Exp10StaysWithinItsRoundingBoundOfPowOfTen) {
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> dbDist(-300.0, 300.0);
  std::vector<double> x = {0.0, 1.0, -1.0, 2.0, -3.0, 0.05, -0.05, 0.1, 0.45, -0.45, 1.8, -1.8, 15.0, -15.0};
  for (int i = 0; i < 40000; ++i) x.push_back(dbDist(rng) / (i % 2 == 0 ? 20.0 : 40.0));
  for (const bool dispatched : {true, false}) {
    std::vector<double> y(x.size());
    dispatched ? vm::exp10(x, y) : vm::scalar::exp10(x, y);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const double bound = 5.0 + 2.0 * std::abs(x[i] * std::numbers::ln10);
      ASSERT_LE(static_cast<double>(ulpDistance(y[i], std::pow(10.0, x[i]))), bound)
          << (dispatched ? "dispatched" : "scalar") << " exp10(" << x[i] << ")";
    }
  }
}

TEST(VectorMath, KnownAnswers) {
  const std::vector<double> x = {0.0, 1.0, 2.0, -1.0};
  std::vector<double> y(4);
  vm::exp(x, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], 2.718281828459045, 1e-15);
  EXPECT_NEAR(y[3], 0.36787944117144233, 1e-16);
  const std::vector<double> powers = {1.0, 10.0, 1000.0, 1e-3};
  vm::log10(powers, y);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_NEAR(y[1], 1.0, 1e-15);
  EXPECT_NEAR(y[2], 3.0, 1e-15);
  EXPECT_NEAR(y[3], -3.0, 1e-15);
  vm::tanh(x, y);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_NEAR(y[3], -0.7615941559557649, 1e-16);
  vm::log1p(x, y);
  EXPECT_EQ(y[0], 0.0);
  EXPECT_NEAR(y[1], 0.6931471805599453, 1e-16);
  const std::vector<double> db = {0.0, 1.0, -1.0, 0.3};
  vm::pow(10.0, db, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], 10.0, 1e-14);
  EXPECT_NEAR(y[2], 0.1, 1e-16);
  vm::exp10(db, y);
  EXPECT_EQ(y[0], 1.0);
  EXPECT_NEAR(y[1], 10.0, 1e-14);
  EXPECT_NEAR(y[2], 0.1, 1e-16);
  EXPECT_NEAR(y[3], 1.9952623149688795, 1e-15);
}

/** A value's result must not depend on the length of the span or its place in it, so a stage's
    output is the same whatever block size its host uses. */
TEST(VectorMath, ResultsAreTheSameForEveryBlockSizeAndOffset) {
  const auto cases = unaryCases();
  for (const auto& c : cases) {
    std::vector<double> whole(c.inputs.size());
    c.dispatched(c.inputs, whole);
    for (const std::size_t block : {1u, 17u, 64u, 512u, 4096u}) {
      for (const std::size_t offset : {0u, 3u}) {
        std::vector<double> pieces(c.inputs.size());
        std::span<const double> in(c.inputs);
        std::span<double> out(pieces);
        std::size_t start = 0;
        // A first short piece shifts every later block against the four lanes.
        if (offset > 0) {
          c.dispatched(in.first(offset), out.first(offset));
          start = offset;
        }
        for (; start < in.size(); start += block) {
          const std::size_t n = std::min(block, in.size() - start);
          c.dispatched(in.subspan(start, n), out.subspan(start, n));
        }
        for (std::size_t i = 0; i < whole.size(); ++i)
          ASSERT_EQ(ulpDistance(whole[i], pieces[i]), 0u)
              << c.name << " block " << block << " offset " << offset << " at " << c.inputs[i];
      }
    }
  }
}

TEST(VectorMath, WorksInPlaceAndOnEmptySpans) {
  std::vector<double> x = {0.5, 1.5, 2.5, 3.5, 4.5};
  std::vector<double> expected(x.size());
  vm::exp(x, expected);
  vm::exp(x, x);
  EXPECT_EQ(x, expected);
  std::vector<double> empty;
  vm::log(empty, empty);
  vm::pow(empty, empty, empty);
  // Only the common length is written.
  std::vector<double> y = {7.0, 7.0, 7.0};
  vm::tanh(std::span<const double>(x).first(1), y);
  EXPECT_NE(y[0], 7.0);
  EXPECT_EQ(y[1], 7.0);
}

}  // namespace
