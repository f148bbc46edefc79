#pragma once

// Test-side measuring tools for the band-wise stages, written from the filter definitions in direct
// form I so that they share no code with the stages they check.

#include <array>
#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

namespace corvane::test {

inline constexpr std::array<std::array<double, 2>, 9> kBandEdges{{{20, 60},
                                                                  {60, 120},
                                                                  {120, 250},
                                                                  {250, 500},
                                                                  {500, 1000},
                                                                  {1000, 2000},
                                                                  {2000, 4000},
                                                                  {4000, 8000},
                                                                  {8000, 16000}}};

/** Constant-peak band-pass over [lo, hi] (edges kept below 0.49·rate), as plain coefficients. */
struct DirectFormBandPass {
  double b0, b2, a1, a2;  // b1 = 0
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

  DirectFormBandPass(double lo, double hi, double rate) {
    const double h = std::min(0.49 * rate, hi);
    const double l = std::min(0.99 * h, lo);
    const double f = std::sqrt(l * h);
    const double q = f / std::max(1.0, h - l);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    b0 = alpha / (1 + alpha);
    b2 = -alpha / (1 + alpha);
    a1 = -2 * std::cos(w) / (1 + alpha);
    a2 = (1 - alpha) / (1 + alpha);
  }
  double operator()(double x) {
    const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

/** Side and mid power per band through two band-pass sections, over frames [from, end). */
struct BandSidePowers {
  std::array<double, 9> mid{}, side{};
  [[nodiscard]] double share(std::size_t b) const { return side[b] / (mid[b] + side[b]); }
};

inline BandSidePowers measureBandSide(std::span<const float> left, std::span<const float> right, double rate,
                                      std::size_t from) {
  BandSidePowers out;
  for (std::size_t b = 0; b < 9; ++b) {
    DirectFormBandPass m1(kBandEdges[b][0], kBandEdges[b][1], rate), m2 = m1, s1 = m1, s2 = m1;
    for (std::size_t n = 0; n < left.size(); ++n) {
      const double m = m2(m1((double(left[n]) + right[n]) * 0.5));
      const double s = s2(s1((double(left[n]) - right[n]) * 0.5));
      if (n >= from) {
        out.mid[b] += m * m;
        out.side[b] += s * s;
      }
    }
  }
  return out;
}

/** |H(e^jw)| of a biquad given as b0, b1, b2, a1, a2 (a0 = 1). */
inline double magnitudeAt(double b0, double b1, double b2, double a1, double a2, double frequency, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
  const std::complex<double> z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b2 * z2) / (1.0 + a1 * z1 + a2 * z2));
}

}  // namespace corvane::test
