#include "dsp/vocal/KeyScaleSpectralStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"

namespace corvane::dsp {

namespace {

constexpr double kStateFloor = 1e-20;
constexpr double kPowerFloor = 1e-30;
constexpr double kMinConfidence = 0.15;

// Intervals above the root.
constexpr std::array<int, 3> kMajorTriad{0, 4, 7};
constexpr std::array<int, 3> kMinorTriad{0, 3, 7};
constexpr std::array<double, 12> kMajorOutsideWeight{0, 1.0, 0, 0.35, 0, 0, 0.55, 0, 0.5, 0, 0.35, 0};
constexpr std::array<double, 12> kMinorOutsideWeight{0, 0.35, 0, 0, 1.0, 0, 0.55, 0, 0, 0.45, 0, 0.3};

// Transient measure: the fast/slow power ratio between 2 dB and 3.5 dB maps to 0…1.
constexpr double kTransientRatioLow = 1.5848931924611136;
constexpr double kTransientRatioSpan = 0.6538279461072258;
// A lift probe acts once its partial has decayed 3 dB to 11 dB below its held level.
constexpr double kDecayLow = 1.99526;
constexpr double kPerDecaySpan = 1.0 / 10.59399;

inline double flushPower(double p) noexcept { return p < kPowerFloor ? 0.0 : p; }

BiquadCoefficients probeSection(double f, double q, double rate) noexcept {
  const double r = std::max(rate, 1000.0);
  return cookbook::bandPass(std::min(std::max(f, 10.0), 0.49 * r), q, r);
}

// What every probe of a chunk reads, the group's scratch and the two sums it adds into.
struct ProbeChunk {
  const double* input;
  const double* left;
  const double* right;
  const double* duck;
  const double* gate;
  double* coefficients;  // the group's coefficient vector per sample
  double* termsLeft;     // the group's terms of each channel's sum per sample
  double* termsRight;
  double* addLeft;
  double* addRight;
  std::size_t frames, count;
  double k200, k900, ratioLow, perWindow, amount, cutFactor, liftScale;
};

enum class Pass { mono, monoShared, linked };

/** `std::clamp(v, 0.0, 1.0)` per lane, NaN passing through as there: max(0, v), then min(1, ·). */
template <typename V>
[[gnu::always_inline]] inline void clampUnitBy(V& v, const V& zero, const V& one) noexcept {
  lanes::largerInto(v, zero, v);
  lanes::smallerInto(v, one, v);
}

/** Adds a run's terms (`kSpan` per sample, the first `used` of them) to a channel's sum, probe by
    probe. */
template <std::size_t kSpan>
[[gnu::always_inline]] inline void addTerms(const double* terms, double* sum, std::size_t frames,
                                            std::size_t used) noexcept {
  if (used == kSpan) {
    for (std::size_t i = 0; i < frames; ++i) {
      double total = sum[i];
      for (std::size_t l = 0; l < kSpan; ++l) total += terms[i * kSpan + l];
      sum[i] = total;
    }
    return;
  }
  for (std::size_t i = 0; i < frames; ++i)
    for (std::size_t l = 0; l < used; ++l) sum[i] += terms[i * kSpan + l];
}

/** A run of G neighbouring groups of probes (one probe per lane, from `first`) over the chunk, the
    groups interleaved in each loop so that their recursions overlap, each state in a register: the
    analysis sections, envelopes, held levels and actions give each sample's coefficients; the
    processing sections give the terms; the terms join each channel's sum. Each lane's arithmetic
    is the per-sample form's, in its order, but for two things. The sections' states (below 1e-20)
    and the analysis envelopes (below 1e-30) are flushed once, at the end of the chunk, rather than
    at every step, where the flushes sat on the recursions' critical paths: a state under 1e-20
    moves its section's output by less than that, and an envelope under 1e-30 lies far below the
    gate (1e-9) that lets a probe act, so nothing a flush decides can change. And the two divisions
    by constants (the ratio window, the decay span) are multiplications by their reciprocals, a
    rounding apart; both results are clamped to [0, 1] and feed smoothed actions, so no decision
    turns on them. The sums add the probes in the same order as one probe at a time. */
template <typename V, Pass P, bool Lifts, std::size_t G>
[[gnu::always_inline]] inline void probeGroup(KeyScaleSpectralStage::Probes& p, std::size_t first,
                                              const ProbeChunk& c) noexcept {
  using namespace lanes;
  constexpr std::size_t kLanes = kWidth<V>;
  constexpr std::size_t kSpan = kLanes * G;
  constexpr bool kLinked = P == Pass::linked;
  constexpr bool kShared = P == Pass::monoShared;
  using Mask = lanes::LaneMask<V>;
  V nb0[G], na1[G], na2[G];
  for (std::size_t g = 0; g < G; ++g) {
    const std::size_t at = first + g * kLanes;
    loadInto(nb0[g], &p.nb0[at]);
    loadInto(na1[g], &p.na1[at]);
    loadInto(na2[g], &p.na2[at]);
  }
  {
    V wb0[G], wa1[G], wa2[G], weightAmount[G];
    Mask cuts[G];
    V an1[G], an2[G], aw1[G], aw2[G], narrowEnv[G], wideEnv[G], held[G], action[G];
    for (std::size_t g = 0; g < G; ++g) {
      const std::size_t at = first + g * kLanes;
      loadInto(wb0[g], &p.wb0[at]);
      loadInto(wa1[g], &p.wa1[at]);
      loadInto(wa2[g], &p.wa2[at]);
      V weight, inScale;
      loadInto(weight, &p.weight[at]);
      weightAmount[g] = weight * c.amount;
      for (std::size_t l = 0; l < kLanes; ++l) inScale[l] = p.inScale[at + l] != 0 ? 1.0 : 0.0;
      cuts[g] = inScale == 0.0;
      loadInto(an1[g], &p.an1[at]);
      loadInto(an2[g], &p.an2[at]);
      loadInto(aw1[g], &p.aw1[at]);
      loadInto(aw2[g], &p.aw2[at]);
      loadInto(narrowEnv[g], &p.narrowEnv[at]);
      loadInto(wideEnv[g], &p.wideEnv[at]);
      loadInto(held[g], &p.held[at]);
      loadInto(action[g], &p.action[at]);
    }
    const V zero{};
    V tiny, one;
    broadcastInto(tiny, 1e-30);
    broadcastInto(one, 1.0);
    // The section and envelope recursions first, their envelopes parked in the scratch the second
    // loop overwrites slot by slot (the narrow envelope where the coefficients go, the wide one in
    // the right channel's terms, which the processing sections fill only later): the divisions,
    // off every recursion but the actions', then no longer crowd the short loop-carried chains.
    double* const narrowAt = c.coefficients;
    double* const wideAt = c.termsRight;
    double* const outputAt = c.termsLeft;  // the narrow sections' outputs when the left channel shares them
    for (std::size_t i = 0; i < c.frames; ++i) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < G; ++g) {
        V n, w;
        bandPassStepUnflushed(nb0[g], na1[g], na2[g], c.input[i], an1[g], an2[g], n);
        bandPassStepUnflushed(wb0[g], wa1[g], wa2[g], c.input[i], aw1[g], aw2[g], w);
        narrowEnv[g] = narrowEnv[g] + c.k200 * (n * n - narrowEnv[g]);
        wideEnv[g] = wideEnv[g] + c.k200 * (w * w - wideEnv[g]);
        const std::size_t slot = i * kSpan + g * kLanes;
        storeFrom(narrowAt + slot, narrowEnv[g]);
        storeFrom(wideAt + slot, wideEnv[g]);
        if constexpr (kShared) storeFrom(outputAt + slot, n);
      }
    }
    for (std::size_t i = 0; i < c.frames; ++i) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < G; ++g) {
        const std::size_t slot = i * kSpan + g * kLanes;
        V narrow, wide;
        loadInto(narrow, narrowAt + slot);
        loadInto(wide, wideAt + slot);
        V decayed = held[g] + c.k900 * (narrow - held[g]);
        decayed = decayed < kPowerFloor ? zero : decayed;
        largerInto(held[g], decayed, narrow);  // narrow < decayed ? decayed : narrow

        // How much the partial stands out of its wider neighbourhood, and (lifts) how far it decayed.
        V rho = (narrow / (wide + 1e-30) - c.ratioLow) * c.perWindow;
        clampUnitBy(rho, zero, one);
        // A chord-tone probe lifts only while lifts are on (and then `Lifts` is set).
        V lift = zero;
        if constexpr (Lifts) {
          V floored;
          largerInto(floored, tiny, narrow);  // narrow < 1e-30 ? 1e-30 : narrow
          V decay = (held[g] / floored - kDecayLow) * kPerDecaySpan;
          clampUnitBy(decay, zero, one);
          lift = rho * decay * c.liftScale;
        }
        const V h = cuts[g] ? rho * c.cutFactor : lift;
        const V e = narrow > c.gate[i] ? weightAmount[g] * h : zero;
        action[g] = action[g] + c.k200 * (e - action[g]);
        flushBelow(action[g], kPowerFloor);
        const V coefficient = action[g] * c.duck[i];
        storeFrom(c.coefficients + slot, coefficient);
        // The left processing section would repeat the narrow analysis section step for step.
        if constexpr (kShared) {
          V n;
          loadInto(n, outputAt + slot);
          storeFrom(c.termsLeft + slot, coefficient * n);
        }
      }
    }
    for (std::size_t g = 0; g < G; ++g) {
      const std::size_t at = first + g * kLanes;
      flushBelow(an1[g], kStateFloor);
      flushBelow(an2[g], kStateFloor);
      flushBelow(aw1[g], kStateFloor);
      flushBelow(aw2[g], kStateFloor);
      narrowEnv[g] = narrowEnv[g] < kPowerFloor ? zero : narrowEnv[g];
      wideEnv[g] = wideEnv[g] < kPowerFloor ? zero : wideEnv[g];
      storeFrom(&p.an1[at], an1[g]);
      storeFrom(&p.an2[at], an2[g]);
      storeFrom(&p.aw1[at], aw1[g]);
      storeFrom(&p.aw2[at], aw2[g]);
      storeFrom(&p.narrowEnv[at], narrowEnv[g]);
      storeFrom(&p.wideEnv[at], wideEnv[g]);
      storeFrom(&p.held[at], held[g]);
      storeFrom(&p.action[at], action[g]);
    }
    if (c.frames > 0)
      std::memcpy(&p.coefficient[first], c.coefficients + (c.frames - 1) * kSpan, kSpan * sizeof(double));
  }

  // The processing sections of every group (and in linked blocks both channels) side by side:
  // their recursions are independent and overlap.
  if constexpr (kLinked) {
    V s1l[G], s2l[G], s1r[G], s2r[G];
    for (std::size_t g = 0; g < G; ++g) {
      const std::size_t at = first + g * kLanes;
      loadInto(s1l[g], &p.ps1[0][at]);
      loadInto(s2l[g], &p.ps2[0][at]);
      loadInto(s1r[g], &p.ps1[1][at]);
      loadInto(s2r[g], &p.ps2[1][at]);
    }
    for (std::size_t i = 0; i < c.frames; ++i) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < G; ++g) {
        V yl, yr, coefficient;
        bandPassStepUnflushed(nb0[g], na1[g], na2[g], c.left[i], s1l[g], s2l[g], yl);
        bandPassStepUnflushed(nb0[g], na1[g], na2[g], c.right[i], s1r[g], s2r[g], yr);
        loadInto(coefficient, c.coefficients + i * kSpan + g * kLanes);
        storeFrom(c.termsLeft + i * kSpan + g * kLanes, coefficient * yl);
        storeFrom(c.termsRight + i * kSpan + g * kLanes, coefficient * yr);
      }
    }
    for (std::size_t g = 0; g < G; ++g) {
      const std::size_t at = first + g * kLanes;
      flushBelow(s1l[g], kStateFloor);
      flushBelow(s2l[g], kStateFloor);
      flushBelow(s1r[g], kStateFloor);
      flushBelow(s2r[g], kStateFloor);
      storeFrom(&p.ps1[0][at], s1l[g]);
      storeFrom(&p.ps2[0][at], s2l[g]);
      storeFrom(&p.ps1[1][at], s1r[g]);
      storeFrom(&p.ps2[1][at], s2r[g]);
    }
  } else if constexpr (!kShared) {
    V s1[G], s2[G];
    for (std::size_t g = 0; g < G; ++g) {
      loadInto(s1[g], &p.ps1[0][first + g * kLanes]);
      loadInto(s2[g], &p.ps2[0][first + g * kLanes]);
    }
    for (std::size_t i = 0; i < c.frames; ++i) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < G; ++g) {
        V y, coefficient;
        bandPassStepUnflushed(nb0[g], na1[g], na2[g], c.left[i], s1[g], s2[g], y);
        loadInto(coefficient, c.coefficients + i * kSpan + g * kLanes);
        storeFrom(c.termsLeft + i * kSpan + g * kLanes, coefficient * y);
      }
    }
    for (std::size_t g = 0; g < G; ++g) {
      flushBelow(s1[g], kStateFloor);
      flushBelow(s2[g], kStateFloor);
      storeFrom(&p.ps1[0][first + g * kLanes], s1[g]);
      storeFrom(&p.ps2[0][first + g * kLanes], s2[g]);
    }
  }

  const std::size_t used = std::min(kSpan, c.count - first);
  addTerms<kSpan>(c.termsLeft, c.addLeft, c.frames, used);
  if constexpr (kLinked) addTerms<kSpan>(c.termsRight, c.addRight, c.frames, used);
}

