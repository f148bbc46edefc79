#pragma once

// The arithmetic every stage shares: decibel conversions, smoothing coefficients, rounding, the
// biquad section with its guard variants and the cookbook designs. Stages call these instead of
// re-typing them, so a guard fixed here is fixed everywhere.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <type_traits>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace corvane::dsp {

inline constexpr double kMinDb = -120.0;

/** 10^(x/20) with x clamped to ±300 dB; a non-finite x gives 1e15 when positive, else 0. */
[[nodiscard]] inline double dbToGain(double db) noexcept {
  if (!std::isfinite(db)) return db > 0.0 ? 1e15 : 0.0;
  return std::pow(10.0, std::clamp(db, -300.0, 300.0) / 20.0);
}

/** 20·log10(v) floored at -120 dB; -120 for a gain that is not finite and positive. */
[[nodiscard]] inline double gainToDb(double gain) noexcept {
  if (!std::isfinite(gain) || gain <= 0.0) return kMinDb;
  return std::max(20.0 * std::log10(gain), kMinDb);
}

/** One-pole coefficient exp(-1/(T·rate)) for a time constant of T seconds. */
[[nodiscard]] inline double smoothingCoefficient(double seconds, double sampleRate) noexcept {
  return std::exp(-1.0 / (seconds * sampleRate));
}

/** exp(-1/max(T·rate, 1)): the variant that stays defined for tiny or zero times. */
[[nodiscard]] inline double smoothingCoefficientFloored(double seconds, double sampleRate) noexcept {
  return std::exp(-1.0 / std::max(seconds * sampleRate, 1.0));
}

/** Moves y towards target with a one-pole coefficient c: y = c·y + (1 - c)·target. */
inline void smoothTowards(double& y, double target, double c) noexcept { y = c * y + (1.0 - c) * target; }

/** The one-pole ramp of an enable or an amount: `smoothTowards`, landing exactly on the target once
    within 1e-9 of it, so a stage faded out or an amount turned to 0 gives back its input exactly. */
inline void rampTowards(double& value, double target, double coeff) noexcept {
  smoothTowards(value, target, coeff);
  if (std::abs(value - target) < 1e-9) value = target;
}

/** 3s² − 2s³: an S-shaped blend from 0 to 1 over s in 0…1. */
[[nodiscard]] inline double smoothstep(double s) noexcept { return s * s * (3.0 - 2.0 * s); }

