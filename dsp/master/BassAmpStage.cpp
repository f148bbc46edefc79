#include "dsp/master/BassAmpStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/master/HarshnessGuard.h"

namespace corvane::dsp {

namespace {

constexpr double kBias = 1.5;  // the asymmetric shaper's operating point

/** ln cosh(y) without overflow: |y| + ln(1 + e^(-2|y|)) - ln 2. */
double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

double unit(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

}  // namespace

void BassAmpStage::prepare(double sampleRate) noexcept {
  sampleRate_ = referenceStageRate(sampleRate);
  prepared_ = true;
  design();
  reset();
}

void BassAmpStage::reset() noexcept {
  for (Biquad* f : {&crossoverLeft_, &crossoverRight_, &splitFirst_, &splitSecond_, &lowShelf_, &lowMidPeak_,
                    &presencePeak_, &warmthLowPass_, &warmthPeak_})
    f->reset();
  asymmetric_ = {};
  symmetric_ = {};
  duckEnvelope_ = 0.0;
}

void BassAmpStage::setSettings(const BassAmpStageSettings& settings) noexcept {
  settings_ = settings;
  if (prepared_) design();
}

void BassAmpStage::design() noexcept {
  const double r = sampleRate_;
  const double nyquistCap = 0.45 * r;
  const BassAmpStageSettings& s = settings_;
  const double crossover = std::min(std::clamp(s.crossoverHz, 60.0, 500.0), nyquistCap);
  const double split = s.splitHz < 20.0 ? 20.0 : std::min(s.splitHz, 0.6 * crossover);
  crossoverLeft_.c = crossoverRight_.c = cookbook::lowPass(crossover, 0.7071, r);
  // Two sections of a fourth-order Butterworth high-pass.
  splitFirst_.c = cookbook::highPass(split, 0.5412, r);
  splitSecond_.c = cookbook::highPass(split, 1.3066, r);

  const double shelf = unit(s.lowShelf);
  const double presence = unit(s.presenceTone);
  const double m = (shelf + presence) / 2.0;
  lowShelf_.c = cookbook::lowShelf(std::min(nyquistCap, 90.0), (shelf - 0.5) * 12.0, 1.0, r);
  lowMidPeak_.c = cookbook::peaking(std::min(nyquistCap, 500.0 * std::exp2(-m)), 0.8,
                                    (unit(s.lowMidTone) - 0.5) * 10.0 - 3.0 * m, r);
  presencePeak_.c =
      cookbook::peaking(std::min(nyquistCap, 1800.0), 0.7, (1.0 - 0.3 * shelf) * (presence - 0.5) * 10.0, r);
  const double warmth = unit(s.warmth);
  warmthLowPass_.c = cookbook::lowPass(std::min(nyquistCap, 3000.0 - 1500.0 * warmth), 0.7071, r);
  warmthPeak_.c = cookbook::peaking(std::min(nyquistCap, 95.0), 1.1, 4.0 * warmth, r);

  attack_ = smoothingCoefficient(0.003, r);
  const double releaseSeconds = s.duck < 0.0 ? 0.06 : 0.06 + 0.24 * std::min(s.duck, 1.0);
  release_ = smoothingCoefficient(releaseSeconds, r);
}

void BassAmpStage::process(std::span<float> samples) noexcept { processLinked(samples, samples); }

void BassAmpStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_ || !settings_.enabled) return;
  const bool same = left.data() == right.data();
  const std::size_t n = same ? left.size() : std::min(left.size(), right.size());

  const double drive = unit(settings_.drive);
  const double preGain = std::pow(10.0, 24.0 * drive / 20.0);
  const double outputGain = drive / std::max(std::sqrt(preGain), 0.25);
  const double sym = unit(settings_.symmetry);
  const double wAsym = (1.0 - sym) * unit(settings_.asymmetricMix);
  const double wSym = sym * unit(settings_.symmetricMix);
  const double keep = unit(settings_.dryLowKeep);
  const double duckDepthDb = -6.0 * unit(settings_.duck);
  const double tanhBias = std::tanh(kBias);

  for (std::size_t i = 0; i < n; ++i) {
    const double l = left[i];
    const double lowL = crossoverLeft_.process(l);
    double r = 0.0, lowR = 0.0;
    double mono = lowL;
    if (!same) {
      r = right[i];
      lowR = crossoverRight_.process(r);
      mono = (lowL + lowR) / 2.0;
    }
    const double x = preGain * splitSecond_.process(splitFirst_.process(mono));

    double shaped = 0.0;
    if (wAsym != 0.0) {
      const double f = logCosh(x + kBias) - tanhBias * x;
      Shaper& sh = asymmetric_;
      const double dx = x - sh.previousInput;
      const double out = std::abs(dx) >= 1e-7 ? (f - sh.previousAntiderivative) / dx : std::tanh(x + kBias) - tanhBias;
      sh.previousInput = x;
      sh.previousAntiderivative = f;
      shaped += wAsym * out;
    }
    if (wSym != 0.0) {
      const double f = logCosh(x);
      Shaper& sh = symmetric_;
      const double dx = x - sh.previousInput;
      const double out = std::abs(dx) >= 1e-7 ? (f - sh.previousAntiderivative) / dx : std::tanh(x);
      sh.previousInput = x;
      sh.previousAntiderivative = f;
      shaped += wSym * out;
    }
    double t = presencePeak_.process(lowMidPeak_.process(lowShelf_.process(shaped * outputGain)));

    const double level = std::abs(t);
    const double c = level > duckEnvelope_ ? attack_ : release_;
    duckEnvelope_ = level + (duckEnvelope_ - level) * c;
    if (duckDepthDb != 0.0) t *= std::pow(10.0, duckEnvelope_ / (duckEnvelope_ + 0.5) * duckDepthDb / 20.0);

    const double h = warmthPeak_.process(warmthLowPass_.process(t));
    left[i] = static_cast<float>(l - lowL + keep * lowL + h);
    if (!same) right[i] = static_cast<float>(r - lowR + keep * lowR + h);
  }
}

}  // namespace corvane::dsp