template <typename V, Pass P, std::size_t G>
[[gnu::always_inline]] inline void probeRun(KeyScaleSpectralStage::Probes& p, std::size_t first,
                                            const ProbeChunk& c) noexcept {
  // The decay measure (a division per sample) only where a lane lifts.
  constexpr std::size_t kSpan = lanes::kWidth<V> * G;
  bool lifts = false;
  for (std::size_t l = 0; l < kSpan && first + l < c.count; ++l) lifts = lifts || p.inScale[first + l] != 0;
  if (lifts && c.liftScale != 0.0)
    probeGroup<V, P, true, G>(p, first, c);
  else
    probeGroup<V, P, false, G>(p, first, c);
}

/** Two groups at a time while more than one group's probes are left, then the last group alone. A
    pair never reaches past the probe arrays: it starts at a multiple of its width, below the count. */
template <typename V, Pass P>
[[gnu::always_inline]] inline void probeGroups(KeyScaleSpectralStage::Probes& p, const ProbeChunk& c) noexcept {
  constexpr std::size_t kLanes = lanes::kWidth<V>;
  static_assert(KeyScaleSpectralStage::kMaxProbes % (2 * kLanes) == 0);
  std::size_t first = 0;
  for (; first + kLanes < c.count; first += 2 * kLanes) probeRun<V, P, 2>(p, first, c);
  if (first < c.count) probeRun<V, P, 1>(p, first, c);
}

