#include "dsp/master/WidthCorrectionStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/ReferenceChart.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"
#include "dsp/master/HarshnessGuard.h"

namespace corvane::dsp {

namespace {

/** Where a value sits between the chart's median and 90th percentile of feature k, 0 … 1. */
double chartScore(double value, std::size_t k) noexcept {
  const double p50 = analysis::chartFeatureP50()[k];
  const double p90 = analysis::chartFeatureP90()[k];
  if (p50 >= p90) return 0.0;
  return std::clamp((value - p50) / (p90 - p50), 0.0, 1.0);
}

/** Every measuring filter over the chunk, a vector of lanes at a time; each lane's arithmetic is
    `Biquad::process` and its sum of squares, in the same order, so the lanes give the same bits. */
template <typename V, typename Lanes>
[[gnu::always_inline]] inline void measureLanes(Lanes& q, const double* mid, const double* side,
                                                std::size_t m) noexcept {
  using lanes::loadInto;
  using lanes::storeFrom;
  constexpr std::size_t kWidth = lanes::kWidth<V>;
  constexpr std::size_t kVectors = std::tuple_size_v<decltype(q.b0)> / kWidth;
  static_assert(kVectors * kWidth == std::tuple_size_v<decltype(q.b0)> && kWidth % 2 == 0);
  V s1[kVectors], s2[kVectors], sum[kVectors];
  for (std::size_t v = 0; v < kVectors; ++v) {
    loadInto(s1[v], &q.s1[v * kWidth]);
    loadInto(s2[v], &q.s2[v * kWidth]);
    loadInto(sum[v], &q.sum[v * kWidth]);
  }
  for (std::size_t i = 0; i < m; ++i) {
    V x;
    for (std::size_t l = 0; l < kWidth; ++l) x[l] = l % 2 == 0 ? mid[i] : side[i];
    for (std::size_t v = 0; v < kVectors; ++v) {
      V b0, b1, b2, a1, a2;
      loadInto(b0, &q.b0[v * kWidth]);
      loadInto(b1, &q.b1[v * kWidth]);
      loadInto(b2, &q.b2[v * kWidth]);
      loadInto(a1, &q.a1[v * kWidth]);
      loadInto(a2, &q.a2[v * kWidth]);
      const V y = b0 * x + s1[v];
      s1[v] = b1 * x - a1 * y + s2[v];
      s2[v] = b2 * x - a2 * y;
      sum[v] += y * y;
    }
  }
  for (std::size_t v = 0; v < kVectors; ++v) {
    storeFrom(&q.s1[v * kWidth], s1[v]);
    storeFrom(&q.s2[v * kWidth], s2[v]);
    storeFrom(&q.sum[v * kWidth], sum[v]);
  }
}

/** The bands' smoothed corrections side by side, `v = smoothing·v + pull` per lane and sample, each
    sample's lanes stored together at `out + i·lanes`. */
template <typename V, std::size_t kLanes>
[[gnu::always_inline]] inline void smoothLanes(std::array<double, kLanes>& v, const std::array<double, kLanes>& pull,
                                               double smoothing, double* out, std::size_t m) noexcept {
  constexpr std::size_t kWidth = lanes::kWidth<V>;
  constexpr std::size_t kVectors = kLanes / kWidth;
  static_assert(kVectors * kWidth == kLanes);
  V x[kVectors], p[kVectors];
  for (std::size_t k = 0; k < kVectors; ++k) {
    lanes::loadInto(x[k], v.data() + k * kWidth);
    lanes::loadInto(p[k], pull.data() + k * kWidth);
  }
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t k = 0; k < kVectors; ++k) {
      x[k] = smoothing * x[k] + p[k];
      lanes::storeFrom(out + i * kLanes + k * kWidth, x[k]);
    }
  }
  for (std::size_t k = 0; k < kVectors; ++k) lanes::storeFrom(v.data() + k * kWidth, x[k]);
}

/** A correction in dB as the natural logarithm of its peak's amplitude 10^(dB/40), dB·ln 10/40, over
    `count` values (a whole number of vectors): one multiplication where dividing by 40 and scaling
    by ln 10 would round twice. */
