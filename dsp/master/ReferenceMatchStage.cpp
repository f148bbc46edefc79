#include "dsp/master/ReferenceMatchStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::dsp {

namespace {

// K[i][j]: how much band j's peaking filter moves band i's measured level.
constexpr std::array<std::array<double, kBandCount>, kBandCount> kCoupling{{
    {0, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
    {0.243, 0, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
    {0.057, 0.173, 0, 0.173, 0.033, 0.007, 0.003, 0, 0},
    {0.013, 0.033, 0.19, 0, 0.183, 0.033, 0.007, 0.003, 0},
    {0.003, 0.007, 0.037, 0.183, 0, 0.183, 0.033, 0.007, 0},
    {0, 0.003, 0.01, 0.033, 0.183, 0, 0.18, 0.033, 0.007},
    {0, 0, 0.003, 0.007, 0.033, 0.18, 0, 0.167, 0.023},
    {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 0, 0.12},
    {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 0},
}};

constexpr std::size_t kReferenceBand = 4;  // 500-1000 Hz: the curve is relative to it
constexpr int kSolvePasses = 12;
constexpr double kMaxFrozenDb = 12.0;
constexpr double kMaxSubBoostDb = 2.0;  // more sub boost would eat the headroom of the whole master
constexpr double kFloatMax = std::numeric_limits<float>::max();

double clampedSetting(double value, double lo, double hi) noexcept {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : lo;
}

}  // namespace

void ReferenceMatchStage::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1000.0) : 48000.0;
  windowLength_ = static_cast<std::size_t>(std::max(1024.0, std::round(0.5 * rate_)));
  c4_ = smoothingCoefficient(4.0, rate_);
  for (std::size_t b = 0; b < kBandCount; ++b) bands_[b].analysis.c = bandPassForBand(b, rate_);
  reset();
}

void ReferenceMatchStage::clearMeasurement() noexcept {
  windowCount_ = 0;
  hasMeasurement_ = false;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    band.analysis.reset();
    band.windowEnergy = band.totalEnergy = band.totalCount = 0.0;
    band.levelDb = -120.0;
    band.targetDb = band.unclampedDb = band.currentDb = band.builtDb = 0.0;
    band.clamped = false;
    band.peakL.c = band.peakR.c = bandPeakingForBand(b, 0.0, rate_);
    band.peakL.reset();
    band.peakR.reset();
  }
}

void ReferenceMatchStage::reset() noexcept {
  clearMeasurement();
  frozen_ = false;
}

void ReferenceMatchStage::setSettings(const Settings& s) noexcept {
  settings_.enabled = s.enabled;
  settings_.amount = clampedSetting(s.amount, 0.0, 1.0);
  settings_.maxCutDb = clampedSetting(s.maxCutDb, 0.0, 12.0);
  settings_.maxBoostDb = clampedSetting(s.maxBoostDb, 0.0, 12.0);
  settings_.noSubCut = s.noSubCut;
  settings_.profile = s.profile == 1 ? 1 : 0;
}

void ReferenceMatchStage::restoreFrozenCorrectionForRender(const std::array<double, kBandCount>& gainsDb) noexcept {
  clearMeasurement();
  frozen_ = true;
  hasMeasurement_ = true;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    const double g = std::isfinite(gainsDb[b]) ? std::clamp(gainsDb[b], -kMaxFrozenDb, kMaxFrozenDb) : 0.0;
    band.targetDb = band.unclampedDb = band.currentDb = band.builtDb = g;
    band.peakL.c = band.peakR.c = bandPeakingForBand(b, g, rate_);
  }
}

void ReferenceMatchStage::measure(double x) noexcept {
  for (auto& band : bands_) {
    const double y = band.analysis.processFlushed(x, 1e-20);
    band.windowEnergy += y * y;
  }
  if (++windowCount_ < windowLength_) return;
  for (auto& band : bands_) {
    band.totalEnergy += band.windowEnergy;
    band.totalCount += double(windowLength_);
    band.windowEnergy = 0.0;
    const double root = std::sqrt(band.totalEnergy / band.totalCount);
    band.levelDb = root < 1e-12 ? -240.0 : 20.0 * std::log10(root);
  }
  hasMeasurement_ = true;
  windowCount_ = 0;
  refreshCorrection();
}

