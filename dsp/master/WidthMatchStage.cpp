#include "dsp/master/WidthMatchStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/BandLevels.h"
#include "dsp/LaneVectors.h"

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

constexpr double kStateFloor = 1e-20;
constexpr double kRedesignDb = 0.01;  // a band's filter is redesigned once its gain has glided this far

/** `correlation` over a run of samples, a vector of them at a time (the tail one by one), with the
    same arithmetic in every lane. */
template <typename V>
[[gnu::always_inline]] inline void correlationRun(const double* cross, const double* powerL, const double* powerR,
                                                  double* out, std::size_t n) noexcept {
  using namespace lanes;
  constexpr std::size_t W = kWidth<V>;
  V one, minusOne, tiny;
  broadcastInto(one, 1.0);
  broadcastInto(minusOne, -1.0);
  broadcastInto(tiny, 1e-30);
  std::size_t k = 0;
  for (; k + W <= n; k += W) {
    V x, a, b;
    loadInto(x, cross + k);
    loadInto(a, powerL + k);
    loadInto(b, powerR + k);
    const V product = a * b;
    V root;
    sqrtInto(root, product < 1e-30 ? tiny : product);
    V c = x / root;
    c = c < -1.0 ? minusOne : (1.0 < c ? one : c);
    storeFrom(out + k, a + b > 1e-9 ? c : one);
  }
  for (; k < n; ++k) out[k] = correlation(cross[k], powerL[k], powerR[k]);
}

template <typename V>
[[gnu::always_inline]] inline void measureRun(lanes::BandPassBank<20>& bank, const double* pairs, std::size_t frames,
                                              bool twoSections) noexcept {
  if (twoSections)
    lanes::bandPassEnergiesOver<V, lanes::BankRun<true, 2>, 2 * kBandCount>(bank, pairs, frames);
  else
    lanes::bandPassEnergiesOver<V, lanes::BankRun<false, 2>, 2 * kBandCount>(bank, pairs, frames);
}

}  // namespace

/** The peaking filters in series on the side, run as a wavefront: lane b holds band b at sample
    t - b, so the nine filters of one step are independent and step together in vectors, and each
    band's output moves one lane up to become the next band's input at the next step. A band's gain
    glides and its filter is redesigned exactly where the per-sample loop did it, at its own sample.
    In the first and last eight steps the lanes outside the run hold still. */
struct WidthMatchStage::SideCascade {
  template <typename V>
  struct Wave {
    using Mask = lanes::LaneMask<V>;
    static constexpr std::size_t W = lanes::kWidth<V>;
    static constexpr std::size_t C = (kBandCount + W - 1) / W;
    static constexpr std::size_t kLast = kBandCount - 1;

    V b0[C], b1[C], b2[C], a1[C], a2[C], s1[C], s2[C], smooth[C], target[C], designed[C], y[C], lane[C];
    double c = 0.0, c1 = 0.0;
    alignas(32) std::array<double, kPeakLanes> smoothDb{}, targetDb{};

    [[gnu::always_inline]] inline void loadDesigns(const PeakLanes& p) noexcept {
#pragma GCC unroll 8
      for (std::size_t v = 0; v < C; ++v) {
        lanes::loadInto(b0[v], &p.b0[v * W]);
        lanes::loadInto(b1[v], &p.b1[v * W]);
        lanes::loadInto(b2[v], &p.b2[v * W]);
        lanes::loadInto(a1[v], &p.a1[v * W]);
        lanes::loadInto(a2[v], &p.a2[v * W]);
        lanes::loadInto(designed[v], &p.designedDb[v * W]);
      }
    }