template <typename V>
[[gnu::always_inline]] inline void exponentLanes(double* values, std::size_t count) noexcept {
  constexpr std::size_t kWidth = lanes::kWidth<V>;
  constexpr double kLogPerDb = std::numbers::ln10 / 40.0;
  for (std::size_t i = 0; i < count; i += kWidth) {
    V v;
    lanes::loadInto(v, values + i);
    lanes::storeFrom(values + i, V(v * kLogPerDb));
  }
}

/** A side peak's redesign for `count` amplitudes (a whole number of vectors), a vector of samples
    at a time. `designPeakForAmplitude` divides by a0 = 1 + alpha/a; here numerator and denominator
    are multiplied by a, so one division, 1/(a + alpha), serves all four coefficients (each within a
    few ulp of the divided-out form). */
template <typename V>
[[gnu::always_inline]] inline void designLanes(double alpha, double cosw, const double* amplitude, double* b0,
                                               double* b1, double* b2, double* a2, std::size_t count) noexcept {
  constexpr std::size_t kWidth = lanes::kWidth<V>;
  for (std::size_t i = 0; i < count; i += kWidth) {
    V a;
    lanes::loadInto(a, amplitude + i);
    const V inverse = 1.0 / (a + alpha);
    const V scale = a * inverse;  // 1 / a0
    const V alphaA = alpha * a;
    lanes::storeFrom(b0 + i, V((1.0 + alphaA) * scale));
    lanes::storeFrom(b1 + i, V((-2.0 * cosw) * scale));
    lanes::storeFrom(b2 + i, V((1.0 - alphaA) * scale));
    lanes::storeFrom(a2 + i, V((a - alpha) * inverse));
  }
}

}  // namespace

void WidthCorrectionStage::prepare(double sampleRate) noexcept {
  sampleRate_ = referenceStageRate(sampleRate);
  const double r = sampleRate_;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double lo = kBands[b].lo, hi = kBands[b].hi;
    const double f0 = std::sqrt(lo * hi);
    const double centre = f0 < 10.0 ? 10.0 : std::min(f0, 0.45 * r);
    const double q = std::max(f0 / std::max(hi - lo, 1.0), 0.1);
    BandState& band = bands_[b];
    band.mid.c = band.side.c = cookbook::bandPass(centre, q, r);
    band.centreHz = centre;
    const double w = 2.0 * std::numbers::pi * centre / r;
    band.cosw = std::cos(w);
    band.alpha = std::sin(w) / 2.0;  // Q 1
    designPeak(band, 0.0);
  }
  measuring_ = {};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BiquadCoefficients& c = bands_[b].mid.c;
    for (const std::size_t lane : {2 * b, 2 * b + 1}) {
      measuring_.b0[lane] = c.b0;
      measuring_.b1[lane] = c.b1;
      measuring_.b2[lane] = c.b2;
      measuring_.a1[lane] = c.a1;
      measuring_.a2[lane] = c.a2;
    }
  }
  kernels_.choose();
  windowLength_ = static_cast<std::size_t>(std::max(std::floor(r), 1.0));
  smoothing_ = smoothingCoefficient(0.05, r);
  prepared_ = true;
  reset();
}

void WidthCorrectionStage::reset() noexcept {
  for (BandState& band : bands_) {
    band.mid.reset();
    band.side.reset();
    band.peak.reset();
    band.midSum = band.sideSum = 0.0;
  }
  fullMid_ = fullSide_ = 0.0;
  targetDb_ = {};
  smoothedDb_ = {};
  controller_.reset();
  windowCount_ = 0;
  balance_ = 1.0;
}

void WidthCorrectionStage::setSettings(const WidthCorrectionStageSettings& settings) noexcept {
  settings_ = settings;
  controller_.setSettings({settings.neighbourWeight, settings.fluxTarget, settings.maxBoostDb, settings.maxCutDb,
                           settings.minBalance, settings.protectedLowBands});
}

void WidthCorrectionStage::designPeak(BandState& band, double gainDb) noexcept {
  designPeakForAmplitude(band, std::pow(10.0, gainDb / 40.0));
}