template <typename V>
[[gnu::always_inline]] inline void runProbes(KeyScaleSpectralStage::Probes& p, const ProbeChunk& c,
                                             Pass pass) noexcept {
  switch (pass) {
    case Pass::mono:
      probeGroups<V, Pass::mono>(p, c);
      break;
    case Pass::monoShared:
      probeGroups<V, Pass::monoShared>(p, c);
      break;
    case Pass::linked:
      probeGroups<V, Pass::linked>(p, c);
      break;
  }
}

}  // namespace

KeyScaleSpectralStage::KeyScaleSpectralStage(SimdLevel widest) noexcept : kernels_(widest) {}

void KeyScaleSpectralStage::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, std::numeric_limits<double>::max());
  k200_ = 1.0 - smoothingCoefficient(0.200, sampleRate_);
  k900_ = 1.0 - smoothingCoefficient(0.900, sampleRate_);
  k1_5_ = 1.0 - smoothingCoefficient(0.0015, sampleRate_);
  k150_ = 1.0 - smoothingCoefficient(0.150, sampleRate_);
  k2_5_ = 1.0 - smoothingCoefficient(0.0025, sampleRate_);
  rebuildProbes();
  kernels_.choose();
  reset();
  updateActive();
}

void KeyScaleSpectralStage::reset() noexcept {
  clearProbeState();
  fast_ = slow_ = 0.0;
  duckFactor_ = 1.0;
}

