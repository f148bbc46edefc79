#include "dsp/master/WidthMatchStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::dsp {

namespace {

using Matrix = std::array<std::array<double, kBandCount>, kBandCount>;

// How much band j's peaking filter moves band i's measured side level. The profile-2 matrix was
// measured through the two-section measuring filters, the other through one section.
constexpr Matrix kCoupling{{
    {1, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
    {0.243, 1, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
    {0.057, 0.173, 1, 0.173, 0.033, 0.007, 0.003, 0, 0},
    {0.013, 0.033, 0.19, 1, 0.183, 0.033, 0.007, 0.003, 0},
    {0.003, 0.007, 0.037, 0.183, 1, 0.183, 0.033, 0.007, 0},
    {0, 0.003, 0.01, 0.033, 0.183, 1, 0.18, 0.033, 0.007},
    {0, 0, 0.003, 0.007, 0.033, 0.18, 1, 0.167, 0.023},
    {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 1, 0.12},
    {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 1},
}};
constexpr Matrix kCouplingProfile2{{
    {0.93, 0.134, 0.028, 0.006, 0.001, 0, 0, 0, 0},
    {0.25, 0.786, 0.26, 0.041, 0.009, 0.002, 0.001, 0, 0},
    {0.051, 0.16, 0.81, 0.271, 0.047, 0.011, 0.003, 0.001, 0},
    {0.016, 0.039, 0.251, 0.805, 0.219, 0.039, 0.009, 0.002, 0},
    {0.004, 0.01, 0.05, 0.269, 0.794, 0.194, 0.035, 0.008, 0.001},
    {0.001, 0.002, 0.011, 0.046, 0.265, 0.787, 0.196, 0.033, 0.006},
    {0, 0.001, 0.003, 0.01, 0.044, 0.251, 0.791, 0.191, 0.024},
    {0, 0, 0.001, 0.002, 0.009, 0.039, 0.224, 0.779, 0.148},
    {0, 0, 0, 0, 0.002, 0.008, 0.035, 0.211, 0.734},
}};

// Given targets are share-ratio scaled per band (2 to 8) so they land where the measuring filters,
// which overlap, would read them.
constexpr std::array<double, kBandCount> kTargetRatioAdjust{1.0,    1.0,    0.9234, 0.8119, 0.9335,
                                                            0.6302, 0.9404, 0.8115, 1.0048};

constexpr int kSolvePasses = 12;

double clampedSetting(double value, double lo, double hi) noexcept {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
}

double flush(double x, double floor) noexcept { return std::abs(x) < floor ? 0.0 : x; }

double correlation(double cross, double powerL, double powerR) noexcept {
  if (!(powerL + powerR > 1e-9)) return 1.0;
  return std::clamp(cross / std::sqrt(std::max(powerL * powerR, 1e-30)), -1.0, 1.0);
}

}  // namespace

void WidthMatchStage::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(1000.0, sampleRate) : 48000.0;
  windowLength_ = static_cast<std::size_t>(std::max(std::round(0.5 * rate_), 1024.0));
  c4_ = smoothingCoefficient(4.0, rate_);
  c04_ = smoothingCoefficient(0.4, rate_);
  guardFallStep_ = 1.0 / std::max(1.0, 0.1 * rate_);
  guardRiseStep_ = 1.0 / std::max(1.0, 4.0 * rate_);
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BiquadCoefficients c = bandPassForBand(b, rate_);
    bands_[b].first.setCoefficients(c);
    bands_[b].second.setCoefficients(c);
  }
  reset();
}

void WidthMatchStage::reset() noexcept {
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    band.first.reset();
    band.second.reset();
    band.windowMid = band.windowSide = band.totalMid = band.totalSide = 0.0;
    band.peak.c = bandPeakingForBand(b, 0.0, rate_);
    band.peak.reset();
    band.designedDb = 0.0;
  }
  targetDb_.fill(0.0);
  smoothDb_.fill(0.0);
  totalSamples_ = 0.0;
  windowCount_ = 0;
  eInL_ = eInR_ = xIn_ = eOutL_ = eOutR_ = xOut_ = 0.0;
  inCorrelation_ = outCorrelation_ = 1.0;
  guard_ = 1.0;
}