void WidthCorrectionStage::designPeakForAmplitude(BandState& band, double a) noexcept {
  const double a0 = 1.0 + band.alpha / a;
  band.peak.c = {(1.0 + band.alpha * a) / a0, -2.0 * band.cosw / a0, (1.0 - band.alpha * a) / a0, -2.0 * band.cosw / a0,
                 (1.0 - band.alpha / a) / a0};
}

// The block runs in chunks that end where a measuring window does: every band's measuring filters
// side by side over the chunk, every band's smoothed correction sample by sample, the amplitudes of
// each correcting band in one batch of exponentials and its redesigns in vectors of samples, then the
// side peaks in series sample by sample. Each step does the per-sample form's arithmetic in its order
// but the amplitudes (exponentials, not powers) and redesigns (one division), within a few ulp of it.
void WidthCorrectionStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_ || !settings_.enabled || left.data() == right.data()) return;
  const std::size_t n = std::min(left.size(), right.size());
  std::array<double, kChunk> mid{}, side{};
  for (std::size_t start = 0; start < n;) {
    const std::size_t m = std::min({kChunk, n - start, windowLength_ - windowCount_});
    for (std::size_t i = 0; i < m; ++i) {
      const double l = left[start + i], r = right[start + i];
      side[i] = (l - r) / 2.0;
      mid[i] = (l + r) / 2.0;
      fullMid_ += mid[i] * mid[i];
      fullSide_ += side[i] * side[i];
    }
    measureBands(mid.data(), side.data(), m);
    smoothCorrections(m);
    if (peaks_.count > 0) {
      designPeaks(m);
      runPeaks(side.data(), m);
    }
    for (std::size_t i = 0; i < m; ++i) {
      left[start + i] = static_cast<float>(mid[i] + side[i]);
      right[start + i] = static_cast<float>(mid[i] - side[i]);
    }
    start += m;
    windowCount_ += m;
    if (windowCount_ >= windowLength_) {
      windowCount_ = 0;
      updateWindow();
    }
  }
}

void WidthCorrectionStage::measureBands(const double* mid, const double* side, std::size_t m) noexcept {
  MeasuringLanes& q = measuring_;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BandState& band = bands_[b];
    q.s1[2 * b] = band.mid.s1;
    q.s2[2 * b] = band.mid.s2;
    q.sum[2 * b] = band.midSum;
    q.s1[2 * b + 1] = band.side.s1;
    q.s2[2 * b + 1] = band.side.s2;
    q.sum[2 * b + 1] = band.sideSum;
  }
  kernels_.run([&]<typename V> { measureLanes<V>(q, mid, side, m); });
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    band.mid.s1 = q.s1[2 * b];
    band.mid.s2 = q.s2[2 * b];
    band.midSum = q.sum[2 * b];
    band.side.s1 = q.s1[2 * b + 1];
    band.side.s2 = q.s2[2 * b + 1];
    band.sideSum = q.sum[2 * b + 1];
  }
}

// The bands' smoothings are independent recursions, so they run side by side sample by sample;
// a band that corrects nowhere in the chunk gets no row.
void WidthCorrectionStage::smoothCorrections(std::size_t m) noexcept {
  PeakRows& p = peaks_;
  std::array<double, kSmoothingLanes> v{}, pull{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    v[b] = smoothedDb_[b];
    pull[b] = (1.0 - smoothing_) * targetDb_[b];
  }
  kernels_.run([&]<typename V> { smoothLanes<V>(v, pull, smoothing_, p.smoothed.data(), m); });
  std::copy_n(v.begin(), kBandCount, smoothedDb_.begin());
  p.count = 0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const std::size_t row = p.count;
    double* values = p.amplitude.data() + row * kChunk;
    bool* active = p.active.data() + row * kChunk;
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
      values[i] = p.smoothed[i * kSmoothingLanes + b];
      active[i] = std::abs(values[i]) > 1e-6;
      any = any || active[i];
    }
    if (!any) continue;
    p.band[row] = b;
    ++p.count;
  }
}

