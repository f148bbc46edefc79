#include "dsp/master/SelectiveWidener.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane::dsp {

namespace {

constexpr double kAllpassGain = 0.62;
// Finite results are written as they are, only kept inside the float range.
constexpr double kFloatMax = std::numeric_limits<float>::max();
// Mutually prime-ish delays (ms) so the chain smears phase evenly instead of combing.
constexpr std::array<double, SelectiveWidener::kAllpassStages> kAllpassDelayMs{1.91, 2.87,  4.15,  5.80,  7.42,
                                                                               8.54, 10.51, 11.84, 14.83, 17.60};

double clampedSetting(double value, double lo, double hi) noexcept {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
}

// Written as a branch that is almost never taken: cheaper than a select in every allpass stage.
double flushTiny(double x) noexcept {
  if (std::abs(x) < 1e-30) [[unlikely]]
    return 0.0;
  return x;
}

}  // namespace

void SelectiveWidener::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(1000.0, sampleRate) : 48000.0;
  windowLength_ = static_cast<std::size_t>(std::max(std::round(0.5 * rate_), 1024.0));
  c4_ = smoothingCoefficient(4.0, rate_);
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BiquadCoefficients c = bandPassForBand(b, rate_);
    bands_[b].midSide1.setCoefficients(c);
    bands_[b].midSide2.setCoefficients(c);
    decFirst_[b / 2].setLaneCoefficients(static_cast<int>(b % 2), c);
    decSecond_[b / 2].setLaneCoefficients(static_cast<int>(b % 2), c);
  }
  for (std::size_t k = 0; k < kAllpassStages; ++k) {
    const double samples = std::round(kAllpassDelayMs[k] * 0.001 * rate_);
    allpass_[k].delay = static_cast<std::size_t>(std::clamp(samples, 1.0, double(kRingSize - 1)));
  }
  const double w = 2.0 * std::numbers::pi * 120.0 / rate_;
  lowPassCoeff_ = std::min(1.0, w / (1.0 + w));
  reset();
}

void SelectiveWidener::reset() noexcept {
  for (auto& band : bands_) {
    band.midSide1.reset();
    band.midSide2.reset();
    band.windowMid = band.windowSide = band.windowDec = 0.0;
    band.totalMid = band.totalSide = band.totalDec = 0.0;
  }
  for (auto& section : decFirst_) section.reset();
  for (auto& section : decSecond_) section.reset();
  for (auto& stage : allpass_) {
    stage.ring.fill(0.0);
    stage.write = 0;
  }
  targetGain_.fill(0.0);
  smoothGain_.fill(0.0);
  lowPassState_ = 0.0;
  windowCount_ = 0;
  totalSamples_ = 0.0;
  targetMidGain_ = 1.0;
  smoothMidGain_ = 1.0;
}

void SelectiveWidener::setSettings(const Settings& s) noexcept {
  settings_.enabled = s.enabled;
  settings_.amount = clampedSetting(s.amount, 0.0, 1.0);
  settings_.maxShare = clampedSetting(s.maxShare, 0.0, 0.49);
  settings_.skipRatio = clampedSetting(s.skipRatio, 0.0, 1.0);
  for (std::size_t b = 0; b < kBandCount; ++b) settings_.targetShare[b] = clampedSetting(s.targetShare[b], 0.0, 0.95);
  settings_.useTargets = s.useTargets;
  settings_.compensation = clampedSetting(s.compensation, 0.0, 1.0);
  settings_.maxCompensationDb = clampedSetting(s.maxCompensationDb, 0.0, 6.0);
}

void SelectiveWidener::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  std::size_t i = 0;
  while (i < n) {
    // A chunk never crosses a window end, so the refresh lands on the same sample as it would
    // sample by sample.
    const std::size_t len = std::min({n - i, kChunk, windowLength_ - windowCount_});
    for (std::size_t k = 0; k < len; ++k) {
      const double l = finiteSample(left[i + k]);
      const double r = finiteSample(right[i + k]);
      const double mid = (l + r) * 0.5;
      chunkMid_[k] = mid;
      chunkSide_[k] = (l - r) * 0.5;
      lowPassState_ = flushTiny(lowPassState_ + (mid - lowPassState_) * lowPassCoeff_);
      chunkDec_[k] = mid - lowPassState_;  // the mid above about 120 Hz: decorrelating the bass would smear it
    }
    static_assert((kRingSize & (kRingSize - 1)) == 0, "ring indices wrap by masking");
    // Stage by stage over the chunk: a stage at one sample needs only the previous stage at that
    // sample and its own ring, so the samples of a stage do not wait on each other.
    for (auto& stage : allpass_) {
      std::size_t write = stage.write;
      const std::size_t delay = stage.delay;
      for (std::size_t k = 0; k < len; ++k) {
        const double d = stage.ring[(write + kRingSize - delay) & (kRingSize - 1)];
        const double u = flushTiny(chunkDec_[k] + kAllpassGain * d);
        stage.ring[write] = u;
        write = (write + 1) & (kRingSize - 1);
        chunkDec_[k] = flushTiny(d - kAllpassGain * u);
      }
      stage.write = write;
    }
    static_assert(kBandCount % 3 == 0);
    for (std::size_t b = 0; b < kBandCount; b += 3) measureBands(b, len);
    measureDecorrelated(len);

    windowCount_ += len;
    const bool windowDone = windowCount_ >= windowLength_;
    if (settings_.enabled) {
      for (std::size_t k = 0; k + 1 < len; ++k) applySample(left[i + k], right[i + k], k);
    }
    if (windowDone) {
      for (auto& band : bands_) {
        band.totalMid += band.windowMid;
        band.totalSide += band.windowSide;
        band.totalDec += band.windowDec;
        band.windowMid = band.windowSide = band.windowDec = 0.0;
      }
      totalSamples_ += double(windowLength_);
      windowCount_ = 0;
      refreshInjection();
    }
    if (settings_.enabled) applySample(left[i + len - 1], right[i + len - 1], len - 1);
    i += len;
  }
}

