#include "dsp/vocal/ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr int kUpdateInterval = 32;
constexpr double kStateFloor = 1e-20;
constexpr double kPowerFloor = 1e-30;
// Bands are one step of log2(125)/31 octave apart, from 120 Hz to 15 kHz.
constexpr double kBandSpan = 125.0;
constexpr double kLowestCentreHz = 120.0;

inline double powerDb(double p) noexcept { return 10.0 * std::log10(std::max(p, kPowerFloor)); }

// Band-pass with a constant 0 dB peak and a bandwidth of one band step.
BiquadCoefficients bandSection(double centreHz, double rate) noexcept {
  const double w = 2.0 * std::numbers::pi * std::min(0.49 * rate, centreHz) / rate;
  const double sinw = std::sin(w);
  const double alpha = sinw * std::sinh(std::log(kBandSpan) / 62.0 * w / std::max(sinw, 1e-9));
  return BiquadCoefficients::normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
}

// Two bands side by side in one SSE register (GCC/Clang vector extension): the same IEEE
// arithmetic per band as one at a time, half the instructions and no branch per band.
using V2 = double __attribute__((vector_size(16)));
inline V2 load(const double* p) noexcept {
  V2 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store(double* p, V2 v) noexcept { std::memcpy(p, &v, sizeof v); }
inline V2 splat(double x) noexcept { return V2{x, x}; }

inline V2 follow(V2 y, V2 p, V2 c) noexcept {
  const V2 v = c * y + (1.0 - c) * p;
  return v < kPowerFloor ? splat(0.0) : v;
}

inline V2 flushState(V2 s) noexcept {
  const V2 magnitude = s < 0.0 ? -s : s;
  return magnitude < kStateFloor ? splat(0.0) : s;
}

// Median of the first `count` (1 to 10) values, the mean of the middle two for an even count. An
// insertion sort: for ten values it beats the general sort's set-up.
inline double median(std::array<double, 10>& v, std::size_t count) noexcept {
  for (std::size_t i = 1; i < count; ++i) {
    const double x = v[i];
    std::size_t j = i;
    for (; j > 0 && v[j - 1] > x; --j) v[j] = v[j - 1];
    v[j] = x;
  }
  return count % 2 == 1 ? v[count / 2] : 0.5 * (v[count / 2 - 1] + v[count / 2]);
}

}  // namespace

double ResonanceSuppressor::bandCentreHz(std::size_t band) noexcept {
  return kLowestCentreHz * std::pow(kBandSpan, static_cast<double>(band) / 31.0);
}

double ResonanceSuppressor::bandGain(std::size_t band) const noexcept {
  return band < bandCount_ ? bands_.gain[band] : 1.0;
}

void ResonanceSuppressor::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = sanitiseRate(sampleRate, 1000.0, std::numeric_limits<double>::max());
  bandCount_ = 0;
  while (bandCount_ < kMaxBands && bandCentreHz(bandCount_) <= 0.45 * sampleRate_) ++bandCount_;
  for (std::size_t i = 0; i < kMaxBands; ++i) {
    // A slot without a band passes nothing, so it removes nothing.
    const BiquadCoefficients c =
        i < bandCount_ ? bandSection(bandCentreHz(i), sampleRate_) : BiquadCoefficients{0.0, 0.0, 0.0, 0.0, 0.0};
    bands_.b0[i] = c.b0;
    bands_.a1[i] = c.a1;
    bands_.a2[i] = c.a2;
  }
  cFast_ = smoothingCoefficient(0.010, sampleRate_);
  cMedium_ = smoothingCoefficient(0.300, sampleRate_);
  cSlowRise_ = smoothingCoefficient(1.000, sampleRate_);
  cSlowFall_ = smoothingCoefficient(0.400, sampleRate_);
  warmUpLength_ = std::max(1, static_cast<int>(std::lround(0.25 * sampleRate_ / kUpdateInterval)));
  cHold_ = std::exp(-1.0 / (0.12 * std::max(1000.0, sampleRate_ / kUpdateInterval)));
  computeTimeCoefficients();
  reset();
}

