#include "dsp/vocal/ResonanceSuppressor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

constexpr double kStateFloor = 1e-20;
constexpr double kPowerFloor = 1e-30;
// Bands are one step of log2(125)/31 octave apart, from 120 Hz to 15 kHz.
constexpr double kBandSpan = 125.0;
constexpr double kLowestCentreHz = 120.0;

inline double powerDb(double p) noexcept { return 10.0 * std::log10(std::max(p, kPowerFloor)); }

// Band-pass with a constant 0 dB peak and a bandwidth of one band step.
BiquadCoefficients bandSection(double centreHz, double rate) noexcept {
  const double w = 2.0 * std::numbers::pi * std::min(0.49 * rate, centreHz) / rate;
  const double sinw = std::sin(w);
  const double alpha = sinw * std::sinh(std::log(kBandSpan) / 62.0 * w / std::max(sinw, 1e-9));
  return BiquadCoefficients::normalised(alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w), 1.0 - alpha);
}

// The ten neighbour slots sorted far enough that slots 4 and 5 hold the fifth and sixth smallest
// (a 29-comparator sorting network): minima and maxima per lane, so every band of a vector gets
// the same order statistics as a sort of its own values, without a branch to mispredict.
constexpr std::array<std::array<std::size_t, 2>, 29> kSortTen{
    {{0, 8}, {1, 9}, {2, 7}, {3, 5}, {4, 6}, {0, 2}, {1, 4}, {5, 8}, {7, 9}, {0, 3},
     {2, 4}, {5, 7}, {6, 9}, {0, 1}, {3, 6}, {8, 9}, {1, 5}, {2, 3}, {4, 8}, {6, 7},
     {1, 2}, {3, 5}, {4, 6}, {7, 8}, {2, 3}, {4, 5}, {6, 7}, {3, 4}, {5, 6}}};

// Padding of the band excesses D: slot reads up to six bands past either end stay in the array.
constexpr std::size_t kReach = 6;

// What the update's per-band part reads and writes.
struct NeighbourUpdate {
  const double* D;  // kReach zeros, the n excesses, zeros
  const double* L;
  const double* S;
  const double* N;
  const std::array<std::array<double, ResonanceSuppressor::kMaxBands>, 10>* fill;
  const long long* oddCount;
  double* held;
  double* exponent;
  long long* acting;
  std::size_t bands;
  double cHold, threshold, maxDb, depth, ramp;
};

/** Per band: the held neighbour excess (the median of the neighbours' momentary excesses, so a
    broadband swell, every band rising together, is not taken for a resonance), the excess over
    the expected level, and for an acting band the exponent of its reduction. Each lane does the
    arithmetic of the one-band-at-a-time form. Returns whether any band acts. */
template <typename W>
[[gnu::always_inline]] inline bool neighbourExcessLanes(const NeighbourUpdate& u, std::size_t k) noexcept {
  using namespace lanes;
  using Mask = decltype(W{} < W{});
  W slot[10];
  for (std::size_t s = 0; s < 5; ++s) {
    const std::size_t j = s + 2;
    W below, above, fillBelow, fillAbove;
    loadInto(below, u.D + kReach + k - j);
    loadInto(above, u.D + kReach + k + j);
    loadInto(fillBelow, &(*u.fill)[2 * s][k]);
    loadInto(fillAbove, &(*u.fill)[2 * s + 1][k]);
    slot[2 * s] = below + fillBelow;
    slot[2 * s + 1] = above + fillAbove;
  }
  for (const auto& [a, b] : kSortTen) {
    const W x = slot[a], y = slot[b];
    slot[a] = x < y ? x : y;
    slot[b] = x < y ? y : x;
  }
  Mask odd;
  loadInto(odd, u.oddCount + k);
  W h = odd != 0 ? slot[5] : 0.5 * (slot[4] + slot[5]);
  W held;
  loadInto(held, u.held + k);
  h = h < held ? held * u.cHold + h * (1.0 - u.cHold) : h;
  storeFrom(u.held + k, h);

  W L, S, N;
  loadInto(L, u.L + k);
  loadInto(S, u.S + k);
  loadInto(N, u.N + k);
  const W floorLevel = S + 4.0, expected = (N + h) + u.threshold;
  const W excess = L - (floorLevel < expected ? expected : floorLevel);
  const Mask acting = (L > -75.0) & (excess > 0.0);
  const W capped = excess < u.maxDb ? excess : W{} + u.maxDb;
  storeFrom(u.exponent + k, acting != 0 ? -capped * u.depth * u.ramp / 20.0 : W{});
  storeFrom(u.acting + k, acting);
  return anyLane(acting);
}