void KeyScaleSpectralStage::clearProbeState() noexcept {
  leftSharesAnalysis_ = true;
  p_.an1.fill(0.0);
  p_.an2.fill(0.0);
  p_.aw1.fill(0.0);
  p_.aw2.fill(0.0);
  for (std::size_t c = 0; c < 2; ++c) {
    p_.ps1[c].fill(0.0);
    p_.ps2[c].fill(0.0);
  }
  p_.narrowEnv.fill(0.0);
  p_.wideEnv.fill(0.0);
  p_.held.fill(0.0);
  p_.action.fill(0.0);
  p_.coefficient.fill(0.0);
}

KeyScaleSpectralStage::Limits KeyScaleSpectralStage::limits() const noexcept {
  Limits l;
  l.top = std::min(0.45 * sampleRate_, settings_.maxHz > 0.0 ? settings_.maxHz : 2000.0);
  l.liftTop = std::min(l.top, settings_.liftMaxHz > 0.0 ? settings_.liftMaxHz : 1200.0);
  l.bottom = std::max(settings_.minHz, 40.0);
  return l;
}

void KeyScaleSpectralStage::setSettings(KeyScaleSpectralSettings s) noexcept {
  s.amount = sanitise(s.amount, 0.0, 1.0, 0.0);
  s.maxCutDb = sanitise(s.maxCutDb, 0.0, 4.0, 0.0);
  s.liftDb = sanitise(s.liftDb, 0.0, 2.0, 0.0);
  s.minKeyConfidence = sanitise(s.minKeyConfidence, 0.0, 1.0, 0.0);
  s.duck = sanitise(s.duck, 0.0, 1.0, 0.0);
  s.ratioOffsetDb = sanitise(s.ratioOffsetDb, 0.0, 6.0, 0.0);
  s.minHz = std::isfinite(s.minHz) ? std::max(s.minHz, 40.0) : 40.0;
  if (!(s.maxHz > 0.0)) s.maxHz = 0.0;  // NaN and anything not above 0 mean the default
  if (!(s.liftMaxHz > 0.0)) s.liftMaxHz = 0.0;
  settings_ = s;

  cutFactor_ = std::pow(10.0, -s.maxCutDb / 20.0) - 1.0;
  liftFactor_ = std::pow(10.0, s.liftDb / 20.0) - 1.0;
  const double lower = std::pow(10.0, -s.ratioOffsetDb / 10.0);
  ratioLow_ = 0.36308 * lower;
  ratioHigh_ = 0.81283 * lower;

  // The frequency limits shape the probe set: a key that arrived before these settings must not
  // keep probes built for other limits.
  if (limits() != builtLimits_) rebuildProbes();
  updateActive();
}

