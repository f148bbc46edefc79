#include "dsp/master/SpatialImager.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"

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
  resetToDefaults(state_);
  state_.analysisCountdown = analysisInterval_;
  state_.widthTarget = state_.widthSmooth = width_.load();
  state_.depthTarget = state_.depthSmooth = depth_.load();
  state_.panGain = panGainFor(panDepthDb_.load());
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
  if (delay == 0.0) return ring[state_.delayWrite];  // the usual case: no offset to align
  const double whole = std::floor(delay);
  const double frac = delay - whole;
  const std::size_t d = static_cast<std::size_t>(whole);
  const double a = ring[(state_.delayWrite + kDelayRing - d) % kDelayRing];
  const double b = ring[(state_.delayWrite + kDelayRing - d - 1) % kDelayRing];
  return a + (b - a) * frac;
}

void SpatialImager::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_) return;
  const std::size_t n = std::min(left.size(), right.size());
  const bool enabled = enable_.load() >= 0.5f;
  if (!enabled && state_.mix <= 0.0) {
    if (state_.active) reset();
    widthMeterPct_.store(100.0f);
    depthMeterPct_.store(0.0f);
    return;
  }
  state_.active = true;
  const double width = width_.load();
  BlockSettings b{};
  b.enabled = enabled;
  b.detect = detect_.load() >= 0.5f;
  b.objectivity = b.detect ? 1.0 : double(auto_.load());
  b.panTarget = panGainFor(panDepthDb_.load());
  b.sideShareTarget = std::clamp((width - 1.0) * 0.06 + 0.12, 0.06, 0.18);

  // Segment by segment: the alignment, powers and filters that only read the input run ahead over
  // the segment, the transient weights come in one batch, then the width, depth and guard. An
  // analysis falls after the first part of its sample and before the rest, as sample by sample.
  for (std::size_t i = 0; i < n;) {
    const std::size_t len = std::min({n - i, kSegment, state_.analysisCountdown});
    front(left.data() + i, right.data() + i, len);
    transients(len);
    state_.analysisCountdown -= len;
    if (state_.analysisCountdown == 0) {
      back(left.data() + i, right.data() + i, 0, len - 1, b);
      analyseAt(b);
      back(left.data() + i, right.data() + i, len - 1, len, b);
    } else {
      back(left.data() + i, right.data() + i, 0, len, b);
    }
    i += len;
  }
  if (!enabled && state_.mix <= 0.0) reset();
}

void SpatialImager::analyseAt(const BlockSettings& b) noexcept {
  state_.analysisCountdown = analysisInterval_;
  if (!b.detect) {
    state_.delayTargetL = state_.delayTargetR = 0.0;
    state_.polarityTarget = 1.0;
    state_.lagStreak = state_.antiStreak = 0;
  }
  analyse(b.detect, b.objectivity, b.sideShareTarget);
}