    /** One step: every band in its lane, band 0 on `input`. With Edge, only the lanes whose sample
        lies in the run [0, frames) move. */
    template <bool Edge>
    [[gnu::always_inline]] inline void step(WidthMatchStage& st, std::size_t t, std::size_t frames,
                                            double input) noexcept {
      using namespace lanes;
      // Band 0 takes the next sample; every other band its lower neighbour's last output.
      V x[C];
#pragma GCC unroll 8
      for (std::size_t v = 0; v < C; ++v) {
        V carry;  // its last lane enters this vector's first
        if (v == 0)
          broadcastInto(carry, input);
        else
          carry = y[v - 1];
        shiftUpInto(x[v], carry, y[v]);
      }
      Mask active[C];
      if constexpr (Edge)
#pragma GCC unroll 8
        for (std::size_t v = 0; v < C; ++v) active[v] = (lane[v] <= double(t)) & (lane[v] > double(t) - double(frames));

      bool redesign = false;
#pragma GCC unroll 8
      for (std::size_t v = 0; v < C; ++v) {
        const V glided = c * smooth[v] + c1 * target[v];
        V distance;
        magnitudeInto(distance, glided - designed[v]);
        auto moved = distance > kRedesignDb;
        if constexpr (Edge) {
          smooth[v] = active[v] ? glided : smooth[v];
          moved &= active[v];
        } else {
          smooth[v] = glided;
        }
        redesign |= anyLane(moved);
      }
      if (redesign) [[unlikely]] {
#pragma GCC unroll 8
        for (std::size_t v = 0; v < C; ++v) storeFrom(&smoothDb[v * W], smooth[v]);
        for (std::size_t b = 0; b < kBandCount; ++b)
          if (b <= t && t < frames + b && std::abs(smoothDb[b] - st.peaks_.designedDb[b]) > kRedesignDb)
            st.designPeak(b, smoothDb[b]);
        loadDesigns(st.peaks_);
      }

      V n1[C], n2[C];
#pragma GCC unroll 8
      for (std::size_t v = 0; v < C; ++v) {
        y[v] = b0[v] * x[v] + s1[v];
        n1[v] = b1[v] * x[v] - a1[v] * y[v] + s2[v];
        n2[v] = b2[v] * x[v] - a2[v] * y[v];
      }
#pragma GCC unroll 8
      for (std::size_t v = 0; v < C; ++v) {
        if constexpr (Edge) {
          s1[v] = active[v] ? n1[v] : s1[v];
          s2[v] = active[v] ? n2[v] : s2[v];
        } else {
          s1[v] = n1[v];
          s2[v] = n2[v];
        }
      }
    }
  };

  template <typename V>
  [[gnu::always_inline]] static inline void run(WidthMatchStage& st, std::size_t from, std::size_t to) noexcept {
    using namespace lanes;
    using Wv = Wave<V>;
    constexpr std::size_t W = Wv::W, C = Wv::C, kLast = Wv::kLast;
    Wv wave;
    PeakLanes& p = st.peaks_;
    const std::size_t frames = to - from;
    std::copy(st.smoothDb_.begin(), st.smoothDb_.end(), wave.smoothDb.begin());
    std::copy(st.targetDb_.begin(), st.targetDb_.end(), wave.targetDb.begin());
    wave.c = st.c4_;
    wave.c1 = 1.0 - st.c4_;
    wave.loadDesigns(p);
#pragma GCC unroll 8
    for (std::size_t v = 0; v < C; ++v) {
      loadInto(wave.s1[v], &p.s1[v * W]);
      loadInto(wave.s2[v], &p.s2[v * W]);
      loadInto(wave.smooth[v], &wave.smoothDb[v * W]);
      loadInto(wave.target[v], &wave.targetDb[v * W]);
      wave.y[v] = V{};
#pragma GCC unroll 8
      for (std::size_t l = 0; l < W; ++l) wave.lane[v][l] = double(v * W + l);
    }
    const double* side = st.midSide_.data() + 2 * from + 1;
    double* out = st.sideFiltered_.data() + from;
    const std::size_t steps = frames + kLast;
    std::size_t t = 0;
    for (; t < std::min(kLast, frames); ++t) wave.template step<true>(st, t, frames, side[2 * t]);
    for (; t < frames; ++t) {
      wave.template step<false>(st, t, frames, side[2 * t]);
      out[t - kLast] = wave.y[kLast / W][kLast % W];
    }
    for (; t < steps; ++t) {
      wave.template step<true>(st, t, frames, 0.0);
      if (t >= kLast) out[t - kLast] = wave.y[kLast / W][kLast % W];
    }
    // The states are flushed below the floor once a run rather than every step, off the recursion:
    // a state under 1e-20 moves its band's output by less than that, and a run (at most a chunk) is
    // far too short for a state decaying in silence to fall from the floor to subnormals.
#pragma GCC unroll 8
    for (std::size_t v = 0; v < C; ++v) {
      flushBelow(wave.s1[v], kStateFloor);
      flushBelow(wave.s2[v], kStateFloor);
      storeFrom(&p.s1[v * W], wave.s1[v]);
      storeFrom(&p.s2[v * W], wave.s2[v]);
      storeFrom(&wave.smoothDb[v * W], wave.smooth[v]);
    }
    std::copy_n(wave.smoothDb.begin(), kBandCount, st.smoothDb_.begin());
  }
};

void WidthMatchStage::filterSide(std::size_t from, std::size_t to) noexcept {
  if (to <= from) return;
  kernels_.run([&]<typename V> { SideCascade::run<V>(*this, from, to); });
}

