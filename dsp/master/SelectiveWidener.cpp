#include "dsp/master/SelectiveWidener.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/BandLevels.h"
#include "dsp/LaneVectors.h"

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

constexpr double kTiny = 1e-30;

using MeasureRun = lanes::BankRun<true, 2>;
using DecorrelatedRun = lanes::BankRun<true, 1, true>;

/** Each sample's glide of the gains (the bands and the mid in lanes) and what each band then adds
    to the side: its gain times its decorrelated output where the gain is above 0, else -0 (adding
    -0 leaves every value as it was, as skipping the band did). The mid lane keeps its gain. */
template <typename V, std::size_t Lanes>
[[gnu::always_inline]] inline void glideRun(double* glide, const double* target, double c, const double* bandDec,
                                            double* added, std::size_t frames) noexcept {
  using namespace lanes;
  constexpr std::size_t W = kWidth<V>;
  constexpr std::size_t C = Lanes / W;
  V g[C], t[C], band[C];
  V minusZero;
  broadcastInto(minusZero, -0.0);
  const double c1 = 1.0 - c;
#pragma GCC unroll 8
  for (std::size_t v = 0; v < C; ++v) {
    loadInto(g[v], glide + v * W);
    loadInto(t[v], target + v * W);
    for (std::size_t l = 0; l < W; ++l) band[v][l] = v * W + l < kBandCount ? 1.0 : 0.0;
  }
  for (std::size_t k = 0; k < frames; ++k) {
#pragma GCC unroll 8
    for (std::size_t v = 0; v < C; ++v) {
      g[v] = c * g[v] + c1 * t[v];
      V d;
      loadInto(d, bandDec + k * Lanes + v * W);
      const V injected = g[v] > 0.0 ? g[v] * d : minusZero;
      storeFrom(added + k * Lanes + v * W, band[v] != 0.0 ? injected : g[v]);
    }
  }
#pragma GCC unroll 8
  for (std::size_t v = 0; v < C; ++v) storeFrom(glide + v * W, g[v]);
}

/** One allpass stage over a run of samples in place, a vector of samples at a time where its reads
    and writes do not wrap around the ring and its delay is at least a vector long (so a vector never
    reads what it writes), elsewhere one sample at a time; each lane's arithmetic is the scalar one's. */
template <typename V>
[[gnu::always_inline]] inline void allpassRun(double* ring, std::size_t& write, std::size_t delay, double* x,
                                              std::size_t frames) noexcept {
  using namespace lanes;
  constexpr std::size_t W = kWidth<V>;
  constexpr std::size_t kMask = SelectiveWidener::kRingSize - 1;
  V gain;
  broadcastInto(gain, kAllpassGain);
  std::size_t k = 0;
  while (k < frames) {
    const std::size_t read = (write + SelectiveWidener::kRingSize - delay) & kMask;
    if (delay >= W && k + W <= frames && read + W <= SelectiveWidener::kRingSize &&
        write + W <= SelectiveWidener::kRingSize) {
      V d, in;
      loadInto(d, ring + read);
      loadInto(in, x + k);
      V u = in + gain * d;
      flushBelow(u, kTiny);
      storeFrom(ring + write, u);
      V y = d - gain * u;
      flushBelow(y, kTiny);
      storeFrom(x + k, y);
      write = (write + W) & kMask;
      k += W;
    } else {
      const double d = ring[read];
      double u = x[k] + kAllpassGain * d;
      flushBelow(u, kTiny);
      ring[write] = u;
      write = (write + 1) & kMask;
      double y = d - kAllpassGain * u;
      flushBelow(y, kTiny);
      x[k] = y;
      ++k;
    }
  }
}

template <typename V>
[[gnu::always_inline]] inline void measureRuns(lanes::BandPassBank<20>& measuring,
                                               lanes::BandPassBank<12>& decorrelated, const double* midSide,
                                               const double* dec, double* bandDec, std::size_t frames) noexcept {
  lanes::bandPassEnergiesOver<V, MeasureRun, 2 * kBandCount>(measuring, midSide, frames);
  lanes::bandPassEnergiesOver<V, DecorrelatedRun, kBandCount>(decorrelated, dec, frames, bandDec);
}

}  // namespace

void SelectiveWidener::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(1000.0, sampleRate) : 48000.0;
  windowLength_ = static_cast<std::size_t>(std::max(std::round(0.5 * rate_), 1024.0));
  c4_ = smoothingCoefficient(4.0, rate_);
  measuring_ = {};
  decorrelated_ = {};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BiquadCoefficients c = bandPassForBand(b, rate_);
    for (const std::size_t lane : {2 * b, 2 * b + 1}) measuring_.setLane(lane, c.b0, c.a1, c.a2);
    decorrelated_.setLane(b, c.b0, c.a1, c.a2);
  }
  for (std::size_t k = 0; k < kAllpassStages; ++k) {
    const double samples = std::round(kAllpassDelayMs[k] * 0.001 * rate_);
    allpass_[k].delay = static_cast<std::size_t>(std::clamp(samples, 1.0, double(kRingSize - 1)));
  }
  const double w = 2.0 * std::numbers::pi * 120.0 / rate_;
  lowPassCoeff_ = std::min(1.0, w / (1.0 + w));
  kernels_.choose();
  reset();
}