/** Per band: the held neighbour excess (the median of the neighbours' momentary excesses, so a
    broadband swell, every band rising together, is not taken for a resonance), the excess over
    the expected level, and for an acting band the exponent of its reduction. Each lane does the
    arithmetic of the one-band-at-a-time form. Returns whether any band acts. */
template <typename V>
[[gnu::always_inline]] inline bool neighbourExcesses(const NeighbourUpdate& u) noexcept {
  bool any = false;
  lanes::forEachVector<V>(
      u.bands, [&]<typename W>(std::size_t k)
                   __attribute__((always_inline)) { any = neighbourExcessLanes<W>(u, k) || any; });
  return any;
}

// What the bands of a segment read, and the sums they add into.
struct BandSegment {
  const double* left;
  const double* right;
  double* removedLeft;  // per sample: the even bands' sum, then the odd bands'
  double* removedRight;
  std::size_t frames, bands;
  double cFast, cMedium, cSlowRise, cSlowFall, cAttack, cRelease;
};

/** Adds a group's removed parts to the even and odd bands' sums: lanes (0, 1), then (2, 3). */
template <typename V>
[[gnu::always_inline]] inline void addPairs(lanes::Lanes2& sum, const V& part) noexcept {
  for (std::size_t l = 0; l < lanes::kWidth<V>; l += 2) sum += lanes::Lanes2{part[l], part[l + 1]};
}

/** The bands over a segment, sample by sample, each sample's bands a group (one band per lane) at
    a time: the groups of one sample are independent, so their recursions overlap. Each lane's
    arithmetic is the per-sample form's and the sums add the bands in its order (even bands in one
    sum, odd bands in the other, as the two lanes of its band pairs did). */
template <typename V, bool Linked>
[[gnu::always_inline]] inline void bandSamples(ResonanceSuppressor::Bands& b, const BandSegment& g) noexcept {
  using namespace lanes;
  constexpr std::size_t kLanes = kWidth<V>;
  const V zero{};
  V one, attack, release, rise, fall;
  broadcastInto(one, 1.0);
  broadcastInto(attack, g.cAttack);
  broadcastInto(release, g.cRelease);
  broadcastInto(rise, g.cSlowRise);
  broadcastInto(fall, g.cSlowFall);
  // A group whose gains and targets are all 1 keeps gain 1 through the segment (the rise snaps to
  // 1) and so removes exactly nothing: adding its zeros would leave the sums' bits as they are.
  std::array<bool, ResonanceSuppressor::kMaxBands> settled{};
  for (std::size_t k = 0; k < g.bands; k += kLanes) {
    V target, gain;
    loadInto(target, &b.target[k]);
    loadInto(gain, &b.gain[k]);
    settled[k] = !anyLane((target != 1.0) | (gain != 1.0));
  }
  const double inFast = 1.0 - g.cFast, inMedium = 1.0 - g.cMedium;
  for (std::size_t i = 0; i < g.frames; ++i) {
    Lanes2 removedL{}, removedR{};
    for (std::size_t k = 0; k < g.bands; k += kLanes) {
      V b0, a1, a2, s1, s2, yl, yr{};
      loadInto(b0, &b.b0[k]);
      loadInto(a1, &b.a1[k]);
      loadInto(a2, &b.a2[k]);
      loadInto(s1, &b.s1[0][k]);
      loadInto(s2, &b.s2[0][k]);
      bandPassStep(b0, a1, a2, g.left[i], s1, s2, yl, kStateFloor);
      storeFrom(&b.s1[0][k], s1);
      storeFrom(&b.s2[0][k], s2);
      V p = yl * yl;
      if constexpr (Linked) {
        loadInto(s1, &b.s1[1][k]);
        loadInto(s2, &b.s2[1][k]);
        bandPassStep(b0, a1, a2, g.right[i], s1, s2, yr, kStateFloor);
        storeFrom(&b.s1[1][k], s1);
        storeFrom(&b.s2[1][k], s2);
        const V m = 0.5 * (yl + yr);
        p = m * m;
      }
      V fast, medium, slow;
      loadInto(fast, &b.fast[k]);
      loadInto(medium, &b.medium[k]);
      loadInto(slow, &b.slow[k]);
      fast = g.cFast * fast + inFast * p;
      storeFrom(&b.fast[k], fast < kPowerFloor ? zero : fast);
      medium = g.cMedium * medium + inMedium * p;
      storeFrom(&b.medium[k], medium < kPowerFloor ? zero : medium);
      const V c = p > slow ? rise : fall;
      slow = c * slow + (1.0 - c) * p;
      storeFrom(&b.slow[k], slow < kPowerFloor ? zero : slow);
      if (settled[k]) continue;

      V target, gain;
      loadInto(target, &b.target[k]);
      loadInto(gain, &b.gain[k]);
      const V toward = target < gain ? attack : release;
      gain = toward * gain + (1.0 - toward) * target;
      gain = gain > 0.999999999 ? one : gain;
      gain = gain < 0.0 ? zero : gain;
      storeFrom(&b.gain[k], gain);
      addPairs(removedL, (1.0 - gain) * yl);
      if constexpr (Linked) addPairs(removedR, (1.0 - gain) * yr);
    }
    storeFrom(g.removedLeft + 2 * i, removedL);
    if constexpr (Linked) storeFrom(g.removedRight + 2 * i, removedR);
  }
}

}  // namespace

