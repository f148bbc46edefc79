#include "dsp/master/SpatialImager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr std::array<double, 4> kTapMs{8.7, 13.1, 18.9, 24.3};
constexpr std::array<double, 4> kTapGain{0.42, 0.34, 0.27, 0.21};
constexpr double kSignalFloor = 3.162277660168379e-6;        // -55 dB of power
constexpr double kTransientOffset = 1.5848931924611136;      // +2 dB of power
constexpr double kTransientScale = 1.0 / 8.415106807538887;  // 1 over the span from +2 dB to +10 dB
constexpr int kMaxLag = 16;                                  // decimated steps each way
constexpr std::size_t kCorrelationLength = 224;              // 256 minus the lag span
constexpr double kGuardShare = 0.95 / 1.05;

// c(T) = 1 - exp(-1/(T·rate)), for y += (x - y)·c.
double follow(double seconds, double rate) noexcept { return 1.0 - std::exp(-1.0 / (seconds * rate)); }
double onePole(double hz, double rate) noexcept { return 1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate); }

float settingValue(double value, double lo, double hi, double fallback) noexcept {
  return static_cast<float>(sanitise(value, lo, hi, fallback));
}

double panGainFor(double panDepthDb) noexcept { return std::pow(10.0, (3.0 - panDepthDb) / 20.0); }

}  // namespace

void SpatialImager::prepare(double sampleRate, int /*blockSize*/) noexcept {
  rate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  configure();
  prepared_ = true;
  reset();
}

void SpatialImager::configure() noexcept {
  for (std::size_t k = 0; k < tapDelay_.size(); ++k)
    tapDelay_[k] = static_cast<std::size_t>(std::clamp(std::round(kTapMs[k] * 0.001 * rate_), 1.0, 4095.0));
  side180_.coeff = onePole(180.0, rate_);
  mid1200_.coeff = onePole(1200.0, rate_);
  mid2600_.coeff = onePole(2600.0, rate_);
  mid3400_.coeff = onePole(3400.0, rate_);
  reflect4200_.coeff = onePole(4200.0, rate_);
  cPower_ = follow(0.25, rate_);
  cSignal_ = follow(0.05, rate_);
  cDepth_ = follow(0.35, rate_);
  cWidthFall_ = follow(0.225, rate_);
  cWidthRise_ = follow(0.85, rate_);
  cFast_ = follow(0.0025, rate_);
  cSlow_ = follow(0.08, rate_);
  cGuardPower_ = follow(0.025, rate_);
  cGuardFall_ = follow(0.006, rate_);
  cGuardRise_ = follow(0.6, rate_);
  cDelay_ = follow(0.2, rate_);
  cPolarity_ = follow(0.08, rate_);
  cPan_ = follow(0.05, rate_);
  mixStep_ = 1.0 / std::max(1.0, std::round(0.005 * rate_));
  maxDelaySamples_ = std::min(0.00035 * rate_, 510.0);
  // rate/75 (13.3 ms) rounded to the nearest sample, so the cadence is the same at every rate.
  analysisInterval_ = static_cast<std::size_t>(std::max(1.0, std::round(rate_ / 75.0)));
}

void SpatialImager::reset() noexcept {
  reflectionRing_.fill(0.0);
  reflectionWrite_ = 0;
  delayRingL_.fill(0.0);
  delayRingR_.fill(0.0);
  delayWrite_ = 0;
  decimatedL_.fill(0.0);
  decimatedR_.fill(0.0);
  decimatedWrite_ = 0;
  decimationCounter_ = 0;
  signalTime_ = 0.0;
  analysisCountdown_ = analysisInterval_;
  for (OnePole* p : {&side180_, &mid1200_, &mid2600_, &mid3400_, &reflect4200_}) p->state = 0.0;
  delayTargetL_ = delayTargetR_ = delayL_ = delayR_ = 0.0;
  polarityTarget_ = polarity_ = 1.0;
  lagCandidate_ = lagStreak_ = antiStreak_ = 0;
  signalPower_ = fastMid_ = slowMid_ = 0.0;
  midPower_ = sidePower_ = leftPower_ = rightPower_ = crossPower_ = 0.0;
  highSidePower_ = lowMidPower_ = highMidPower_ = 0.0;
  guardMidPower_ = guardSidePower_ = 0.0;
  widthTarget_ = widthSmooth_ = width_.load();
  depthTarget_ = depthSmooth_ = depth_.load();
  presenceTarget_ = presenceSmooth_ = 0.0;
  sideGuard_ = 1.0;
  panGain_ = panGainFor(panDepthDb_.load());
  mix_ = 0.0;
  active_ = false;
  widthMeterPct_.store(100.0f);
  depthMeterPct_.store(0.0f);
}