void SpatialImager::front(const float* left, const float* right, std::size_t n) noexcept {
  Segment& g = segment_;
  for (std::size_t k = 0; k < n; ++k) {
    const double inL = finiteSample(left[k]);
    const double inR = finiteSample(right[k]);
    const double l = std::clamp(inL, -8.0, 8.0);
    const double r = std::clamp(inR, -8.0, 8.0);

    state_.signalPower += ((l * l + r * r) * 0.5 - state_.signalPower) * cSignal_;
    state_.signalTime = state_.signalPower >= kSignalFloor ? std::min(1.0, state_.signalTime + 1.0 / rate_) : 0.0;

    if (state_.decimationCounter == 0) {
      state_.decimatedL[state_.decimatedWrite] = l;
      state_.decimatedR[state_.decimatedWrite] = r;
      state_.decimatedWrite = (state_.decimatedWrite + 1) % kDecimatedRing;
    }
    state_.decimationCounter = (state_.decimationCounter + 1) & 3;

    state_.delayL = std::clamp(state_.delayL + (state_.delayTargetL - state_.delayL) * cDelay_, 0.0, maxDelaySamples_);
    state_.delayR = std::clamp(state_.delayR + (state_.delayTargetR - state_.delayR) * cDelay_, 0.0, maxDelaySamples_);
    state_.delayRingL[state_.delayWrite] = l;
    state_.delayRingR[state_.delayWrite] = r;
    const double d = readDelayed(state_.delayRingL, state_.delayL);
    state_.polarity += (state_.polarityTarget - state_.polarity) * cPolarity_;
    const double e = readDelayed(state_.delayRingR, state_.delayR) * state_.polarity;
    state_.delayWrite = (state_.delayWrite + 1) % kDelayRing;

    const double h = (d + e) * 0.5;
    const double z = (d - e) * 0.5;
    state_.fastMid += (h * h - state_.fastMid) * cFast_;
    state_.slowMid += (h * h - state_.slowMid) * cSlow_;

    const double sideLow = side180_.process(state_.side180, z);
    const double sideHigh = z - sideLow;
    const double midLow = mid1200_.process(state_.mid1200, h);
    state_.midPower += (h * h - state_.midPower) * cPower_;
    state_.sidePower += (z * z - state_.sidePower) * cPower_;
    state_.leftPower += (d * d - state_.leftPower) * cPower_;
    state_.rightPower += (e * e - state_.rightPower) * cPower_;
    state_.crossPower += (d * e - state_.crossPower) * cPower_;
    state_.highSidePower += (sideHigh * sideHigh - state_.highSidePower) * cPower_;
    state_.lowMidPower += (midLow * midLow - state_.lowMidPower) * cPower_;
    state_.highMidPower += ((h - midLow) * (h - midLow) - state_.highMidPower) * cPower_;

    g.inL[k] = inL;
    g.inR[k] = inR;
    g.mid[k] = h;
    g.sideLow[k] = sideLow;
    g.sideHigh[k] = sideHigh;
    g.fast[k] = state_.fastMid;
    g.slow[k] = state_.slowMid;
  }
}

/** The transient weight of each sample of the segment, in place of its fast power, two at a time.
    Both powers get a tiny floor so silence reads as "no transient" rather than 0/0. */
void SpatialImager::transients(std::size_t n) noexcept {
  Segment& g = segment_;
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    lanes::Lanes2 fast, slow;
    lanes::loadInto(fast, &g.fast[k]);
    lanes::loadInto(slow, &g.slow[k]);
    lanes::Lanes2 t = ((fast + 1e-12) / (slow + 1e-12) - kTransientOffset) * kTransientScale;
    lanes::clampUnit(t);
    lanes::storeFrom(&g.fast[k], t);
  }
  for (; k < n; ++k)
    g.fast[k] = std::clamp(((g.fast[k] + 1e-12) / (g.slow[k] + 1e-12) - kTransientOffset) * kTransientScale, 0.0, 1.0);
}