void WidthMatchStage::prepare(double sampleRate) noexcept {
  rate_ = std::isfinite(sampleRate) ? std::max(1000.0, sampleRate) : 48000.0;
  windowLength_ = static_cast<std::size_t>(std::max(std::round(0.5 * rate_), 1024.0));
  c4_ = smoothingCoefficient(4.0, rate_);
  c04_ = smoothingCoefficient(0.4, rate_);
  guardFallStep_ = 1.0 / std::max(1.0, 0.1 * rate_);
  guardRiseStep_ = 1.0 / std::max(1.0, 4.0 * rate_);
  measuring_ = {};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const BiquadCoefficients c = bandPassForBand(b, rate_);
    for (const std::size_t lane : {2 * b, 2 * b + 1}) measuring_.setLane(lane, c.b0, c.a1, c.a2);
  }
  kernels_.choose();
  reset();
}

void WidthMatchStage::designPeak(std::size_t band, double gainDb) noexcept {
  const BiquadCoefficients c = bandPeakingForBand(band, gainDb, rate_);
  peaks_.b0[band] = c.b0;
  peaks_.b1[band] = c.b1;
  peaks_.b2[band] = c.b2;
  peaks_.a1[band] = c.a1;
  peaks_.a2[band] = c.a2;
  peaks_.designedDb[band] = gainDb;
}

void WidthMatchStage::reset() noexcept {
  measuring_.resetStates();
  measuring_.energy.fill(0.0);
  totalMid_.fill(0.0);
  totalSide_.fill(0.0);
  peaks_ = {};
  for (std::size_t b = 0; b < kBandCount; ++b) designPeak(b, 0.0);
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
      inL_[k] = l;
      inR_[k] = r;
      midSide_[2 * k] = (l + r) * 0.5;
      midSide_[2 * k + 1] = (l - r) * 0.5;
    }
    measure(len);
    windowCount_ += len;
    const bool windowDone = windowCount_ >= windowLength_;
    // A refresh falls between the chunk's last two samples: its new targets reach the gains' glide
    // from the last sample on.
    const bool enabled = settings_.enabled;
    if (enabled) filterSide(0, windowDone ? len - 1 : len);
    if (windowDone) {
      for (std::size_t b = 0; b < kBandCount; ++b) {
        totalMid_[b] += measuring_.energy[2 * b];
        totalSide_[b] += measuring_.energy[2 * b + 1];
        measuring_.energy[2 * b] = measuring_.energy[2 * b + 1] = 0.0;
      }
      totalSamples_ += double(windowLength_);
      windowCount_ = 0;
      refreshCorrection();
      if (enabled) filterSide(len - 1, len);
    }
    inputCorrelations(len);
    if (enabled)
      applyEnabled(left.data() + i, right.data() + i, len);
    else
      guardDisabled(len);
    i += len;
  }
}

void WidthMatchStage::measure(std::size_t len) noexcept {
  const bool twoSections = settings_.profile == 2;
  kernels_.run([&]<typename V> { measureRun<V>(measuring_, midSide_.data(), len, twoSections); });
}

void WidthMatchStage::correlations(std::size_t len) noexcept {
  kernels_.run(
      [&]<typename V> { correlationRun<V>(cross_.data(), energyL_.data(), energyR_.data(), corr_.data(), len); });
}

/** The one-pole powers and cross power of a pair of signals over the chunk, from and into `eL`, `eR`
    and `x`, each sample's into the scratch, then their correlations in one batch. */
void WidthMatchStage::powersAndCorrelations(const ChunkArray& left, const ChunkArray& right, double& eL, double& eR,
                                            double& x, std::size_t len) noexcept {
  const double c = c04_, w = 1.0 - c04_;
  for (std::size_t k = 0; k < len; ++k) {
    const double l = left[k], r = right[k];
    eL = flush(c * eL + w * l * l, kStateFloor);
    eR = flush(c * eR + w * r * r, kStateFloor);
    x = flush(c * x + w * l * r, kStateFloor);
    energyL_[k] = eL;
    energyR_[k] = eR;
    cross_[k] = x;
  }
  correlations(len);
}

// The input's side of the guard depends on nothing the stage does: its powers run ahead over the
// chunk and its correlations come in one batch.
void WidthMatchStage::inputCorrelations(std::size_t len) noexcept {
  powersAndCorrelations(inL_, inR_, eInL_, eInR_, xIn_, len);
  std::copy_n(corr_.begin(), len, inCorr_.begin());
  inCorrelation_ = inCorr_[len - 1];
}

/** The output's powers over the chunk from the stage's own, into the scratch, without moving them. */
void WidthMatchStage::outputEnergies(std::size_t len) noexcept {
  double eL = eOutL_, eR = eOutR_, x = xOut_;
  powersAndCorrelations(outL_, outR_, eL, eR, x, len);
}