/** An amount of 0 to 1: a value that is not finite counts as 0, anything else is clamped. */
[[nodiscard]] inline double unitAmount(double value) noexcept {
  return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

/** Remembers the last argument and result of an expensive function, so a value that holds still
    costs a comparison instead of a transcendental call; results are exactly the function's. */
struct LastCall {
  double argument = std::numeric_limits<double>::quiet_NaN();
  double result = 0.0;

  template <typename F>
  double operator()(double x, F&& f) noexcept {
    if (!(x == argument)) {
      argument = x;
      result = f(x);
    }
    return result;
  }
};

/** Puts a record of running state back to its defaults in place, so a stage's `reset` clears its
    whole state in one step without building a copy of a large record on the stack. */
template <class Record>
void resetToDefaults(Record& record) noexcept {
  static_assert(std::is_nothrow_default_constructible_v<Record> && std::is_nothrow_destructible_v<Record>);
  std::destroy_at(&record);
  std::construct_at(&record);
}

/** Rounds halves away from zero (std::round's rule), returned as a double so huge values stay defined. */
[[nodiscard]] inline double roundHalfAway(double x) noexcept { return std::round(x); }

/** A finite value, or the fallback. */
[[nodiscard]] inline double finiteOr(double value, double fallback) noexcept {
  return std::isfinite(value) ? value : fallback;
}

/** A settings value: a non-finite one becomes its default, then it is clamped to its range. */
[[nodiscard]] inline double sanitise(double value, double lo, double hi, double fallback) noexcept {
  return std::clamp(std::isfinite(value) ? value : fallback, lo, hi);
}

/** A linear ramp's next value: `current` moved by `step` toward `target`, landing on it exactly
    once within one step. */
[[nodiscard]] inline double stepToward(double current, double target, double step) noexcept {
  if (std::abs(target - current) <= step) return target;
  return current + (target > current ? step : -step);
}

/** An input sample as the stages see it: a non-finite sample counts as 0. */
[[nodiscard]] inline double finiteSample(float x) noexcept { return std::isfinite(x) ? double(x) : 0.0; }

/** An output sample: a non-finite result becomes 0, anything else is clamped to ±limit. */
[[nodiscard]] inline float clampOutput(double y, double limit) noexcept {
  return std::isfinite(y) ? float(std::clamp(y, -limit, limit)) : 0.0f;
}

/** A sample rate that is not finite counts as 48000, then the stage's own floor and ceiling apply. */
[[nodiscard]] inline double sanitiseRate(double rate, double lo, double hi) noexcept {
  return std::clamp(std::isfinite(rate) ? rate : 48000.0, lo, hi);
}

/** Normalised biquad coefficients (a0 = 1). */
struct BiquadCoefficients {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

  [[nodiscard]] static BiquadCoefficients identity() noexcept { return {}; }

  /** Divides by a0; a non-finite or vanishing a0 (below 1e-12) gives the identity section. */
  [[nodiscard]] static BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1,
                                                     double a2) noexcept {
    if (!std::isfinite(a0) || std::abs(a0) < 1e-12) return identity();
    BiquadCoefficients c{b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
    if (!(std::isfinite(c.b0) && std::isfinite(c.b1) && std::isfinite(c.b2) && std::isfinite(c.a1) &&
          std::isfinite(c.a2)))
      return identity();
    return c;
  }
};

/** One section in transposed direct form II: y = b0·x + s1, s1 = b1·x - a1·y + s2, s2 = b2·x - a2·y. */
struct Biquad {
  BiquadCoefficients c;
  double s1 = 0.0, s2 = 0.0;

  void reset() noexcept { s1 = s2 = 0.0; }

  /** The plain recursion, for callers that guard their own input and output. */
  double process(double x) noexcept {
    const double y = c.b0 * x + s1;
    s1 = c.b1 * x - c.a1 * y + s2;
    s2 = c.b2 * x - c.a2 * y;
    return y;
  }

  /** Guarded step: a non-finite input, output or state clears both states and gives 0; otherwise
      the states and the output are clamped to ±limit (1e6 unless a stage says otherwise). */
  double processGuarded(double x, double limit = 1e6) noexcept {
    if (!std::isfinite(x)) {
      reset();
      return 0.0;
    }
    const double y = c.b0 * x + s1;
    const double n1 = c.b1 * x - c.a1 * y + s2;
    const double n2 = c.b2 * x - c.a2 * y;
    if (!(std::isfinite(y) && std::isfinite(n1) && std::isfinite(n2))) {
      reset();
      return 0.0;
    }
    s1 = std::clamp(n1, -limit, limit);
    s2 = std::clamp(n2, -limit, limit);
    return std::clamp(y, -limit, limit);
  }

  /** Plain step whose states are flushed to 0 below `floor` in magnitude (denormal insurance). */
  double processFlushed(double x, double floor = 1e-20) noexcept {
    const double y = process(x);
    if (std::abs(s1) < floor) s1 = 0.0;
    if (std::abs(s2) < floor) s2 = 0.0;
    return y;
  }
};

/** The Audio EQ Cookbook designs. Frequencies in Hz; callers cap them below Nyquist themselves. */
namespace cookbook {

struct Omega {
  double cosw, sinw;
};

[[nodiscard]] inline Omega omega(double frequencyHz, double sampleRate) noexcept {
  const double w = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
  return {std::cos(w), std::sin(w)};
}

[[nodiscard]] inline BiquadCoefficients lowPass(double frequencyHz, double q, double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = sw / (2.0 * q);
  return BiquadCoefficients::normalised((1.0 - cw) / 2.0, 1.0 - cw, (1.0 - cw) / 2.0, 1.0 + alpha, -2.0 * cw,
                                        1.0 - alpha);
}

[[nodiscard]] inline BiquadCoefficients highPass(double frequencyHz, double q, double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = sw / (2.0 * q);
  return BiquadCoefficients::normalised((1.0 + cw) / 2.0, -(1.0 + cw), (1.0 + cw) / 2.0, 1.0 + alpha, -2.0 * cw,
                                        1.0 - alpha);
}

/** Band-pass with a constant 0 dB peak gain. */
[[nodiscard]] inline BiquadCoefficients bandPass(double frequencyHz, double q, double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = sw / (2.0 * q);
  return BiquadCoefficients::normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * cw, 1.0 - alpha);
}

/** Peaking section from its linear amplitude A = 10^(dB/40) (for stages with tabled A values). */
[[nodiscard]] inline BiquadCoefficients peakingA(double frequencyHz, double q, double a, double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = sw / (2.0 * q);
  return BiquadCoefficients::normalised(1.0 + alpha * a, -2.0 * cw, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cw,
                                        1.0 - alpha / a);
}

[[nodiscard]] inline BiquadCoefficients peaking(double frequencyHz, double q, double gainDb,
                                                double sampleRate) noexcept {
  return peakingA(frequencyHz, q, std::pow(10.0, gainDb / 40.0), sampleRate);
}

/** α of a shelf with slope S: sin ω/2 · √((A + 1/A)(1/S - 1) + 2). */
[[nodiscard]] inline double shelfAlpha(double a, double slope, double sinw) noexcept {
  return sinw / 2.0 * std::sqrt(std::max((a + 1.0 / a) * (1.0 / slope - 1.0) + 2.0, 0.0));
}

/** Low shelf from its linear amplitude A = 10^(dB/40) (stages with tabled A values pass them as is). */
[[nodiscard]] inline BiquadCoefficients lowShelfA(double frequencyHz, double a, double slope,
                                                  double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = shelfAlpha(a, slope, sw);
  const double sa = 2.0 * std::sqrt(a) * alpha;
  return BiquadCoefficients::normalised(a * ((a + 1.0) - (a - 1.0) * cw + sa), 2.0 * a * ((a - 1.0) - (a + 1.0) * cw),
                                        a * ((a + 1.0) - (a - 1.0) * cw - sa), (a + 1.0) + (a - 1.0) * cw + sa,
                                        -2.0 * ((a - 1.0) + (a + 1.0) * cw), (a + 1.0) + (a - 1.0) * cw - sa);
}

[[nodiscard]] inline BiquadCoefficients highShelfA(double frequencyHz, double a, double slope,
                                                   double sampleRate) noexcept {
  const auto [cw, sw] = omega(frequencyHz, sampleRate);
  const double alpha = shelfAlpha(a, slope, sw);
  const double sa = 2.0 * std::sqrt(a) * alpha;
  return BiquadCoefficients::normalised(a * ((a + 1.0) + (a - 1.0) * cw + sa), -2.0 * a * ((a - 1.0) + (a + 1.0) * cw),
                                        a * ((a + 1.0) + (a - 1.0) * cw - sa), (a + 1.0) - (a - 1.0) * cw + sa,
                                        2.0 * ((a - 1.0) - (a + 1.0) * cw), (a + 1.0) - (a - 1.0) * cw - sa);
}

[[nodiscard]] inline BiquadCoefficients lowShelf(double frequencyHz, double gainDb, double slope,
                                                 double sampleRate) noexcept {
  return lowShelfA(frequencyHz, std::pow(10.0, gainDb / 40.0), slope, sampleRate);
}

[[nodiscard]] inline BiquadCoefficients highShelf(double frequencyHz, double gainDb, double slope,
                                                  double sampleRate) noexcept {
  return highShelfA(frequencyHz, std::pow(10.0, gainDb / 40.0), slope, sampleRate);
}

}  // namespace cookbook

/** Flushes denormals to zero (FTZ and DAZ) for its lifetime and restores the previous mode after. */
class ScopedDenormalFlush {
 public:
  ScopedDenormalFlush() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
    saved_ = _mm_getcsr();
    _mm_setcsr(saved_ | 0x8040u);  // bit 15 flush-to-zero, bit 6 denormals-are-zero
#endif
  }
  ~ScopedDenormalFlush() {
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr(saved_);
#endif
  }
  ScopedDenormalFlush(const ScopedDenormalFlush&) = delete;
  ScopedDenormalFlush& operator=(const ScopedDenormalFlush&) = delete;

 private:
  unsigned int saved_ = 0;
};

}  // namespace corvane::dsp