void WidthMatchStage::setSettings(const Settings& s) noexcept {
  settings_.enabled = s.enabled;
  settings_.amount = clampedSetting(s.amount, 0.0, 1.0);
  settings_.maxCutDb = clampedSetting(s.maxCutDb, 0.0, 24.0);
  settings_.maxBoostDb = clampedSetting(s.maxBoostDb, 0.0, 12.0);
  settings_.minCorrelation = clampedSetting(s.minCorrelation, -1.0, 1.0);
  settings_.boostOnly = s.boostOnly;
  settings_.useTargets = s.useTargets;
  settings_.profile = (s.profile == 1 || s.profile == 2) ? s.profile : 0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double share = clampedSetting(s.targetShare[b], 0.0, 0.95);
    settings_.targetShare[b] = share;
    if (b < 2) {
      givenTargets_[b] = share;
    } else {
      const double ratio = share / std::max(1.0 - share, 1e-6) * kTargetRatioAdjust[b];
      givenTargets_[b] = ratio / (ratio + 1.0);
    }
  }
}

void WidthMatchStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t i = 0;
  while (i < n) {
    // A chunk never crosses a window end, so the refresh lands on the same sample as it would
    // sample by sample.
    const std::size_t len = std::min({n - i, kChunk, windowLength_ - windowCount_});
    for (std::size_t k = 0; k < len; ++k) {
      const double l = finiteSample(left[i + k]);
      const double r = finiteSample(right[i + k]);
      chunkIn_[k] = Double2{l, r};
      chunkMidSide_[k] = Double2{(l + r) * 0.5, (l - r) * 0.5};
    }
    measure(len);
    windowCount_ += len;
    const bool windowDone = windowCount_ >= windowLength_;
    for (std::size_t k = 0; k + 1 < len; ++k) applySample(left[i + k], right[i + k], k);
    if (windowDone) {
      for (auto& band : bands_) {
        band.totalMid += band.windowMid;
        band.totalSide += band.windowSide;
        band.windowMid = band.windowSide = 0.0;
      }
      totalSamples_ += double(windowLength_);
      windowCount_ = 0;
      refreshCorrection();
    }
    applySample(left[i + len - 1], right[i + len - 1], len - 1);
    i += len;
  }
}

void WidthMatchStage::measure(std::size_t len) noexcept {
  // Three bands at a time over the chunk, mid and side side by side: the filter states stay in
  // registers and three independent recursions hide each other's latency.
  static_assert(kBandCount % 3 == 0);
  const bool twoSections = settings_.profile == 2;
  for (std::size_t b = 0; b < kBandCount; b += 3) {
    BandState& x = bands_[b];
    BandState& y = bands_[b + 1];
    BandState& z = bands_[b + 2];
    Double2 wx{x.windowMid, x.windowSide}, wy{y.windowMid, y.windowSide}, wz{z.windowMid, z.windowSide};
    if (twoSections) {
      for (std::size_t k = 0; k < len; ++k) {
        const Double2 in = chunkMidSide_[k];
        const Double2 ox = x.second.process(x.first.process(in));
        const Double2 oy = y.second.process(y.first.process(in));
        const Double2 oz = z.second.process(z.first.process(in));
        wx += ox * ox;
        wy += oy * oy;
        wz += oz * oz;
      }
    } else {
      for (std::size_t k = 0; k < len; ++k) {
        const Double2 in = chunkMidSide_[k];
        const Double2 ox = x.first.process(in);
        const Double2 oy = y.first.process(in);
        const Double2 oz = z.first.process(in);
        wx += ox * ox;
        wy += oy * oy;
        wz += oz * oz;
      }
    }
    x.windowMid = wx[0];
    x.windowSide = wx[1];
    y.windowMid = wy[0];
    y.windowSide = wy[1];
    z.windowMid = wz[0];
    z.windowSide = wz[1];
  }
}

// A disabled stage leaves the samples as they came; it only keeps its guard's picture current.
void WidthMatchStage::applySample(float& left, float& right, std::size_t k) noexcept {
  const double l = chunkIn_[k][0];
  const double r = chunkIn_[k][1];
  if (!settings_.enabled) {
    updateGuard(l, r, l, r);
    return;
  }
  const double mid = chunkMidSide_[k][0];
  double side = chunkMidSide_[k][1];
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    smoothTowards(smoothDb_[b], targetDb_[b], c4_);
    if (std::abs(smoothDb_[b] - band.designedDb) > 0.01) {
      band.peak.c = bandPeakingForBand(b, smoothDb_[b], rate_);
      band.designedDb = smoothDb_[b];
    }
    side = band.peak.processFlushed(side, 1e-20);
  }
  side *= guard_;
  const double outL = finiteOr(mid + side, 0.0);
  const double outR = finiteOr(mid - side, 0.0);
  updateGuard(l, r, outL, outR);
  left = clampOutput(outL, std::numeric_limits<float>::max());
  right = clampOutput(outR, std::numeric_limits<float>::max());
}