void SelectiveWidener::reset() noexcept {
  measuring_.resetStates();
  measuring_.energy.fill(0.0);
  decorrelated_.resetStates();
  decorrelated_.energy.fill(0.0);
  totalMid_.fill(0.0);
  totalSide_.fill(0.0);
  totalDec_.fill(0.0);
  for (auto& stage : allpass_) {
    stage.ring.fill(0.0);
    stage.write = 0;
  }
  targetGain_.fill(0.0);
  glide_.fill(0.0);
  glide_[kMidLane] = 1.0;
  lowPassState_ = 0.0;
  windowCount_ = 0;
  totalSamples_ = 0.0;
  targetMidGain_ = 1.0;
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
      midSide_[2 * k] = mid;
      midSide_[2 * k + 1] = (l - r) * 0.5;
      lowPassState_ = lowPassState_ + (mid - lowPassState_) * lowPassCoeff_;
      lanes::flushBelow(lowPassState_, kTiny);
      chunkDec_[k] = mid - lowPassState_;  // the mid above about 120 Hz: decorrelating the bass would smear it
    }
    static_assert((kRingSize & (kRingSize - 1)) == 0, "ring indices wrap by masking");
    // Stage by stage over the chunk: a stage at one sample needs only the previous stage at that
    // sample and its own ring, so the samples of a stage do not wait on each other.
    for (auto& stage : allpass_) {
      kernels_.run(
          [&]<typename V> { allpassRun<V>(stage.ring.data(), stage.write, stage.delay, chunkDec_.data(), len); });
    }
    measure(len);

    windowCount_ += len;
    const bool windowDone = windowCount_ >= windowLength_;
    // A refresh falls between the chunk's last two samples: its new gains reach the glide from the
    // last sample on.
    const bool enabled = settings_.enabled;
    if (enabled) inject(left.data() + i, right.data() + i, 0, windowDone ? len - 1 : len);
    if (windowDone) {
      for (std::size_t b = 0; b < kBandCount; ++b) {
        totalMid_[b] += measuring_.energy[2 * b];
        totalSide_[b] += measuring_.energy[2 * b + 1];
        totalDec_[b] += decorrelated_.energy[b];
        measuring_.energy[2 * b] = measuring_.energy[2 * b + 1] = decorrelated_.energy[b] = 0.0;
      }
      totalSamples_ += double(windowLength_);
      windowCount_ = 0;
      refreshInjection();
      if (enabled) inject(left.data() + i, right.data() + i, len - 1, len);
    }
    i += len;
  }
}

/** The mid and side of every band through the measuring band-passes, and the decorrelated mid
    through each band's, whose outputs the injection reads back. */
void SelectiveWidener::measure(std::size_t len) noexcept {
  kernels_.run([&]<typename V> {
    measureRuns<V>(measuring_, decorrelated_, midSide_.data(), chunkDec_.data(), bandDec_.data(), len);
  });
}

/** Samples [from, to) of the chunk: the gains glide, then each sample's side takes the bands'
    injections in band order and the mid its gain. */
void SelectiveWidener::inject(float* left, float* right, std::size_t from, std::size_t to) noexcept {
  if (to <= from) return;
  alignas(32) std::array<double, kBandLanes> target{};
  std::copy(targetGain_.begin(), targetGain_.end(), target.begin());
  target[kMidLane] = targetMidGain_;
  const double* bandDec = bandDec_.data() + from * kBandLanes;
  kernels_.run([&]<typename V> {
    glideRun<V, kBandLanes>(glide_.data(), target.data(), c4_, bandDec, added_.data(), to - from);
  });
  for (std::size_t k = from; k < to; ++k) {
    const double* added = added_.data() + (k - from) * kBandLanes;
    double side = midSide_[2 * k + 1];
    for (std::size_t b = 0; b < kBandCount; ++b) side += added[b];
    const double mid = midSide_[2 * k] * added[kMidLane];
    left[k] = clampOutput(mid + side, kFloatMax);
    right[k] = clampOutput(mid - side, kFloatMax);
  }
}

void SelectiveWidener::refreshInjection() noexcept {
  const BandLevels levels = bandLevels(totalMid_, totalSide_, totalSamples_);
  if (levels.tooQuiet()) {
    targetGain_.fill(0.0);
    return;
  }

  const Settings& s = settings_;
  double injected = 0.0;
  double injectedMid = 0.0;
  targetGain_[0] = targetGain_[1] = 0.0;  // decorrelated bass would blur the low end
  for (std::size_t b = 2; b < kBandCount; ++b) {
    targetGain_[b] = 0.0;
    const double both = totalMid_[b] + totalSide_[b];
    const double share = both > 0.0 ? totalSide_[b] / both : 0.0;
    if (levels.belowLoudestDb(b) < -45.0) continue;  // too quiet to widen
    const double target = s.useTargets ? std::clamp(s.targetShare[b], 0.0, 0.95) : kTargetShare[b];
    const double u = std::min(s.maxShare, target);
    if (share >= s.skipRatio * u) continue;
    const double rho = totalDec_[b] / std::max(totalMid_[b], 1e-30);
    if (rho < 1e-12) continue;
    const double k = kInjectionCompensation[b];
    const double need = std::max(0.0, u / std::max(1.0 - u, 1e-6) - totalSide_[b] / std::max(totalMid_[b], 1e-30));
    const double cap = s.maxShare / std::max(1.0 - s.maxShare, 1e-6);
    targetGain_[b] = std::min(std::sqrt(k * cap / rho), std::sqrt(k * need / rho)) * s.amount;
    injected += targetGain_[b] * targetGain_[b] * totalDec_[b];
    injectedMid += totalMid_[b];
  }
  const double ceiling = dbToGain(std::max(0.0, s.maxCompensationDb));
  targetMidGain_ =
      std::clamp(std::sqrt(injected / std::max(injectedMid, 1e-30) * 0.92 * std::clamp(s.compensation, 0.0, 1.0) + 1.0),
                 1.0, ceiling);
  const double midFactor = std::pow(targetMidGain_, 0.35);
  for (auto& gain : targetGain_) gain *= midFactor;
}

}  // namespace corvane::dsp