void SpatialImager::back(float* left, float* right, std::size_t from, std::size_t to, const BlockSettings& b) noexcept {
  Segment& g = segment_;
  for (std::size_t k = from; k < to; ++k) {
    const double h = g.mid[k], transient = g.fast[k];
    const double sideLow = g.sideLow[k], sideHigh = g.sideHigh[k];
    state_.widthSmooth += (state_.widthTarget - state_.widthSmooth) *
                          (state_.widthTarget < state_.widthSmooth ? cWidthFall_ : cWidthRise_);
    state_.depthSmooth += (state_.depthTarget - state_.depthSmooth) * cDepth_;
    state_.presenceSmooth += (state_.presenceTarget - state_.presenceSmooth) * cDepth_;

    const double effectiveWidth = 1.0 + (state_.widthSmooth - 1.0) * (1.0 - 0.78 * transient);
    const double side = sideLow + sideHigh * effectiveWidth;

    const double midBelow2600 = mid2600_.process(state_.mid2600, h);
    const double m1 = midBelow2600 + (h - midBelow2600) * (1.0 + state_.presenceSmooth);
    state_.reflectionRing[state_.reflectionWrite] = m1 * (1.0 - 0.85 * transient);
    double reflections = 0.0;
    for (std::size_t t = 0; t < tapDelay_.size(); ++t)
      reflections += kTapGain[t] *
                     state_.reflectionRing[(state_.reflectionWrite + kReflectionRing - tapDelay_[t]) % kReflectionRing];
    state_.reflectionWrite = (state_.reflectionWrite + 1) % kReflectionRing;
    reflections = reflect4200_.process(state_.reflect4200, reflections);

    const double newSide = side + 0.1 * state_.depthSmooth * effectiveWidth * reflections;
    state_.panGain += (b.panTarget - state_.panGain) * cPan_;
    const double midBelow3400 = mid3400_.process(state_.mid3400, m1);
    const double darkened = midBelow3400 + (m1 - midBelow3400) * (1.0 - 0.35 * state_.depthSmooth);
    const double newMid =
        (0.22 * state_.depthSmooth * reflections + (1.0 - 0.12 * state_.depthSmooth) * darkened) * state_.panGain;

    state_.guardMidPower += (newMid * newMid - state_.guardMidPower) * cGuardPower_;
    state_.guardSidePower += (newSide * newSide - state_.guardSidePower) * cGuardPower_;
    g.newMid[k] = newMid;
    g.newSide[k] = newSide;
    g.guardMid[k] = state_.guardMidPower;
    g.guardSide[k] = state_.guardSidePower;
    g.shaping[k] = effectiveWidth > 1.0001 || state_.depthSmooth > 1e-5 || state_.panGain < 0.9999 ? 1.0 : 0.0;
  }
  guardTargets(from, to);
  for (std::size_t k = from; k < to; ++k) {
    const double guardTarget = g.guardTarget[k];
    state_.sideGuard += (guardTarget - state_.sideGuard) * (guardTarget < state_.sideGuard ? cGuardFall_ : cGuardRise_);
    state_.mix = b.enabled ? std::min(1.0, state_.mix + mixStep_) : std::max(0.0, state_.mix - mixStep_);
    const double inL = g.inL[k], inR = g.inR[k], newMid = g.newMid[k], newSide = g.newSide[k];
    left[k] = clampOutput(inL + state_.mix * (newMid + state_.sideGuard * newSide - inL), 16.0);
    right[k] = clampOutput(inR + state_.mix * (newMid - state_.sideGuard * newSide - inR), 16.0);
  }
}

/** The guard's target of each sample in [from, to), two at a time: where the stage shapes the image
    and the new side holds more than its share, the gain that brings it back to the share (at least
    0.1), else 1. */
void SpatialImager::guardTargets(std::size_t from, std::size_t to) noexcept {
  Segment& g = segment_;
  const auto one = [](double mid, double side, double shaping) {
    if (shaping != 0.0 && side > kGuardShare * mid && side > 1e-12)
      return std::clamp(std::sqrt(kGuardShare * mid / side), 0.1, 1.0);
    return 1.0;
  };
  std::size_t k = from;
  for (; k + 2 <= to; k += 2) {
    lanes::Lanes2 mid, side, shaping, root, lowest, unity;
    lanes::loadInto(mid, &g.guardMid[k]);
    lanes::loadInto(side, &g.guardSide[k]);
    lanes::loadInto(shaping, &g.shaping[k]);
    lanes::broadcastInto(lowest, 0.1);
    lanes::broadcastInto(unity, 1.0);
    const lanes::Lanes2 share = kGuardShare * mid;
    lanes::sqrtInto(root, share / side);
    root = root < 0.1 ? lowest : (1.0 < root ? unity : root);
    const auto guarding = (shaping != 0.0) & (side > share) & (side > 1e-12);
    lanes::storeFrom(&g.guardTarget[k], guarding ? root : unity);
  }
  for (; k < to; ++k) g.guardTarget[k] = one(g.guardMid[k], g.guardSide[k], g.shaping[k]);
}