void WidthMatchStage::updateGuard(double inL, double inR, double outL, double outR) noexcept {
  const double c = c04_;
  eInL_ = flush(c * eInL_ + (1.0 - c) * inL * inL, 1e-20);
  eInR_ = flush(c * eInR_ + (1.0 - c) * inR * inR, 1e-20);
  xIn_ = flush(c * xIn_ + (1.0 - c) * inL * inR, 1e-20);
  eOutL_ = flush(c * eOutL_ + (1.0 - c) * outL * outL, 1e-20);
  eOutR_ = flush(c * eOutR_ + (1.0 - c) * outR * outR, 1e-20);
  xOut_ = flush(c * xOut_ + (1.0 - c) * outL * outR, 1e-20);
  inCorrelation_ = correlation(xIn_, eInL_, eInR_);
  outCorrelation_ = correlation(xOut_, eOutL_, eOutR_);

  // The floor never asks for more than the input already had: a wide input is not punished.
  const double floor = std::min(settings_.minCorrelation, inCorrelation_);
  if (outCorrelation_ < floor)
    guard_ = std::max(0.0, guard_ - std::min(floor - outCorrelation_, 2.0) * guardFallStep_);
  else if (outCorrelation_ > floor + 0.02)
    guard_ = std::min(1.0, guard_ + guardRiseStep_);
}

void WidthMatchStage::refreshCorrection() noexcept {
  const Settings& s = settings_;
  const std::array<double, kBandCount>& targets = s.useTargets ? givenTargets_
                                                               : (s.profile == 1   ? kQuoraveMaxCdSolverShare
                                                                  : s.profile == 2 ? kPreMixSolverShare
                                                                                   : kReferenceShare);

  const double g = std::max(totalSamples_, 1.0);
  std::array<double, kBandCount> level{};
  double loudest = 0.0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    level[b] = (bands_[b].totalMid + bands_[b].totalSide) / g;
    loudest = std::max(loudest, level[b]);
  }
  loudest = std::max(loudest, 1e-30);
  if (10.0 * std::log10(loudest) < -80.0) {
    targetDb_.fill(0.0);
    return;
  }

  std::array<bool, kBandCount> used{};
  std::array<double, kBandCount> wanted{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double both = bands_[b].totalMid + bands_[b].totalSide;
    const double share = both > 0.0 ? bands_[b].totalSide / both : 0.0;
    // A quiet band's share is mostly leakage from its neighbours, and a band with no side at all
    // cannot be widened by filtering the side: both are left alone.
    used[b] = 10.0 * std::log10(std::max(level[b] / loudest, 1e-30)) >= -45.0 && share >= 1e-5;
    if (!used[b]) continue;
    const double q = targets[b];
    const double ratio = (q / std::max(1.0 - q, 1e-9)) * ((1.0 - share) / std::max(share, 1e-12));
    wanted[b] = std::clamp(10.0 * std::log10(std::max(ratio, 1e-30)), -s.maxCutDb, s.maxBoostDb);
  }

  const Matrix& a = s.profile == 2 ? kCouplingProfile2 : kCoupling;
  std::array<double, kBandCount> x = wanted;
  for (int pass = 0; pass < kSolvePasses; ++pass) {
    for (std::size_t b = 0; b < kBandCount; ++b) {
      if (!used[b]) {
        x[b] = 0.0;
        continue;
      }
      double sum = wanted[b];
      for (std::size_t j = 0; j < kBandCount; ++j)
        if (j != b) sum -= a[b][j] * x[j];
      x[b] = sum / a[b][b];
    }
  }

  for (std::size_t b = 0; b < kBandCount; ++b) {
    double v = std::clamp(x[b], -s.maxCutDb, s.maxBoostDb);
    if (b < 2)
      v = std::min(v, 0.0);  // the low bands are only ever narrowed
    else if (s.boostOnly)
      v = std::max(v, 0.0);
    targetDb_[b] = s.amount * v;
  }
}

}  // namespace corvane::dsp
