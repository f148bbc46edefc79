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
  using lanes::Lanes2;
  Segment& g = segment_;
  State& s = state_;
  const Lanes2 zero{};

  // Both channels side by side: a non-finite sample counts as 0, then the clamp to ±8. The signal
  // power and the time above the floor run alongside, the loop's only recursions.
  const double tick = 1.0 / rate_;
  double signalPower = s.signalPower, signalTime = s.signalTime;
  for (std::size_t k = 0; k < n; ++k) {
    Lanes2 in{double(left[k]), double(right[k])};
    in = in - in == 0.0 ? in : zero;  // v - v is 0 exactly when v is finite
    Lanes2 x = in;
    lanes::clampSymmetric(x, 8.0);
    g.inL[k] = in[0];
    g.inR[k] = in[1];
    g.alignedL[k] = x[0];
    g.alignedR[k] = x[1];
    signalPower += ((x[0] * x[0] + x[1] * x[1]) * 0.5 - signalPower) * cSignal_;
    signalTime = signalPower >= kSignalFloor ? std::min(1.0, signalTime + tick) : 0.0;
  }
  s.signalPower = signalPower;
  s.signalTime = signalTime;

  // Every fourth sample into the detector's rings, counting on from the previous segment.
  for (std::size_t k = static_cast<std::size_t>((4 - s.decimationCounter) & 3); k < n; k += 4) {
    s.decimatedL[s.decimatedWrite] = g.alignedL[k];
    s.decimatedR[s.decimatedWrite] = g.alignedR[k];
    s.decimatedWrite = (s.decimatedWrite + 1) % kDecimatedRing;
  }
  s.decimationCounter = static_cast<int>((static_cast<std::size_t>(s.decimationCounter) + n) & 3);

  align(n);

  // The mid and side of the aligned channels and the one-pole recursions that follow them, two
  // side by side in each vector: the mid's fast and slow powers, the side's 180 Hz and the mid's
  // 1200 Hz low-passes, then the analysis powers in pairs.
  const Lanes2 cFastSlow{cFast_, cSlow_}, cLowPasses{side180_.coeff, mid1200_.coeff};
  Lanes2 fastSlow{s.fastMid, s.slowMid}, lowPasses{s.side180, s.mid1200};
  Lanes2 sideMid{s.sidePower, s.midPower}, leftRight{s.leftPower, s.rightPower};
  Lanes2 crossHighSide{s.crossPower, s.highSidePower}, lowHighMid{s.lowMidPower, s.highMidPower};
  double polarity = s.polarity;
  for (std::size_t k = 0; k < n; ++k) {
    polarity += (s.polarityTarget - polarity) * cPolarity_;
    const double d = g.alignedL[k];
    const double e = g.alignedR[k] * polarity;

    const double h = (d + e) * 0.5;
    const double z = (d - e) * 0.5;
    const double hh = h * h;
    fastSlow += (Lanes2{hh, hh} - fastSlow) * cFastSlow;

    const Lanes2 zh{z, h};
    lowPasses += (zh - lowPasses) * cLowPasses;
    const double sideLow = lowPasses[0];
    const double sideHigh = z - sideLow;
    const double midLow = lowPasses[1];
    sideMid += (zh * zh - sideMid) * cPower_;
    const Lanes2 de{d, e};
    leftRight += (de * de - leftRight) * cPower_;
    crossHighSide += (Lanes2{d * e, sideHigh * sideHigh} - crossHighSide) * cPower_;
    const Lanes2 lowHigh{midLow, h - midLow};
    lowHighMid += (lowHigh * lowHigh - lowHighMid) * cPower_;

    g.mid[k] = h;
    g.sideLow[k] = sideLow;
    g.sideHigh[k] = sideHigh;
    g.fast[k] = fastSlow[0];
    g.slow[k] = fastSlow[1];
  }
  s.polarity = polarity;
  s.fastMid = fastSlow[0];
  s.slowMid = fastSlow[1];
  s.side180 = lowPasses[0];
  s.mid1200 = lowPasses[1];
  s.sidePower = sideMid[0];
  s.midPower = sideMid[1];
  s.leftPower = leftRight[0];
  s.rightPower = leftRight[1];
  s.crossPower = crossHighSide[0];
  s.highSidePower = crossHighSide[1];
  s.lowMidPower = lowHighMid[0];
  s.highMidPower = lowHighMid[1];
}

/** The clamped channels of the segment through the alignment delays, in place. With no offset to
    align and none on its way (the usual case) each channel reads back the sample it has just
    written, so only the delay lines need filling. */
