#include "dsp/vocal/KeyScaleSpectralStage.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/DspConventions.h"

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
constexpr double kDecaySpan = 10.59399;

inline double flushState(double s) noexcept { return std::abs(s) < kStateFloor ? 0.0 : s; }
inline double flushPower(double p) noexcept { return p < kPowerFloor ? 0.0 : p; }

BiquadCoefficients probeSection(double f, double q, double rate) noexcept {
  const double r = std::max(rate, 1000.0);
  return cookbook::bandPass(std::min(std::max(f, 10.0), 0.49 * r), q, r);
}

}  // namespace

void KeyScaleSpectralStage::prepare(double sampleRate) noexcept {
  // A rate that is not finite counts as 48 kHz; there is no ceiling.
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, std::numeric_limits<double>::max());
  k200_ = 1.0 - smoothingCoefficient(0.200, sampleRate_);
  k900_ = 1.0 - smoothingCoefficient(0.900, sampleRate_);
  k1_5_ = 1.0 - smoothingCoefficient(0.0015, sampleRate_);
  k150_ = 1.0 - smoothingCoefficient(0.150, sampleRate_);
  k2_5_ = 1.0 - smoothingCoefficient(0.0025, sampleRate_);
  rebuildProbes();
  reset();
  updateActive();
}

void KeyScaleSpectralStage::reset() noexcept {
  clearProbeState();
  fast_ = slow_ = 0.0;
  duckFactor_ = 1.0;
}

void KeyScaleSpectralStage::clearProbeState() noexcept {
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

void KeyScaleSpectralStage::observe(double s) noexcept {
  const double power = s * s;
  fast_ = flushPower(fast_ + k2_5_ * (power - fast_));
  slow_ = flushPower(slow_ + k150_ * (power - slow_));
  const double tau =
      std::clamp(((fast_ + 1e-12) / (slow_ + 1e-12) - kTransientRatioLow) / kTransientRatioSpan, 0.0, 1.0);
  const double duckTarget = 1.0 - tau * settings_.duck;
  duckFactor_ += (duckTarget < duckFactor_ ? k1_5_ : k150_) * (duckTarget - duckFactor_);

  const bool sounding = slow_ > 1e-8;
  const double window = std::max(ratioHigh_ - ratioLow_, 1e-9);
  const double liftScale = settings_.liftEnabled ? liftFactor_ : 0.0;
  const double amount = settings_.amount;
  const std::size_t count = probeCount_;
  for (std::size_t k = 0; k < count; ++k) {
    const double n = p_.nb0[k] * s + p_.an1[k];
    p_.an1[k] = flushState(p_.an2[k] - p_.na1[k] * n);
    p_.an2[k] = flushState(-p_.nb0[k] * s - p_.na2[k] * n);
    const double w = p_.wb0[k] * s + p_.aw1[k];
    p_.aw1[k] = flushState(p_.aw2[k] - p_.wa1[k] * w);
    p_.aw2[k] = flushState(-p_.wb0[k] * s - p_.wa2[k] * w);

    const double narrowEnv = flushPower(p_.narrowEnv[k] + k200_ * (n * n - p_.narrowEnv[k]));
    const double wideEnv = flushPower(p_.wideEnv[k] + k200_ * (w * w - p_.wideEnv[k]));
    p_.narrowEnv[k] = narrowEnv;
    p_.wideEnv[k] = wideEnv;
    const double held = p_.held[k];
    // Rises at once, else decays towards the envelope; the decayed value never falls below the
    // envelope, so one max (no branch on a noisy comparison) does both.
    p_.held[k] = std::max(narrowEnv, flushPower(held + k900_ * (narrowEnv - held)));

    double e = 0.0;
    if (sounding && narrowEnv > 1e-9) {
      // How much the partial stands out of its wider neighbourhood.
      const double rho = std::clamp((narrowEnv / (wideEnv + 1e-30) - ratioLow_) / window, 0.0, 1.0);
      double h = 0.0;
      if (p_.inScale[k] == 0) {
        h = rho * cutFactor_;
      } else if (liftScale != 0.0) {
        const double decay = std::clamp((p_.held[k] / std::max(narrowEnv, 1e-30) - kDecayLow) / kDecaySpan, 0.0, 1.0);
        h = rho * decay * liftScale;
      }
      e = p_.weight[k] * amount * h;
    }
    double action = p_.action[k] + k200_ * (e - p_.action[k]);
    if (std::abs(action) < kPowerFloor) action = 0.0;
    p_.action[k] = action;
    p_.coefficient[k] = action * duckFactor_;
  }
}

void KeyScaleSpectralStage::process(std::span<float> block) noexcept {
  if (active_) run<false>(block.data(), nullptr, block.size());
}

void KeyScaleSpectralStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (active_) run<true>(left.data(), right.data(), std::min(left.size(), right.size()));
}

template <bool Linked>
void KeyScaleSpectralStage::run(float* left, float* right, std::size_t frames) noexcept {
  const std::size_t count = probeCount_;
  for (std::size_t i = 0; i < frames; ++i) {
    const double xl = finiteSample(left[i]);
    const double xr = Linked ? finiteSample(right[i]) : 0.0;
    observe(Linked ? 0.5 * (xl + xr) : xl);
    double addL = 0.0, addR = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      const double c = p_.coefficient[k];
      const double yl = p_.nb0[k] * xl + p_.ps1[0][k];
      p_.ps1[0][k] = flushState(p_.ps2[0][k] - p_.na1[k] * yl);
      p_.ps2[0][k] = flushState(-p_.nb0[k] * xl - p_.na2[k] * yl);
      addL += c * yl;
      if constexpr (Linked) {
        const double yr = p_.nb0[k] * xr + p_.ps1[1][k];
        p_.ps1[1][k] = flushState(p_.ps2[1][k] - p_.na1[k] * yr);
        p_.ps2[1][k] = flushState(-p_.nb0[k] * xr - p_.na2[k] * yr);
        addR += c * yr;
      }
    }
    const double outL = xl + addL;
    left[i] = std::isfinite(outL) ? static_cast<float>(outL) : 0.0f;
    if constexpr (Linked) {
      const double outR = xr + addR;
      right[i] = std::isfinite(outR) ? static_cast<float>(outR) : 0.0f;
    }
  }
}

}  // namespace corvane::dsp