void ResonanceSuppressor::reset() noexcept {
  counter_ = 0;
  initialised_ = false;
  warmUpCount_ = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    bands_.s1[c].fill(0.0);
    bands_.s2[c].fill(0.0);
  }
  bands_.fast.fill(0.0);
  bands_.medium.fill(0.0);
  bands_.slow.fill(0.0);
  bands_.held.fill(0.0);
  bands_.target.fill(1.0);
  bands_.gain.fill(1.0);
}

void ResonanceSuppressor::setSettings(Settings s) noexcept {
  // A value that is not finite takes its lower bound: a NaN depth would otherwise poison every
  // target and silence the output for good.
  s.depth = sanitise(s.depth, 0.0, 1.0, 0.0);
  s.thresholdDb = sanitise(s.thresholdDb, 0.0, 24.0, 0.0);
  s.maxDb = sanitise(s.maxDb, 0.0, 18.0, 0.0);
  s.attackMs = sanitise(s.attackMs, 5.0, 120.0, 5.0);
  s.releaseMs = sanitise(s.releaseMs, 10.0, 400.0, 10.0);
  settings_ = s;
  computeTimeCoefficients();
}

void ResonanceSuppressor::computeTimeCoefficients() noexcept {
  const double rate = std::max(sampleRate_, 1000.0);
  cAttack_ = std::exp(-1000.0 / (std::max(0.01, settings_.attackMs) * rate));
  cRelease_ = std::exp(-1000.0 / (std::max(0.01, settings_.releaseMs) * rate));
}

void ResonanceSuppressor::process(std::span<float> block) noexcept { run<false>(block.data(), nullptr, block.size()); }

void ResonanceSuppressor::processLinked(std::span<float> left, std::span<float> right) noexcept {
  run<true>(left.data(), right.data(), std::min(left.size(), right.size()));
}

template <bool Linked>
void ResonanceSuppressor::run(float* left, float* right, std::size_t frames) noexcept {
  const bool enabled = settings_.enabled;
  Bands& b = bands_;
  const V2 cFast = splat(cFast_), cMedium = splat(cMedium_), cSlowRise = splat(cSlowRise_),
           cSlowFall = splat(cSlowFall_), cAttack = splat(cAttack_), cRelease = splat(cRelease_);
  const V2 zero = splat(0.0), one = splat(1.0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double xl = finiteSample(left[i]);
    const double xr = Linked ? finiteSample(right[i]) : 0.0;
    const V2 vl = splat(xl), vr = splat(xr);
    V2 removedL = zero, removedR = zero;
    for (std::size_t k = 0; k < kMaxBands; k += 2) {
      const V2 b0 = load(&b.b0[k]), a1 = load(&b.a1[k]), a2 = load(&b.a2[k]);
      const V2 yl = b0 * vl + load(&b.s1[0][k]);
      store(&b.s1[0][k], flushState(load(&b.s2[0][k]) - a1 * yl));
      store(&b.s2[0][k], flushState(-b0 * vl - a2 * yl));
      V2 p = yl * yl;
      V2 yr = zero;
      if constexpr (Linked) {
        yr = b0 * vr + load(&b.s1[1][k]);
        store(&b.s1[1][k], flushState(load(&b.s2[1][k]) - a1 * yr));
        store(&b.s2[1][k], flushState(-b0 * vr - a2 * yr));
        const V2 m = 0.5 * (yl + yr);
        p = m * m;
      }
      store(&b.fast[k], follow(load(&b.fast[k]), p, cFast));
      store(&b.medium[k], follow(load(&b.medium[k]), p, cMedium));
      const V2 slow = load(&b.slow[k]);
      store(&b.slow[k], follow(slow, p, p > slow ? cSlowRise : cSlowFall));

      const V2 target = load(&b.target[k]), gain = load(&b.gain[k]);
      const V2 c = target < gain ? cAttack : cRelease;
      V2 g = c * gain + (1.0 - c) * target;
      g = g > 0.999999999 ? one : g;
      g = g < 0.0 ? zero : g;
      store(&b.gain[k], g);
      removedL += (1.0 - g) * yl;
      if constexpr (Linked) removedR += (1.0 - g) * yr;
    }
    if (++counter_ >= kUpdateInterval) {
      counter_ = 0;
      updateTargets();
    }
    if (enabled) {
      const double outL = xl - (removedL[0] + removedL[1]);
      left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
      if constexpr (Linked) {
        const double outR = xr - (removedR[0] + removedR[1]);
        right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
      }
    } else {
      left[i] = static_cast<float>(xl);
      if constexpr (Linked) right[i] = static_cast<float>(xr);
    }
  }
}