void SpatialImager::setSettings(const SpatialImagerSettings& s) noexcept {
  enable_.store(s.enable ? 1.0f : 0.0f);
  width_.store(settingValue(s.widthPct, 0.0, 200.0, 100.0) / 100.0f);
  depth_.store(settingValue(s.depthPct, 0.0, 100.0, 0.0) / 100.0f);
  auto_.store(settingValue(s.autoPct, 0.0, 100.0, 0.0) / 100.0f);
  detect_.store(s.detect ? 1.0f : 0.0f);
  panDepthDb_.store(settingValue(s.panDepthDb, 0.0, 12.0, 4.5));
}

double SpatialImager::readDelayed(const std::array<double, kDelayRing>& ring, double delay) const noexcept {
  if (delay == 0.0) return ring[delayWrite_];  // the usual case: no offset to align
  const double whole = std::floor(delay);
  const double frac = delay - whole;
  const std::size_t d = static_cast<std::size_t>(whole);
  const double a = ring[(delayWrite_ + kDelayRing - d) % kDelayRing];
  const double b = ring[(delayWrite_ + kDelayRing - d - 1) % kDelayRing];
  return a + (b - a) * frac;
}

void SpatialImager::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_) return;
  const std::size_t n = std::min(left.size(), right.size());
  const bool enabled = enable_.load() >= 0.5f;
  if (!enabled && mix_ <= 0.0) {
    if (active_) reset();
    widthMeterPct_.store(100.0f);
    depthMeterPct_.store(0.0f);
    return;
  }
  active_ = true;
  const double width = width_.load();
  const double objectivity = detect_.load() >= 0.5f ? 1.0 : double(auto_.load());
  const double panTarget = panGainFor(panDepthDb_.load());
  const double sideShareTarget = std::clamp((width - 1.0) * 0.06 + 0.12, 0.06, 0.18);
  const bool detect = detect_.load() >= 0.5f;

  for (std::size_t i = 0; i < n; ++i) {
    const double inL = finiteSample(left[i]);
    const double inR = finiteSample(right[i]);
    const double l = std::clamp(inL, -8.0, 8.0);
    const double r = std::clamp(inR, -8.0, 8.0);

    signalPower_ += ((l * l + r * r) * 0.5 - signalPower_) * cSignal_;
    signalTime_ = signalPower_ >= kSignalFloor ? std::min(1.0, signalTime_ + 1.0 / rate_) : 0.0;

    if (decimationCounter_ == 0) {
      decimatedL_[decimatedWrite_] = l;
      decimatedR_[decimatedWrite_] = r;
      decimatedWrite_ = (decimatedWrite_ + 1) % kDecimatedRing;
    }
    decimationCounter_ = (decimationCounter_ + 1) & 3;

    delayL_ = std::clamp(delayL_ + (delayTargetL_ - delayL_) * cDelay_, 0.0, maxDelaySamples_);
    delayR_ = std::clamp(delayR_ + (delayTargetR_ - delayR_) * cDelay_, 0.0, maxDelaySamples_);
    delayRingL_[delayWrite_] = l;
    delayRingR_[delayWrite_] = r;
    const double d = readDelayed(delayRingL_, delayL_);
    polarity_ += (polarityTarget_ - polarity_) * cPolarity_;
    const double g = readDelayed(delayRingR_, delayR_) * polarity_;
    delayWrite_ = (delayWrite_ + 1) % kDelayRing;

    const double h = (d + g) * 0.5;
    const double z = (d - g) * 0.5;
    fastMid_ += (h * h - fastMid_) * cFast_;
    slowMid_ += (h * h - slowMid_) * cSlow_;
    // Both powers get a tiny floor so silence reads as "no transient" rather than 0/0.
    const double transient =
        std::clamp(((fastMid_ + 1e-12) / (slowMid_ + 1e-12) - kTransientOffset) * kTransientScale, 0.0, 1.0);

    const double sideLow = side180_.process(z);
    const double sideHigh = z - sideLow;
    const double midLow = mid1200_.process(h);
    midPower_ += (h * h - midPower_) * cPower_;
    sidePower_ += (z * z - sidePower_) * cPower_;
    leftPower_ += (d * d - leftPower_) * cPower_;
    rightPower_ += (g * g - rightPower_) * cPower_;
    crossPower_ += (d * g - crossPower_) * cPower_;
    highSidePower_ += (sideHigh * sideHigh - highSidePower_) * cPower_;
    lowMidPower_ += (midLow * midLow - lowMidPower_) * cPower_;
    highMidPower_ += ((h - midLow) * (h - midLow) - highMidPower_) * cPower_;

    if (--analysisCountdown_ == 0) {
      analysisCountdown_ = analysisInterval_;
      if (!detect) {
        delayTargetL_ = delayTargetR_ = 0.0;
        polarityTarget_ = 1.0;
        lagStreak_ = antiStreak_ = 0;
      }
      analyse(detect, objectivity, sideShareTarget);
    }

    widthSmooth_ += (widthTarget_ - widthSmooth_) * (widthTarget_ < widthSmooth_ ? cWidthFall_ : cWidthRise_);
    depthSmooth_ += (depthTarget_ - depthSmooth_) * cDepth_;
    presenceSmooth_ += (presenceTarget_ - presenceSmooth_) * cDepth_;

    const double effectiveWidth = 1.0 + (widthSmooth_ - 1.0) * (1.0 - 0.78 * transient);
    const double side = sideLow + sideHigh * effectiveWidth;

    const double midBelow2600 = mid2600_.process(h);
    const double m1 = midBelow2600 + (h - midBelow2600) * (1.0 + presenceSmooth_);
    reflectionRing_[reflectionWrite_] = m1 * (1.0 - 0.85 * transient);
    double reflections = 0.0;
    for (std::size_t k = 0; k < tapDelay_.size(); ++k)
      reflections +=
          kTapGain[k] * reflectionRing_[(reflectionWrite_ + kReflectionRing - tapDelay_[k]) % kReflectionRing];
    reflectionWrite_ = (reflectionWrite_ + 1) % kReflectionRing;
    reflections = reflect4200_.process(reflections);

    const double newSide = side + 0.1 * depthSmooth_ * effectiveWidth * reflections;
    panGain_ += (panTarget - panGain_) * cPan_;
    const double midBelow3400 = mid3400_.process(m1);
    const double darkened = midBelow3400 + (m1 - midBelow3400) * (1.0 - 0.35 * depthSmooth_);
    const double newMid = (0.22 * depthSmooth_ * reflections + (1.0 - 0.12 * depthSmooth_) * darkened) * panGain_;

    guardMidPower_ += (newMid * newMid - guardMidPower_) * cGuardPower_;
    guardSidePower_ += (newSide * newSide - guardSidePower_) * cGuardPower_;
    double guardTarget = 1.0;
    const bool shaping = effectiveWidth > 1.0001 || depthSmooth_ > 1e-5 || panGain_ < 0.9999;
    if (shaping && guardSidePower_ > kGuardShare * guardMidPower_ && guardSidePower_ > 1e-12)
      guardTarget = std::clamp(std::sqrt(kGuardShare * guardMidPower_ / guardSidePower_), 0.1, 1.0);
    sideGuard_ += (guardTarget - sideGuard_) * (guardTarget < sideGuard_ ? cGuardFall_ : cGuardRise_);

    mix_ = enabled ? std::min(1.0, mix_ + mixStep_) : std::max(0.0, mix_ - mixStep_);
    left[i] = clampOutput(inL + mix_ * (newMid + sideGuard_ * newSide - inL), 16.0);
    right[i] = clampOutput(inR + mix_ * (newMid - sideGuard_ * newSide - inR), 16.0);
  }
  if (!enabled && mix_ <= 0.0) reset();
}