void WidthCorrectionStage::designPeaks(std::size_t m) noexcept {
  PeakRows& p = peaks_;
  // Whole vectors of samples: the row's tail past the chunk gets a harmless amplitude of 1.
  const std::size_t count = (m + 3) / 4 * 4;
  for (std::size_t row = 0; row < p.count; ++row) {
    double* amplitude = p.amplitude.data() + row * kChunk;
    kernels_.run([&]<typename V> { exponentLanes<V>(amplitude, count); });
    vectormath::exp(std::span<double>(amplitude, m), std::span<double>(amplitude, m));
    std::fill(amplitude + m, amplitude + count, 1.0);
    const BandState& band = bands_[p.band[row]];
    double* b0 = p.b0.data() + row * kChunk;
    double* b1 = p.b1.data() + row * kChunk;
    double* b2 = p.b2.data() + row * kChunk;
    double* a2 = p.a2.data() + row * kChunk;
    kernels_.run([&]<typename V> { designLanes<V>(band.alpha, band.cosw, amplitude, b0, b1, b2, a2, count); });
  }
}

// The peaks stand in series, so each sample passes the correcting bands in order; sample by sample
// with the bands inside, each band's recursion can run ahead of the later bands'.
void WidthCorrectionStage::runPeaks(double* side, std::size_t m) noexcept {
  const PeakRows& p = peaks_;
  std::array<double, kBandCount> s1{}, s2{};
  for (std::size_t row = 0; row < p.count; ++row) {
    s1[row] = bands_[p.band[row]].peak.s1;
    s2[row] = bands_[p.band[row]].peak.s2;
  }
  for (std::size_t i = 0; i < m; ++i) {
    double x = side[i];
    for (std::size_t row = 0; row < p.count; ++row) {
      const std::size_t at = row * kChunk + i;
      if (!p.active[at]) continue;
      // Biquad::process with a1 = b1, as a peak has it.
      const double y = p.b0[at] * x + s1[row];
      s1[row] = p.b1[at] * x - p.b1[at] * y + s2[row];
      s2[row] = p.b2[at] * x - p.a2[at] * y;
      x = y;
    }
    side[i] = x;
  }
  for (std::size_t row = 0; row < p.count; ++row) {
    bands_[p.band[row]].peak.s1 = s1[row];
    bands_[p.band[row]].peak.s2 = s2[row];
  }
}

void WidthCorrectionStage::updateWindow() noexcept {
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double sum = bands_[b].midSum + bands_[b].sideSum;
    lastShare_[b] = sum > 0.0 ? bands_[b].sideSum / sum * 100.0 : 0.0;
  }
  const double full = fullMid_ + fullSide_;
  balance_ = full > 0.0 ? (fullMid_ - fullSide_) / full : 1.0;
  history_[historyWrite_] = full > 0.0 ? fullSide_ / full * 100.0 : 0.0;
  historyWrite_ = (historyWrite_ + 1) % kHistory;
  historyCount_ = std::min(historyCount_ + 1, kHistory);

  if (historyCount_ >= 3) {
    // The seconds in the order they happened: once the ring has wrapped, the oldest sits at the
    // write index, and storage order would put the newest second next to the oldest.
    const std::size_t n = historyCount_;
    const std::size_t oldest = n < kHistory ? 0 : historyWrite_;
    const auto at = [&](std::size_t i) { return history_[(oldest + i) % kHistory]; };
    double change = 0.0, mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) change += std::abs(at(i) - at(i - 1));
      mean += at(i);
    }
    mean /= static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) squares += (at(i) - mean) * (at(i) - mean);
    const double flux = change / static_cast<double>(n - 1);
    const double spread = std::sqrt(squares / static_cast<double>(n));
    double jagged = 0.0;
    for (std::size_t b = 0; b + 1 < kBandCount; ++b) jagged += std::abs(lastShare_[b + 1] - lastShare_[b]);
    jagged *= 0.125;
    instability_ = std::max({chartScore(spread, 1), chartScore(jagged, 2), chartScore(flux, 0)});
  }

  const auto corrections = controller_.update(lastShare_, settings_.targetSharePercent, balance_, 1.0);
  const double depth = std::clamp(settings_.depth, 0.0, 1.0);
  for (std::size_t b = 0; b < kBandCount; ++b) targetDb_[b] = corrections[b] * depth * instability_;
  for (BandState& band : bands_) band.midSum = band.sideSum = 0.0;
  fullMid_ = fullSide_ = 0.0;
}

}  // namespace corvane::dsp