void ResonanceSuppressor::updateTargets() noexcept {
  const std::size_t n = bandCount_;
  // Too few bands to tell a resonance from its neighbourhood.
  if (n <= 7) {
    bands_.target.fill(1.0);
    return;
  }

  std::array<double, kMaxBands> L{}, A{}, S{};
  double meanL = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    L[k] = powerDb(bands_.fast[k]);
    A[k] = powerDb(bands_.medium[k]);
    S[k] = powerDb(bands_.slow[k]);
    meanL += L[k];
  }
  meanL /= static_cast<double>(n);
  if (meanL < -80.0) {
    initialised_ = false;
    warmUpCount_ = 0;
    bands_.held.fill(0.0);
    bands_.target.fill(1.0);
    return;
  }
  if (!initialised_) {
    // Start the averages from the first sound so they need not climb up from silence.
    for (std::size_t k = 0; k < n; ++k) {
      bands_.medium[k] = bands_.slow[k] = bands_.fast[k];
      A[k] = S[k] = L[k];
    }
    initialised_ = true;
  }
  warmUpCount_ = std::min(warmUpCount_ + 1, warmUpLength_);
  const double ramp = static_cast<double>(warmUpCount_) / static_cast<double>(warmUpLength_);

  // Neighbourhood: the mean of the medium levels two to six bands away on both sides.
  std::array<double, kMaxBands> N{};
  for (std::size_t k = 2; k + 3 <= n; ++k) {
    const std::size_t pairs = std::min(std::min<std::size_t>(k, 6) - 1, n - k - 2);
    double sum = 0.0;
    for (std::size_t j = 2; j <= pairs + 1; ++j) sum += 0.5 * (A[k - j] + A[k + j]);
    N[k] = sum / static_cast<double>(pairs);
  }
  const double lowSlope = std::clamp(N[2] - N[3], -12.0, 12.0);
  N[1] = N[2] + lowSlope;
  N[0] = N[2] + 2.0 * lowSlope;
  const double highSlope = std::clamp(N[n - 3] - N[n - 4], -12.0, 12.0);
  N[n - 2] = N[n - 3] + highSlope;
  N[n - 1] = N[n - 3] + 2.0 * highSlope;

  std::array<double, kMaxBands> D{};
  for (std::size_t k = 0; k < n; ++k) D[k] = L[k] - A[k];

  const double depth = settings_.depth;
  const double maxDb = settings_.maxDb;
  std::array<double, kMaxBands> r{};
  double total = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    // Held neighbour excess: the median momentary excess of the bands two to six steps away, so a
    // broadband swell (every band rising together) is not taken for a resonance.
    std::array<double, 10> around{};
    std::size_t count = 0;
    for (std::size_t j = 2; j <= 6; ++j) {
      if (k >= j) around[count++] = D[k - j];
      if (k + j < n) around[count++] = D[k + j];
    }
    double h = D[k];
    if (count > 0) {
      h = median(around, count);
    }
    double& held = bands_.held[k];
    if (h < held) h = held * cHold_ + h * (1.0 - cHold_);
    held = h;

    const double expected = N[k] + held;
    const double excess = L[k] - std::max(S[k] + 4.0, expected + settings_.thresholdDb);
    if (L[k] > -75.0 && excess > 0.0) r[k] = 1.0 - std::pow(10.0, -std::min(maxDb, excess) * depth * ramp / 20.0);
    total += r[k];
  }
  // Never remove more than two bands' worth in total.
  const double scale = total > 2.0 ? 2.0 / total : 1.0;
  for (std::size_t k = 0; k < n; ++k) bands_.target[k] = std::clamp(1.0 - r[k] * scale, 0.0, 1.0);
  for (std::size_t k = n; k < kMaxBands; ++k) bands_.target[k] = 1.0;
}

}  // namespace corvane::dsp