ResonanceSuppressor::ResonanceSuppressor(SimdLevel widest) noexcept : kernels_(widest) {}

double ResonanceSuppressor::bandCentreHz(std::size_t band) noexcept {
  return kLowestCentreHz * std::pow(kBandSpan, static_cast<double>(band) / 31.0);
}

double ResonanceSuppressor::bandGain(std::size_t band) const noexcept {
  return band < bandCount_ ? bands_.gain[band] : 1.0;
}

void ResonanceSuppressor::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = sanitiseRate(sampleRate, 1000.0, std::numeric_limits<double>::max());
  bandCount_ = 0;
  while (bandCount_ < kMaxBands && bandCentreHz(bandCount_) <= 0.45 * sampleRate_) ++bandCount_;
  for (std::size_t i = 0; i < kMaxBands; ++i) {
    // A slot without a band passes nothing, so it removes nothing.
    const BiquadCoefficients c =
        i < bandCount_ ? bandSection(bandCentreHz(i), sampleRate_) : BiquadCoefficients{0.0, 0.0, 0.0, 0.0, 0.0};
    bands_.b0[i] = c.b0;
    bands_.a1[i] = c.a1;
    bands_.a2[i] = c.a2;
  }
  cFast_ = smoothingCoefficient(0.010, sampleRate_);
  cMedium_ = smoothingCoefficient(0.300, sampleRate_);
  cSlowRise_ = smoothingCoefficient(1.000, sampleRate_);
  cSlowFall_ = smoothingCoefficient(0.400, sampleRate_);
  warmUpLength_ = std::max(1, static_cast<int>(std::lround(0.25 * sampleRate_ / kUpdateInterval)));
  cHold_ = std::exp(-1.0 / (0.12 * std::max(1000.0, sampleRate_ / kUpdateInterval)));
  computeTimeCoefficients();
  layOutNeighbours();
  kernels_.choose();
  reset();
}

void ResonanceSuppressor::layOutNeighbours() noexcept {
  const std::size_t n = bandCount_;
  for (std::size_t k = 0; k < kMaxBands; ++k) {
    std::array<bool, kNeighbourSlots> present{};
    std::size_t count = 0;
    for (std::size_t s = 0; s < 5; ++s) {
      present[2 * s] = k < n && k >= s + 2;
      present[2 * s + 1] = k + s + 2 < n;
      count += (present[2 * s] ? 1 : 0) + (present[2 * s + 1] ? 1 : 0);
    }
    // As many -inf as +inf leave the median of an even count where it was; an odd count takes one
    // -inf more, and its median is then the sixth smallest of the ten.
    std::size_t low = (kNeighbourSlots - count + 1) / 2;
    for (std::size_t slot = 0; slot < kNeighbourSlots; ++slot) {
      double fill = 0.0;
      if (!present[slot]) {
        fill = low > 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        low -= low > 0 ? 1 : 0;
      }
      neighbours_.fill[slot][k] = fill;
    }
    neighbours_.oddCount[k] = count % 2 == 1 ? -1 : 0;
  }
}