void SelectiveWidener::measureBands(std::size_t first, std::size_t len) noexcept {
  // Three bands at a time over the chunk, mid and side side by side: the filter states stay in
  // registers and the independent recursions hide each other's latency.
  BandState* band[3] = {&bands_[first], &bands_[first + 1], &bands_[first + 2]};
  Double2 window[3];
  for (int j = 0; j < 3; ++j) window[j] = Double2{band[j]->windowMid, band[j]->windowSide};
  for (std::size_t k = 0; k < len; ++k) {
    const Double2 in{chunkMid_[k], chunkSide_[k]};
    for (int j = 0; j < 3; ++j) {
      const Double2 ms = band[j]->midSide2.process(band[j]->midSide1.process(in));
      window[j] += ms * ms;
    }
  }
  for (int j = 0; j < 3; ++j) {
    band[j]->windowMid = window[j][0];
    band[j]->windowSide = window[j][1];
  }
}

void SelectiveWidener::measureDecorrelated(std::size_t len) noexcept {
  std::array<Double2, kDecPairs> window{};
  for (std::size_t p = 0; p < kDecPairs; ++p)
    window[p] = Double2{bands_[2 * p].windowDec, 2 * p + 1 < kBandCount ? bands_[2 * p + 1].windowDec : 0.0};
  for (std::size_t k = 0; k < len; ++k) {
    const Double2 in{chunkDec_[k], chunkDec_[k]};
    for (std::size_t p = 0; p < kDecPairs; ++p) {
      const Double2 y = decSecond_[p].process(decFirst_[p].process(in));
      chunkBandDec_[2 * p][k] = y[0];
      chunkBandDec_[2 * p + 1][k] = y[1];
      window[p] += y * y;
    }
  }
  for (std::size_t p = 0; p < kDecPairs; ++p) {
    bands_[2 * p].windowDec = window[p][0];
    if (2 * p + 1 < kBandCount) bands_[2 * p + 1].windowDec = window[p][1];
  }
}

void SelectiveWidener::applySample(float& left, float& right, std::size_t k) noexcept {
  smoothTowards(smoothMidGain_, targetMidGain_, c4_);
  double side = chunkSide_[k];
  for (std::size_t b = 0; b < kBandCount; ++b) {
    smoothTowards(smoothGain_[b], targetGain_[b], c4_);
    if (smoothGain_[b] > 0.0) side += smoothGain_[b] * chunkBandDec_[b][k];
  }
  const double mid = chunkMid_[k] * smoothMidGain_;
  left = clampOutput(mid + side, kFloatMax);
  right = clampOutput(mid - side, kFloatMax);
}

void SelectiveWidener::refreshInjection() noexcept {
  const double g = std::max(totalSamples_, 1.0);
  std::array<double, kBandCount> level{};
  double loudest = 0.0;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    level[b] = (bands_[b].totalMid + bands_[b].totalSide) / g;
    loudest = std::max(loudest, level[b]);
  }
  loudest = std::max(loudest, 1e-30);
  if (10.0 * std::log10(loudest) < -80.0) {
    targetGain_.fill(0.0);
    return;
  }

  const Settings& s = settings_;
  double injected = 0.0;
  double injectedMid = 0.0;
  targetGain_[0] = targetGain_[1] = 0.0;  // decorrelated bass would blur the low end
  for (std::size_t b = 2; b < kBandCount; ++b) {
    targetGain_[b] = 0.0;
    const BandState& band = bands_[b];
    const double both = band.totalMid + band.totalSide;
    const double share = both > 0.0 ? band.totalSide / both : 0.0;
    if (10.0 * std::log10(std::max(level[b] / loudest, 1e-30)) < -45.0) continue;  // too quiet to widen
    const double target = s.useTargets ? std::clamp(s.targetShare[b], 0.0, 0.95) : kTargetShare[b];
    const double u = std::min(s.maxShare, target);
    if (share >= s.skipRatio * u) continue;
    const double rho = band.totalDec / std::max(band.totalMid, 1e-30);
    if (rho < 1e-12) continue;
    const double k = kInjectionCompensation[b];
    const double need = std::max(0.0, u / std::max(1.0 - u, 1e-6) - band.totalSide / std::max(band.totalMid, 1e-30));
    const double cap = s.maxShare / std::max(1.0 - s.maxShare, 1e-6);
    targetGain_[b] = std::min(std::sqrt(k * cap / rho), std::sqrt(k * need / rho)) * s.amount;
    injected += targetGain_[b] * targetGain_[b] * band.totalDec;
    injectedMid += band.totalMid;
  }
  const double ceiling = dbToGain(std::max(0.0, s.maxCompensationDb));
  targetMidGain_ =
      std::clamp(std::sqrt(injected / std::max(injectedMid, 1e-30) * 0.92 * std::clamp(s.compensation, 0.0, 1.0) + 1.0),
                 1.0, ceiling);
  const double midFactor = std::pow(targetMidGain_, 0.35);
  for (auto& gain : targetGain_) gain *= midFactor;
}

}  // namespace corvane::dsp