void WidthMatchStage::stepGuard(double floor) noexcept {
  // The floor never asks for more than the input already had: a wide input is not punished.
  if (outCorrelation_ < floor)
    guard_ = std::max(0.0, guard_ - std::min(floor - outCorrelation_, 2.0) * guardFallStep_);
  else if (outCorrelation_ > floor + 0.02)
    guard_ = std::min(1.0, guard_ + guardRiseStep_);
}

// A disabled stage leaves the samples as they came; it only keeps its guard's picture current,
// which then never feeds back into the output.
void WidthMatchStage::guardDisabled(std::size_t len) noexcept {
  std::copy_n(inL_.begin(), len, outL_.begin());
  std::copy_n(inR_.begin(), len, outR_.begin());
  outputEnergies(len);
  for (std::size_t k = 0; k < len; ++k) {
    outCorrelation_ = corr_[k];
    stepGuard(std::min(settings_.minCorrelation, inCorr_[k]));
  }
  eOutL_ = energyL_[len - 1];
  eOutR_ = energyR_[len - 1];
  xOut_ = cross_[len - 1];
}

void WidthMatchStage::applyEnabled(float* left, float* right, std::size_t len) noexcept {
  const std::size_t from = guard_ == 1.0 ? applyUnguarded(left, right, len) : 0;
  if (from < len) applyGuarded(left, right, from, len);
}

/** With the guard at 1 it stays there until the output's correlation first falls below the floor,
    so the chunk runs ahead as if it held: outputs, powers and correlations each in one pass. The
    samples up to that first fall are exact; returns how many there are (all when there is none). */
std::size_t WidthMatchStage::applyUnguarded(float* left, float* right, std::size_t len) noexcept {
  for (std::size_t k = 0; k < len; ++k) {
    const double mid = midSide_[2 * k], side = sideFiltered_[k];
    outL_[k] = finiteOr(mid + side, 0.0);
    outR_[k] = finiteOr(mid - side, 0.0);
  }
  outputEnergies(len);
  std::size_t k = 0;
  double floor = 0.0;
  for (; k < len; ++k) {
    left[k] = clampOutput(outL_[k], std::numeric_limits<float>::max());
    right[k] = clampOutput(outR_[k], std::numeric_limits<float>::max());
    floor = std::min(settings_.minCorrelation, inCorr_[k]);
    if (corr_[k] < floor) break;
  }
  const std::size_t last = std::min(k, len - 1);
  eOutL_ = energyL_[last];
  eOutR_ = energyR_[last];
  xOut_ = cross_[last];
  outCorrelation_ = corr_[last];
  if (k == len) return len;
  stepGuard(floor);
  return k + 1;
}

/** Sample by sample from `from`: the guard scales the side and the output's correlation moves the
    guard for the next sample. */
void WidthMatchStage::applyGuarded(float* left, float* right, std::size_t from, std::size_t len) noexcept {
  const double c = c04_, w = 1.0 - c04_;
  for (std::size_t k = from; k < len; ++k) {
    const double side = sideFiltered_[k] * guard_;
    const double mid = midSide_[2 * k];
    const double outL = finiteOr(mid + side, 0.0);
    const double outR = finiteOr(mid - side, 0.0);
    eOutL_ = flush(c * eOutL_ + w * outL * outL, kStateFloor);
    eOutR_ = flush(c * eOutR_ + w * outR * outR, kStateFloor);
    xOut_ = flush(c * xOut_ + w * outL * outR, kStateFloor);
    outCorrelation_ = correlation(xOut_, eOutL_, eOutR_);
    stepGuard(std::min(settings_.minCorrelation, inCorr_[k]));
    left[k] = clampOutput(outL, std::numeric_limits<float>::max());
    right[k] = clampOutput(outR, std::numeric_limits<float>::max());
  }
}

void WidthMatchStage::refreshCorrection() noexcept {
  const Settings& s = settings_;
  const std::array<double, kBandCount>& targets = s.useTargets ? givenTargets_
                                                               : (s.profile == 1   ? kQuoraveMaxCdSolverShare
                                                                  : s.profile == 2 ? kPreMixSolverShare
                                                                                   : kReferenceShare);

  const BandLevels levels = bandLevels(totalMid_, totalSide_, totalSamples_);
  if (levels.tooQuiet()) {
    targetDb_.fill(0.0);
    return;
  }

  std::array<bool, kBandCount> used{};
  std::array<double, kBandCount> wanted{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double both = totalMid_[b] + totalSide_[b];
    const double share = both > 0.0 ? totalSide_[b] / both : 0.0;
    // A quiet band's share is mostly leakage from its neighbours, and a band with no side at all
    // cannot be widened by filtering the side: both are left alone.
    used[b] = levels.belowLoudestDb(b) >= -45.0 && share >= 1e-5;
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