void ResonanceSuppressor::reset() noexcept {
  counter_ = 0;
  initialised_ = false;
  warmUpCount_ = 0;
  for (std::size_t c = 0; c < 2; ++c) {
    bands_.s1[c].fill(0.0);
    bands_.s2[c].fill(0.0);
  }
  bands_.fast.fill(0.0);
  bands_.medium.fill(0.0);
  bands_.slow.fill(0.0);
  bands_.held.fill(0.0);
  bands_.target.fill(1.0);
  bands_.gain.fill(1.0);
}

void ResonanceSuppressor::setSettings(Settings s) noexcept {
  // A value that is not finite takes its lower bound: a NaN depth would otherwise poison every
  // target and silence the output for good.
  s.depth = sanitise(s.depth, 0.0, 1.0, 0.0);
  s.thresholdDb = sanitise(s.thresholdDb, 0.0, 24.0, 0.0);
  s.maxDb = sanitise(s.maxDb, 0.0, 18.0, 0.0);
  s.attackMs = sanitise(s.attackMs, 5.0, 120.0, 5.0);
  s.releaseMs = sanitise(s.releaseMs, 10.0, 400.0, 10.0);
  settings_ = s;
  computeTimeCoefficients();
}

void ResonanceSuppressor::computeTimeCoefficients() noexcept {
  const double rate = std::max(sampleRate_, 1000.0);
  cAttack_ = std::exp(-1000.0 / (std::max(0.01, settings_.attackMs) * rate));
  cRelease_ = std::exp(-1000.0 / (std::max(0.01, settings_.releaseMs) * rate));
}

void ResonanceSuppressor::process(std::span<float> block) noexcept { run<false>(block.data(), nullptr, block.size()); }

void ResonanceSuppressor::processLinked(std::span<float> left, std::span<float> right) noexcept {
  run<true>(left.data(), right.data(), std::min(left.size(), right.size()));
}

template <bool Linked>
void ResonanceSuppressor::run(float* left, float* right, std::size_t frames) noexcept {
  for (std::size_t start = 0; start < frames;) {
    // Up to the next update of the targets, which sees the envelopes after its sample.
    const std::size_t n = std::min(frames - start, kUpdateInterval - static_cast<std::size_t>(counter_));
    runSegment<Linked>(left + start, Linked ? right + start : nullptr, n);
    start += n;
    counter_ += static_cast<int>(n);
    if (counter_ >= static_cast<int>(kUpdateInterval)) {
      counter_ = 0;
      updateTargets();
    }
  }
}

template <bool Linked>
void ResonanceSuppressor::runSegment(float* left, float* right, std::size_t frames) noexcept {
  Segment& s = segment_;
  for (std::size_t i = 0; i < frames; ++i) {
    s.left[i] = finiteSample(left[i]);
    if constexpr (Linked) s.right[i] = finiteSample(right[i]);
  }
  if (!settings_.enabled) {
    // The analysis runs all the same; the input passes (sanitised).
    for (std::size_t i = 0; i < frames; ++i) {
      left[i] = static_cast<float>(s.left[i]);
      if constexpr (Linked) right[i] = static_cast<float>(s.right[i]);
    }
  }
  // Slots past the last band (zero sections, gain 1) remove nothing, so only whole groups that hold
  // a band run.
  const BandSegment g{s.left.data(),
                      s.right.data(),
                      s.removedLeft.data(),
                      s.removedRight.data(),
                      frames,
                      bandCount_,
                      cFast_,
                      cMedium_,
                      cSlowRise_,
                      cSlowFall_,
                      cAttack_,
                      cRelease_};
  kernels_.run([&]<typename V> { bandSamples<V, Linked>(bands_, g); });
  if (!settings_.enabled) return;
  for (std::size_t i = 0; i < frames; ++i) {
    const double outL = s.left[i] - (s.removedLeft[2 * i] + s.removedLeft[2 * i + 1]);
    left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
    if constexpr (Linked) {
      const double outR = s.right[i] - (s.removedRight[2 * i] + s.removedRight[2 * i + 1]);
      right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
    }
  }
}

std::array<double, ResonanceSuppressor::kMaxBands> ResonanceSuppressor::neighbourhoodLevels(
    const std::array<double, kMaxBands>& A, std::size_t n) noexcept {
  std::array<double, kMaxBands> N{};
  for (std::size_t k = 2; k + 3 <= n; ++k) {
    const std::size_t pairs = std::min(std::min<std::size_t>(k, 6) - 1, n - k - 2);
    double sum = 0.0;
    for (std::size_t j = 2; j <= pairs + 1; ++j) sum += 0.5 * (A[k - j] + A[k + j]);
    N[k] = sum / static_cast<double>(pairs);
  }
  const double lowSlope = std::clamp(N[2] - N[3], -12.0, 12.0);
  N[1] = N[2] + lowSlope;
  N[0] = N[2] + 2.0 * lowSlope;
  const double highSlope = std::clamp(N[n - 3] - N[n - 4], -12.0, 12.0);
  N[n - 2] = N[n - 3] + highSlope;
  N[n - 1] = N[n - 3] + 2.0 * highSlope;

  return N;
}

