#pragma once

// Filter sections for the band-wise stages: a measuring band-pass section that exploits its design
// (b1 = 0, b2 = -b0) and a biquad that runs two lanes through one set of coefficients. Each lane
// computes exactly what the scalar `Biquad` would, so results do not change, only the speed.

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

/** Two lanes of doubles: the stages run a band's mid and side (or left and right) through the same
    coefficients side by side. Each lane computes exactly what the scalar code would. */
using Double2 = double __attribute__((vector_size(16)));

/** Each lane's magnitude, as `std::abs` gives it: the sign bit cleared. */
[[nodiscard]] inline Double2 magnitudeLanes(Double2 v) noexcept {
  using Bits2 = std::int64_t __attribute__((vector_size(16)));
  return reinterpret_cast<Double2>(reinterpret_cast<Bits2>(v) & std::numeric_limits<std::int64_t>::max());
}

/** Each lane of v, or 0 where its magnitude is below `floor`. */
[[nodiscard]] inline Double2 flushLanes(Double2 v, double floor) noexcept {
  return magnitudeLanes(v) < floor ? Double2{} : v;
}

/** A measuring band-pass section in transposed direct form II. Its design has b1 = 0 and b2 = -b0,
    so two multiplications drop out; the arithmetic is otherwise that of `Biquad::process`. T is the
    sample type (double, or two lanes); C the coefficient type (shared by the lanes, or one per lane). */
template <typename T, typename C = double>
struct BandPassSection {
  C b0{}, a1{}, a2{};
  T s1{}, s2{};

  /** The same design for every lane. */
  void setCoefficients(const BiquadCoefficients& c) noexcept {
    b0 = C{} + c.b0;
    a1 = C{} + c.a1;
    a2 = C{} + c.a2;
  }
  /** One lane's design, when each lane has its own (C = Double2). */
  void setLaneCoefficients(int lane, const BiquadCoefficients& c) noexcept requires std::is_same_v<C, Double2> {
    const auto place = [lane](Double2 v, double x) { return lane == 0 ? Double2{x, v[1]} : Double2{v[0], x}; };
    b0 = place(b0, c.b0);
    a1 = place(a1, c.a1);
    a2 = place(a2, c.a2);
  }
  void reset() noexcept { s1 = s2 = T{}; }
  T process(T x) noexcept {
    const T bx = b0 * x;
    const T y = bx + s1;
    s1 = s2 - a1 * y;
    s2 = -bx - a2 * y;
    return y;
  }
  /** `process` with each state set to 0 below `floor` in magnitude. */
  T processFlushed(T x, double floor) noexcept {
    const T y = process(x);
    if constexpr (std::is_same_v<T, double>) {
      if (std::abs(s1) < floor) [[unlikely]]
        s1 = 0.0;
      if (std::abs(s2) < floor) [[unlikely]]
        s2 = 0.0;
    } else {
      s1 = flushLanes(s1, floor);
      s2 = flushLanes(s2, floor);
    }
    return y;
  }
};

/** One step of a full biquad in two lanes with the arithmetic of `Biquad::processFlushed` in each
    lane. C is a coefficient shared by the lanes (double) or one per lane (Double2). */
template <typename C>
[[nodiscard]] inline Double2 flushedBiquadStep(C b0, C b1, C b2, C a1, C a2, Double2& s1, Double2& s2, Double2 x,
                                               double floor) noexcept {
  const Double2 y = b0 * x + s1;
  const Double2 n1 = b1 * x - a1 * y + s2;
  const Double2 n2 = b2 * x - a2 * y;
  s1 = flushLanes(n1, floor);
  s2 = flushLanes(n2, floor);
  return y;
}

/** A full biquad running two lanes (left and right) through the same coefficients, with the
    arithmetic of `Biquad::processFlushed` in each lane. */
struct StereoBiquad {
  BiquadCoefficients c;
  Double2 s1{}, s2{};

  void reset() noexcept { s1 = s2 = Double2{}; }
  Double2 processFlushed(Double2 x, double floor) noexcept {
    return flushedBiquadStep(c.b0, c.b1, c.b2, c.a1, c.a2, s1, s2, x, floor);
  }
};

/** A full biquad running two lanes, each through its own design (two bands of one signal side by
    side), with the arithmetic of `Biquad::processFlushed` in each lane. */
struct PairedBiquad {
  Double2 b0{}, b1{}, b2{}, a1{}, a2{};
  Double2 s1{}, s2{};

  /** Gives one lane (0 or 1) its design. */
  void setLaneCoefficients(int lane, const BiquadCoefficients& c) noexcept {
    const auto k = lane == 0 ? 0 : 1;
    b0[k] = c.b0;
    b1[k] = c.b1;
    b2[k] = c.b2;
    a1[k] = c.a1;
    a2[k] = c.a2;
  }
  /** One lane's design. */
  [[nodiscard]] BiquadCoefficients laneCoefficients(int lane) const noexcept {
    const auto k = lane == 0 ? 0 : 1;
    return {b0[k], b1[k], b2[k], a1[k], a2[k]};
  }
  void reset() noexcept { s1 = s2 = Double2{}; }
  Double2 processFlushed(Double2 x, double floor) noexcept {
    return flushedBiquadStep(b0, b1, b2, a1, a2, s1, s2, x, floor);
  }
};

}  // namespace corvane::dsp