void SpatialImager::analyse(bool detect, double objectivity, double sideShareTarget) noexcept {
  const double balanceDb = 10.0 * std::log10(std::max(leftPower_ + 1e-12, rightPower_ + 1e-12) /
                                             std::min(leftPower_ + 1e-12, rightPower_ + 1e-12));

  if (detect) {
    // Unrolled oldest first. The left window is the middle 224 samples; the right one slides by up to
    // 16 decimated steps either way. All 33 lags are summed side by side, each still in order of k,
    // so the sums do not wait on each other.
    std::array<double, kDecimatedRing> ringL{}, ringR{};
    for (std::size_t k = 0; k < kDecimatedRing; ++k) {
      ringL[k] = decimatedL_[(decimatedWrite_ + k) % kDecimatedRing];
      ringR[k] = decimatedR_[(decimatedWrite_ + k) % kDecimatedRing];
    }
    double energyL = 0.0, energyR = 0.0;
    std::array<double, 2 * kMaxLag + 1> sums{};
    for (std::size_t k = kMaxLag; k < kMaxLag + kCorrelationLength; ++k) {
      energyL += ringL[k] * ringL[k];
      energyR += ringR[k] * ringR[k];
      const double l = ringL[k];
      const double* r = &ringR[k - kMaxLag];
      for (std::size_t j = 0; j < sums.size(); ++j) sums[j] += l * r[j];
    }
    const double norm = std::sqrt(energyL * energyR) + 1e-12;
    double best = 0.0, zeroLag = 0.0;
    int bestLag = 0;
    for (int j = -kMaxLag; j <= kMaxLag; ++j) {
      const double c = sums[static_cast<std::size_t>(j + kMaxLag)] / norm;
      if (j == 0) zeroLag = c;
      if (std::abs(c) > std::abs(best)) {
        best = c;
        bestLag = j;
      }
    }

    if (best > 0.85 && balanceDb <= 4.5) {
      antiStreak_ = 0;
      polarityTarget_ = 1.0;
      if (bestLag == lagCandidate_) {
        ++lagStreak_;
      } else {
        lagStreak_ = 1;
        lagCandidate_ = bestLag;
      }
      delayTargetL_ = delayTargetR_ = 0.0;
      if (lagStreak_ > 11 && best - zeroLag >= 0.08) {
        const double delay = std::clamp(4.0 * bestLag, -maxDelaySamples_, maxDelaySamples_);
        if (delay > 0.0)
          delayTargetL_ = delay;  // right lags: hold the left back to meet it
        else
          delayTargetR_ = -delay;
      }
    } else {
      lagStreak_ = 0;
      delayTargetL_ *= 0.985;
      delayTargetR_ *= 0.985;
      if (best < -0.85 && balanceDb <= 4.5) {
        if (++antiStreak_ >= 15) polarityTarget_ = -1.0;
      } else {
        antiStreak_ = 0;
        if (best > 0.0) polarityTarget_ = 1.0;
      }
    }
  }

  if (signalTime_ >= 0.15 && midPower_ + highSidePower_ > kSignalFloor) {
    const double width = width_.load();
    const double depth = depth_.load();
    const double rho = std::clamp(crossPower_ / (std::sqrt(leftPower_) * std::sqrt(rightPower_) + 1e-12), -1.0, 1.0);
    const double h = std::clamp(highSidePower_ / (midPower_ + highSidePower_), 0.0, 1.0);
    const double v = sideShareTarget;
    const double fit = h >= 0.01 ? std::clamp(std::sqrt((1.0 - h) * v / (h * (1.0 - v))), 0.55, 1.35) : 1.0;
    const double balance = balanceDb <= 4.5 ? 1.0 : balanceDb >= 6.0 ? 0.25 : 1.0 - 0.75 * (balanceDb - 4.5) / 1.5;
    const double correlationLimit = rho < -0.2 ? 0.65 : 0.65 + 0.7 * std::min((rho + 0.2) / 0.8, 1.0);
    const double wanted =
        std::clamp(balance * objectivity * (std::min(correlationLimit, fit) - width) + width, 0.0, 2.0);
    if (std::abs(wanted - widthTarget_) > 0.015) widthTarget_ = wanted;
    const double e =
        std::clamp((std::log10(std::max(highMidPower_ / std::max(lowMidPower_, 1e-30), 1e-6)) + 0.55) * -0.35 -
                       0.3 * (1.0 - std::min(std::abs(rho), 1.0)),
                   -0.35, 0.35);
    depthTarget_ = std::min((e * objectivity + 1.0) * depth, 1.0);
    presenceTarget_ = std::clamp((0.3 - 0.25 * depthTarget_) * objectivity * depth, 0.0, 0.2);
    widthMeterPct_.store(static_cast<float>(100.0 * widthTarget_));
    depthMeterPct_.store(static_cast<float>(100.0 * depthTarget_));
  }
}

}  // namespace corvane::dsp