void ResonanceSuppressor::updateTargets() noexcept {
  const std::size_t n = bandCount_;
  // Too few bands to tell a resonance from its neighbourhood.
  if (n <= 7) {
    bands_.target.fill(1.0);
    return;
  }

  // The three envelopes' levels in one batch of logarithms: fast, medium, slow, n values each.
  std::array<double, 3 * kMaxBands> levels{};
  for (std::size_t k = 0; k < n; ++k) {
    levels[k] = std::max(bands_.fast[k], kPowerFloor);
    levels[n + k] = std::max(bands_.medium[k], kPowerFloor);
    levels[2 * n + k] = std::max(bands_.slow[k], kPowerFloor);
  }
  vectormath::log10(std::span(levels).first(3 * n), levels);
  std::array<double, kMaxBands> L{}, A{}, S{};
  double meanL = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    L[k] = 10.0 * levels[k];
    A[k] = 10.0 * levels[n + k];
    S[k] = 10.0 * levels[2 * n + k];
    // Within a hair of the -75 dB floor below which a band is never reduced, the vector logarithm
    // may land on the other side than the C library's: there the C library decides.
    if (std::abs(L[k] + 75.0) < 1e-9) L[k] = powerDb(bands_.fast[k]);
    meanL += L[k];
  }
  meanL /= static_cast<double>(n);
  // Likewise within a hair of the -80 dB silence that restarts the analysis.
  if (std::abs(meanL + 80.0) < 1e-9) {
    meanL = 0.0;
    for (std::size_t k = 0; k < n; ++k) meanL += powerDb(bands_.fast[k]);
    meanL /= static_cast<double>(n);
  }
  if (meanL < -80.0) {
    initialised_ = false;
    warmUpCount_ = 0;
    bands_.held.fill(0.0);
    bands_.target.fill(1.0);
    return;
  }
  if (!initialised_) {
    // Start the averages from the first sound so they need not climb up from silence.
    for (std::size_t k = 0; k < n; ++k) {
      bands_.medium[k] = bands_.slow[k] = bands_.fast[k];
      A[k] = S[k] = L[k];
    }
    initialised_ = true;
  }
  warmUpCount_ = std::min(warmUpCount_ + 1, warmUpLength_);
  const double ramp = static_cast<double>(warmUpCount_) / static_cast<double>(warmUpLength_);

  const std::array<double, kMaxBands> N = neighbourhoodLevels(A, n);

  std::array<double, kMaxBands + 2 * kReach> D{};
  for (std::size_t k = 0; k < n; ++k) D[kReach + k] = L[k] - A[k];

  // The reductions' powers of ten in one batch: an exponent per acting band.
  std::array<double, kMaxBands> exponent{};
  std::array<long long, kMaxBands> acting{};
  const NeighbourUpdate u{D.data(),
                          L.data(),
                          S.data(),
                          N.data(),
                          &neighbours_.fill,
                          neighbours_.oddCount.data(),
                          bands_.held.data(),
                          exponent.data(),
                          acting.data(),
                          n,
                          cHold_,
                          settings_.thresholdDb,
                          settings_.maxDb,
                          settings_.depth,
                          ramp};
  const bool anyActing = kernels_.run([&]<typename V> { return neighbourExcesses<V>(u); });
  if (!anyActing) {
    bands_.target.fill(1.0);
    return;
  }
  std::array<double, kMaxBands> r{};
  vectormath::pow(10.0, std::span(exponent).first(n), r);
  double total = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    r[k] = acting[k] != 0 ? 1.0 - r[k] : 0.0;
    total += r[k];
  }
  // Never remove more than two bands' worth in total.
  const double scale = total > 2.0 ? 2.0 / total : 1.0;
  for (std::size_t k = 0; k < n; ++k) bands_.target[k] = std::clamp(1.0 - r[k] * scale, 0.0, 1.0);
  for (std::size_t k = n; k < kMaxBands; ++k) bands_.target[k] = 1.0;
}

}  // namespace corvane::dsp