void SpatialImager::analyse(bool detect, double objectivity, double sideShareTarget) noexcept {
  const double balanceDb = 10.0 * std::log10(std::max(state_.leftPower + 1e-12, state_.rightPower + 1e-12) /
                                             std::min(state_.leftPower + 1e-12, state_.rightPower + 1e-12));

  if (detect) {
    // Unrolled oldest first. The left window is the middle 224 samples; the right one slides by up to
    // 16 decimated steps either way. All 33 lags are summed side by side, each still in order of k,
    // so the sums do not wait on each other.
    std::array<double, kDecimatedRing> ringL{}, ringR{};
    for (std::size_t k = 0; k < kDecimatedRing; ++k) {
      ringL[k] = state_.decimatedL[(state_.decimatedWrite + k) % kDecimatedRing];
      ringR[k] = state_.decimatedR[(state_.decimatedWrite + k) % kDecimatedRing];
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
      state_.antiStreak = 0;
      state_.polarityTarget = 1.0;
      if (bestLag == state_.lagCandidate) {
        ++state_.lagStreak;
      } else {
        state_.lagStreak = 1;
        state_.lagCandidate = bestLag;
      }
      state_.delayTargetL = state_.delayTargetR = 0.0;
      if (state_.lagStreak > 11 && best - zeroLag >= 0.08) {
        const double delay = std::clamp(4.0 * bestLag, -maxDelaySamples_, maxDelaySamples_);
        if (delay > 0.0)
          state_.delayTargetL = delay;  // right lags: hold the left back to meet it
        else
          state_.delayTargetR = -delay;
      }
    } else {
      state_.lagStreak = 0;
      state_.delayTargetL *= 0.985;
      state_.delayTargetR *= 0.985;
      if (best < -0.85 && balanceDb <= 4.5) {
        if (++state_.antiStreak >= 15) state_.polarityTarget = -1.0;
      } else {
        state_.antiStreak = 0;
        if (best > 0.0) state_.polarityTarget = 1.0;
      }
    }
  }

  if (state_.signalTime >= 0.15 && state_.midPower + state_.highSidePower > kSignalFloor) {
    const double width = width_.load();
    const double depth = depth_.load();
    const double rho =
        std::clamp(state_.crossPower / (std::sqrt(state_.leftPower) * std::sqrt(state_.rightPower) + 1e-12), -1.0, 1.0);
    const double h = std::clamp(state_.highSidePower / (state_.midPower + state_.highSidePower), 0.0, 1.0);
    const double v = sideShareTarget;
    const double fit = h >= 0.01 ? std::clamp(std::sqrt((1.0 - h) * v / (h * (1.0 - v))), 0.55, 1.35) : 1.0;
    const double balance = balanceDb <= 4.5 ? 1.0 : balanceDb >= 6.0 ? 0.25 : 1.0 - 0.75 * (balanceDb - 4.5) / 1.5;
    const double correlationLimit = rho < -0.2 ? 0.65 : 0.65 + 0.7 * std::min((rho + 0.2) / 0.8, 1.0);
    const double wanted =
        std::clamp(balance * objectivity * (std::min(correlationLimit, fit) - width) + width, 0.0, 2.0);
    if (std::abs(wanted - state_.widthTarget) > 0.015) state_.widthTarget = wanted;
    const double e = std::clamp(
        (std::log10(std::max(state_.highMidPower / std::max(state_.lowMidPower, 1e-30), 1e-6)) + 0.55) * -0.35 -
            0.3 * (1.0 - std::min(std::abs(rho), 1.0)),
        -0.35, 0.35);
    state_.depthTarget = std::min((e * objectivity + 1.0) * depth, 1.0);
    state_.presenceTarget = std::clamp((0.3 - 0.25 * state_.depthTarget) * objectivity * depth, 0.0, 0.2);
    widthMeterPct_.store(static_cast<float>(100.0 * state_.widthTarget));
    depthMeterPct_.store(static_cast<float>(100.0 * state_.depthTarget));
  }
}

}  // namespace corvane::dsp