void KeyScaleSpectralStage::setDetectedKey(int root, analysis::MusicMode mode, double confidence) noexcept {
  const auto m = static_cast<std::uint8_t>(mode);
  const bool hasKey = root >= 0 && root <= 11 && m != 0;
  // Canonical pair: every form of "no key" is (-1, 0) and every minor-like mode is 2, so the
  // comparison only sees real key changes.
  const int newRoot = hasKey ? root : -1;
  const std::uint8_t newMode = hasKey ? (m == 1 ? 1 : 2) : 0;
  confidence_ = hasKey && std::isfinite(confidence) ? std::clamp(confidence, 0.0, 1.0) : 0.0;
  if (newRoot != root_ || newMode != mode_) {
    root_ = newRoot;
    mode_ = newMode;
    rebuildProbes();
  }
  updateActive();
}

void KeyScaleSpectralStage::updateActive() noexcept {
  active_ = settings_.enabled && settings_.amount > 0.0 && probeCount_ > 0 && root_ >= 0 &&
            confidence_ >= settings_.minKeyConfidence && confidence_ >= kMinConfidence;
}

void KeyScaleSpectralStage::rebuildProbes() noexcept {
  ++builds_;
  probeCount_ = cutCount_ = liftCount_ = 0;
  builtLimits_ = limits();
  clearProbeState();
  // Empty slots are identity sections that pass nothing into the sum.
  p_.nb0.fill(0.0);
  p_.na1.fill(0.0);
  p_.na2.fill(0.0);
  p_.wb0.fill(0.0);
  p_.wa1.fill(0.0);
  p_.wa2.fill(0.0);
  p_.frequency.fill(0.0);
  p_.weight.fill(0.0);
  p_.inScale.fill(0);
  if (root_ < 0) {
    scale_.set(0, ScaleKind::Chromatic);
    return;
  }
  const bool major = mode_ == 1;
  scale_.set(root_, major ? ScaleKind::Major : ScaleKind::NaturalMinor);
  const auto& triad = major ? kMajorTriad : kMinorTriad;
  const auto& outside = major ? kMajorOutsideWeight : kMinorOutsideWeight;

  const Limits l = builtLimits_;
  const double width = std::max(1.0, l.bottom);
  for (int note = 0; note < 128; ++note) {
    const double f = 440.0 * std::pow(2.0, (note - 69) / 12.0);
    if (f < l.bottom) continue;
    if (f > l.top) break;
    const int interval = ((note - root_) % 12 + 12) % 12;
    const bool inScale = scale_.containsPitchClass(note);
    double base = 0.0;
    if (inScale) {
      if (f > l.liftTop || std::find(triad.begin(), triad.end(), interval) == triad.end()) continue;
      base = 1.0;
    } else {
      base = outside[static_cast<std::size_t>(interval)];
      if (base == 0.0) continue;
    }
    if (probeCount_ == kMaxProbes) break;
    const std::size_t i = probeCount_++;
    (inScale ? liftCount_ : cutCount_)++;
    p_.frequency[i] = f;
    p_.inScale[i] = inScale ? 1 : 0;
    p_.weight[i] = base * (0.5 + 0.5 * std::clamp((f - l.bottom) / width, 0.0, 1.0));
    const BiquadCoefficients narrow = probeSection(f, 14.0, sampleRate_);
    const BiquadCoefficients wide = probeSection(f, 1.4, sampleRate_);
    p_.nb0[i] = narrow.b0;
    p_.na1[i] = narrow.a1;
    p_.na2[i] = narrow.a2;
    p_.wb0[i] = wide.b0;
    p_.wa1[i] = wide.a1;
    p_.wa2[i] = wide.a2;
  }
}