void SpatialImager::align(std::size_t n) noexcept {
  using lanes::Lanes2;
  Segment& g = segment_;
  State& s = state_;
  std::size_t write = s.delayWrite;
  if (s.delayL == 0.0 && s.delayR == 0.0 && s.delayTargetL == 0.0 && s.delayTargetR == 0.0) {
    // A delay at rest stays exactly 0 under its smoothing and its clamp.
    for (std::size_t k = 0; k < n; ++k) {
      s.delayRingL[write] = g.alignedL[k];
      s.delayRingR[write] = g.alignedR[k];
      write = (write + 1) % kDelayRing;
    }
    s.delayWrite = write;
    return;
  }
  const Lanes2 target{s.delayTargetL, s.delayTargetR};
  Lanes2 delay{s.delayL, s.delayR};
  const Lanes2 lowest{}, highest{maxDelaySamples_, maxDelaySamples_};
  const auto delayed = [&write](const std::array<double, kDelayRing>& ring, double at) {
    if (at == 0.0) return ring[write];
    const double whole = std::floor(at);
    const double frac = at - whole;
    const std::size_t d = static_cast<std::size_t>(whole);
    const double a = ring[(write + kDelayRing - d) % kDelayRing];
    const double b = ring[(write + kDelayRing - d - 1) % kDelayRing];
    return a + (b - a) * frac;
  };
  for (std::size_t k = 0; k < n; ++k) {
    delay += (target - delay) * cDelay_;
    delay = delay < lowest ? lowest : (highest < delay ? highest : delay);  // std::clamp, NaN passing
    s.delayRingL[write] = g.alignedL[k];
    s.delayRingR[write] = g.alignedR[k];
    g.alignedL[k] = delayed(s.delayRingL, delay[0]);
    g.alignedR[k] = delayed(s.delayRingR, delay[1]);
    write = (write + 1) % kDelayRing;
  }
  s.delayL = delay[0];
  s.delayR = delay[1];
  s.delayWrite = write;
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
  using lanes::Lanes2;
  Segment& g = segment_;
  State& s = state_;
  // The smoothers in pairs, one per lane: the width (falling faster than it rises) with the pan
  // gain, whose lane takes its one coefficient either way; the depth with the presence.
  const Lanes2 widthPanTarget{s.widthTarget, b.panTarget}, depthPresenceTarget{s.depthTarget, s.presenceTarget};
  const Lanes2 falling{cWidthFall_, cPan_}, rising{cWidthRise_, cPan_};
  Lanes2 widthPan{s.widthSmooth, s.panGain}, depthPresence{s.depthSmooth, s.presenceSmooth};
  const Lanes2 cGuard{cGuardPower_, cGuardPower_};
  Lanes2 guardPowers{s.guardMidPower, s.guardSidePower};
  double mid2600 = s.mid2600, mid3400 = s.mid3400, reflect4200 = s.reflect4200;
  std::size_t write = s.reflectionWrite;
  for (std::size_t k = from; k < to; ++k) {
    const double h = g.mid[k], transient = g.fast[k];
    const double sideLow = g.sideLow[k], sideHigh = g.sideHigh[k];
    widthPan += (widthPanTarget - widthPan) * (widthPanTarget < widthPan ? falling : rising);
    depthPresence += (depthPresenceTarget - depthPresence) * cDepth_;
    const double widthSmooth = widthPan[0], panGain = widthPan[1];
    const double depthSmooth = depthPresence[0], presenceSmooth = depthPresence[1];

    const double effectiveWidth = 1.0 + (widthSmooth - 1.0) * (1.0 - 0.78 * transient);
    const double side = sideLow + sideHigh * effectiveWidth;

    const double midBelow2600 = mid2600_.process(mid2600, h);
    const double m1 = midBelow2600 + (h - midBelow2600) * (1.0 + presenceSmooth);
    s.reflectionRing[write] = m1 * (1.0 - 0.85 * transient);
    double reflections = 0.0;
    for (std::size_t t = 0; t < tapDelay_.size(); ++t)
      reflections += kTapGain[t] * s.reflectionRing[(write + kReflectionRing - tapDelay_[t]) % kReflectionRing];
    write = (write + 1) % kReflectionRing;
    reflections = reflect4200_.process(reflect4200, reflections);

    const double newSide = side + 0.1 * depthSmooth * effectiveWidth * reflections;
    const double midBelow3400 = mid3400_.process(mid3400, m1);
    const double darkened = midBelow3400 + (m1 - midBelow3400) * (1.0 - 0.35 * depthSmooth);
    const double newMid = (0.22 * depthSmooth * reflections + (1.0 - 0.12 * depthSmooth) * darkened) * panGain;

    const Lanes2 newMidSide{newMid, newSide};
    guardPowers += (newMidSide * newMidSide - guardPowers) * cGuard;
    g.newMid[k] = newMid;
    g.newSide[k] = newSide;
    g.guardMid[k] = guardPowers[0];
    g.guardSide[k] = guardPowers[1];
    g.shaping[k] = effectiveWidth > 1.0001 || depthSmooth > 1e-5 || panGain < 0.9999 ? 1.0 : 0.0;
  }
  s.widthSmooth = widthPan[0];
  s.panGain = widthPan[1];
  s.depthSmooth = depthPresence[0];
  s.presenceSmooth = depthPresence[1];
  s.guardMidPower = guardPowers[0];
  s.guardSidePower = guardPowers[1];
  s.mid2600 = mid2600;
  s.mid3400 = mid3400;
  s.reflect4200 = reflect4200;
  s.reflectionWrite = write;

  guardTargets(from, to);

  // Both output channels side by side: the guarded side enters the left with its sign and the
  // right negated, which is the subtraction exactly.
  const Lanes2 zero{};
  double sideGuard = s.sideGuard, mix = s.mix;
  for (std::size_t k = from; k < to; ++k) {
    const double guardTarget = g.guardTarget[k];
    sideGuard += (guardTarget - sideGuard) * (guardTarget < sideGuard ? cGuardFall_ : cGuardRise_);
    mix = b.enabled ? std::min(1.0, mix + mixStep_) : std::max(0.0, mix - mixStep_);
    const double guarded = sideGuard * g.newSide[k];
    const Lanes2 in{g.inL[k], g.inR[k]};
    Lanes2 y = in + mix * (Lanes2{g.newMid[k], g.newMid[k]} + Lanes2{guarded, -guarded} - in);
    const auto finite = y - y == 0.0;
    lanes::clampSymmetric(y, 16.0);
    y = finite ? y : zero;
    left[k] = static_cast<float>(y[0]);
    right[k] = static_cast<float>(y[1]);
  }
  s.sideGuard = sideGuard;
  s.mix = mix;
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