void ReferenceMatchStage::refreshCorrection() noexcept {
  const Settings& s = settings_;
  const double reference = bands_[kReferenceBand].levelDb;
  if (reference < -80.0) {
    for (auto& band : bands_) {
      band.targetDb = band.unclampedDb = 0.0;
      band.clamped = false;
    }
    return;
  }
  const auto& curve = s.profile == 1 ? kSpectralTargetDbB : kSpectralTargetDbA;
  std::array<double, kBandCount> raw{};
  std::array<bool, kBandCount> excluded{};
  for (std::size_t i = 0; i < kBandCount; ++i) {
    if (i == kReferenceBand) continue;
    const double difference = bands_[i].levelDb - reference;
    // A band this far under the reference holds too little to shape; lifting it would lift noise.
    excluded[i] = difference < -45.0;
    if (!excluded[i]) raw[i] = curve[i] - difference;
  }
  if (s.noSubCut && raw[0] < 0.0) raw[0] = 0.0;

  std::array<double, kBandCount> x = raw;
  for (int pass = 0; pass < kSolvePasses; ++pass) {
    for (std::size_t i = 0; i < kBandCount; ++i) {
      if (excluded[i]) continue;
      double v = raw[i];
      for (std::size_t j = 0; j < kBandCount; ++j) v -= kCoupling[i][j] * x[j];
      x[i] = v;
    }
  }

  for (std::size_t i = 0; i < kBandCount; ++i) {
    BandState& band = bands_[i];
    if (excluded[i]) {
      band.targetDb = band.unclampedDb = 0.0;
      band.clamped = false;
      continue;
    }
    double clamped;
    if (i == 0 && s.noSubCut && x[i] < 0.0)
      clamped = 0.0;
    else
      clamped = std::clamp(x[i], -s.maxCutDb, i == 0 ? std::min(kMaxSubBoostDb, s.maxBoostDb) : s.maxBoostDb);
    band.targetDb = clamped * s.amount;
    band.unclampedDb = x[i] * s.amount;
    band.clamped = s.amount > 0.0 && std::abs(x[i] - clamped) > 1e-9;
  }
}

void ReferenceMatchStage::glideAndRebuild() noexcept {
  for (std::size_t b = 0; b < kBandCount; ++b) {
    BandState& band = bands_[b];
    smoothTowards(band.currentDb, band.targetDb, c4_);
    if (std::abs(band.currentDb - band.builtDb) > 0.01) {
      band.peakL.c = band.peakR.c = bandPeakingForBand(b, band.currentDb, rate_);
      band.builtDb = band.currentDb;
    }
  }
}

void ReferenceMatchStage::process(std::span<float> samples) noexcept {
  // A frozen correction is what an export reported it applies: it runs whatever `enabled` says.
  const bool apply = settings_.enabled || frozen_;
  for (float& sample : samples) {
    double x = finiteSample(sample);
    if (!frozen_) measure(x);
    if (!apply) {
      sample = static_cast<float>(x);
      continue;
    }
    glideAndRebuild();
    for (auto& band : bands_) x = band.peakL.processFlushed(x, 1e-20);
    sample = clampOutput(x, kFloatMax);
  }
}

void ReferenceMatchStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  const bool apply = settings_.enabled || frozen_;
  for (std::size_t i = 0; i < n; ++i) {
    double l = finiteSample(left[i]);
    double r = finiteSample(right[i]);
    if (!frozen_) measure((l + r) * 0.5);
    if (!apply) {
      left[i] = static_cast<float>(l);
      right[i] = static_cast<float>(r);
      continue;
    }
    glideAndRebuild();
    for (auto& band : bands_) {
      l = band.peakL.processFlushed(l, 1e-20);
      r = band.peakR.processFlushed(r, 1e-20);
    }
    left[i] = clampOutput(l, kFloatMax);
    right[i] = clampOutput(r, kFloatMax);
  }
}

std::array<double, kBandCount> ReferenceMatchStage::targetCorrectionDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].targetDb;
  return out;
}

std::array<double, kBandCount> ReferenceMatchStage::unclampedCorrectionDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].unclampedDb;
  return out;
}

std::array<bool, kBandCount> ReferenceMatchStage::clampedBands() const noexcept {
  std::array<bool, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].clamped;
  return out;
}

std::array<double, kBandCount> ReferenceMatchStage::bandLevelsDb() const noexcept {
  std::array<double, kBandCount> out{};
  for (std::size_t b = 0; b < kBandCount; ++b) out[b] = bands_[b].levelDb;
  return out;
}

}  // namespace corvane::dsp