void KeyScaleSpectralStage::process(std::span<float> block) noexcept {
  if (active_) run<false>(block.data(), nullptr, block.size());
}

void KeyScaleSpectralStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!active_) return;
  if (leftSharesAnalysis_) {
    p_.ps1[0] = p_.an1;
    p_.ps2[0] = p_.an2;
    leftSharesAnalysis_ = false;
  }
  run<true>(left.data(), right.data(), std::min(left.size(), right.size()));
}

template <bool Linked>
void KeyScaleSpectralStage::run(float* left, float* right, std::size_t frames) noexcept {
  for (std::size_t start = 0; start < frames; start += kChunk)
    runChunk<Linked>(left + start, Linked ? right + start : nullptr, std::min(kChunk, frames - start));
}

void KeyScaleSpectralStage::followLevel(std::size_t frames) noexcept {
  const double duck = settings_.duck;
  const double infinity = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < frames; ++i) {
    const double s = chunk_.input[i];
    const double power = s * s;
    fast_ = flushPower(fast_ + k2_5_ * (power - fast_));
    slow_ = flushPower(slow_ + k150_ * (power - slow_));
    const double tau =
        std::clamp(((fast_ + 1e-12) / (slow_ + 1e-12) - kTransientRatioLow) / kTransientRatioSpan, 0.0, 1.0);
    const double duckTarget = 1.0 - tau * duck;
    duckFactor_ += (duckTarget < duckFactor_ ? k1_5_ : k150_) * (duckTarget - duckFactor_);
    chunk_.duck[i] = duckFactor_;
    // Nothing acts while the whole signal is near silence.
    chunk_.gate[i] = slow_ > 1e-8 ? 1e-9 : infinity;
  }
}

template <bool Linked>
void KeyScaleSpectralStage::runChunk(float* left, float* right, std::size_t frames) noexcept {
  for (std::size_t i = 0; i < frames; ++i) {
    const double xl = finiteSample(left[i]);
    chunk_.left[i] = xl;
    if constexpr (Linked) {
      const double xr = finiteSample(right[i]);
      chunk_.right[i] = xr;
      chunk_.input[i] = 0.5 * (xl + xr);
    } else {
      chunk_.input[i] = xl;
    }
  }
  followLevel(frames);
  std::fill_n(chunk_.addLeft.begin(), frames, 0.0);
  if constexpr (Linked) std::fill_n(chunk_.addRight.begin(), frames, 0.0);

  const ProbeChunk c{chunk_.input.data(),
                     chunk_.left.data(),
                     chunk_.right.data(),
                     chunk_.duck.data(),
                     chunk_.gate.data(),
                     chunk_.coefficients.data(),
                     chunk_.termsLeft.data(),
                     chunk_.termsRight.data(),
                     chunk_.addLeft.data(),
                     chunk_.addRight.data(),
                     frames,
                     probeCount_,
                     k200_,
                     k900_,
                     ratioLow_,
                     1.0 / std::max(ratioHigh_ - ratioLow_, 1e-9),
                     settings_.amount,
                     cutFactor_,
                     settings_.liftEnabled ? liftFactor_ : 0.0};
  const Pass pass = Linked ? Pass::linked : (leftSharesAnalysis_ ? Pass::monoShared : Pass::mono);
  kernels_.run([&]<typename V> { runProbes<V>(p_, c, pass); });

  for (std::size_t i = 0; i < frames; ++i) {
    const double outL = chunk_.left[i] + chunk_.addLeft[i];
    left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
    if constexpr (Linked) {
      const double outR = chunk_.right[i] + chunk_.addRight[i];
      right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
    }
  }
}

}  // namespace corvane::dsp
