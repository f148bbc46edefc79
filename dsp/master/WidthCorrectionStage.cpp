#include "dsp/master/WidthCorrectionStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/ReferenceChart.h"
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

// The block runs in chunks that end where a measuring window does, band by band: each band's
// measuring filters over the chunk, then each band's smoothed correction, its amplitudes in one
// batch of powers, and its side peak (redesigned per sample) over the chunk in turn.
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
    for (BandState& band : bands_) {
      for (std::size_t i = 0; i < m; ++i) {
        const double bm = band.mid.process(mid[i]);
        const double bs = band.side.process(side[i]);
        band.midSum += bm * bm;
        band.sideSum += bs * bs;
      }
    }
    for (std::size_t b = 0; b < kBandCount; ++b) {
      double& v = smoothedDb_[b];
      std::array<bool, kChunk> active{};
      bool any = false;
      for (std::size_t i = 0; i < m; ++i) {
        v = smoothing_ * v + (1.0 - smoothing_) * targetDb_[b];
        active[i] = std::abs(v) > 1e-6;
        any = any || active[i];
        amplitude_[i] = v / 40.0;
      }
      if (!any) continue;
      vectormath::pow(10.0, std::span<double>(amplitude_.data(), m), std::span<double>(amplitude_.data(), m));
      BandState& band = bands_[b];
      for (std::size_t i = 0; i < m; ++i) {
        if (!active[i]) continue;
        designPeakForAmplitude(band, amplitude_[i]);
        side[i] = band.peak.process(side[i]);
      }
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
