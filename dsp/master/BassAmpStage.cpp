/*
 * Turns the low band of one or two channels into a mono harmonic signal and adds it back to each
 * channel. processLinked() derives the gains from the settings and cuts the span into chunks;
 * processChunk() carries each chunk through scratch arrays in separate passes, so logarithms and
 * powers can be batched while the recursive filters and the envelope run sample by sample. Filter
 * states, shaper memories and the envelope live in the stage and carry over between chunks and
 * calls. Until prepare() has run, processing leaves the audio untouched.
 */
#include "dsp/master/BassAmpStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"
#include "dsp/master/HarshnessGuard.h"

namespace corvane::dsp {

namespace {

constexpr double kBias = 1.5;  // the asymmetric shaper's operating point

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
  // Settings given before prepare() are only stored, and prepare() designs from them. Later
  // changes replace the coefficients but leave filter states and the envelope running.
  if (prepared_) design();
}

void BassAmpStage::design() noexcept {
  const double r = sampleRate_;
  const double nyquistCap = 0.45 * r;
  const BassAmpStageSettings& s = settings_;
  const double crossover = std::min(std::clamp(s.crossoverHz, 60.0, 500.0), nyquistCap);
  // The upper bound keeps a shaped band open below the crossover: at 250 Hz the split can reach
  // 150 Hz.
  const double split = s.splitHz < 20.0 ? 20.0 : std::min(s.splitHz, 0.6 * crossover);
  crossoverLeft_.c = crossoverRight_.c = cookbook::lowPass(crossover, 0.7071, r);
  // Two sections of a fourth-order Butterworth high-pass.
  splitFirst_.c = cookbook::highPass(split, 0.5412, r);
  splitSecond_.c = cookbook::highPass(split, 1.3066, r);

  const double shelf = unit(s.lowShelf);
  const double presence = unit(s.presenceTone);
  const double m = (shelf + presence) / 2.0;
  lowShelf_.c = cookbook::lowShelf(std::min(nyquistCap, 90.0), (shelf - 0.5) * 12.0, 1.0, r);
  // Raising shelf or presence lowers this peak's centre and deepens its cut. With all three tones
  // at 0.5, m is 0.5, the centre about 354 Hz and the gain -1.5 dB, so the middle setting is not
  // flat.
  lowMidPeak_.c = cookbook::peaking(std::min(nyquistCap, 500.0 * std::exp2(-m)), 0.8,
                                    (unit(s.lowMidTone) - 0.5) * 10.0 - 3.0 * m, r);
  // A raised shelf takes up to 30 % off this gain: presence 1 gives +5 dB with the shelf at 0 but
  // +3.5 dB with it at 1.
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
  // A shared buffer must be detected, or the right channel would read back the left's result and
  // add the harmonics twice.
  const bool same = left.data() == right.data();
  const std::size_t n = same ? left.size() : std::min(left.size(), right.size());

  const double drive = unit(settings_.drive);
  const double preGain = std::pow(10.0, 24.0 * drive / 20.0);
  const double sym = unit(settings_.symmetry);
  // The output gain undoes half of the pre-gain's decibels and scales with drive: full drive gives
  // 15.85 before the shapers and about 0.25 after them. Drive 0 adds no harmonics, though
  // dryLowKeep still acts on the low band.
  const BlockGains g{preGain,
                     drive / std::max(std::sqrt(preGain), 0.25),
                     (1.0 - sym) * unit(settings_.asymmetricMix),
                     sym * unit(settings_.symmetricMix),
                     unit(settings_.dryLowKeep),
                     -6.0 * unit(settings_.duck),
                     std::tanh(kBias)};
  for (std::size_t start = 0; start < n; start += kChunk)
    processChunk(g, left.data() + start, same ? nullptr : right.data() + start, std::min(kChunk, n - start), same);
}

void BassAmpStage::processChunk(const BlockGains& g, float* left, float* right, std::size_t n, bool same) noexcept {
  Scratch& z = scratch_;

  // The crossover (both channels as the lanes of one register, one design) and the split sections.
  if (same) {
    for (std::size_t i = 0; i < n; ++i) {
      const double lowL = crossoverLeft_.process(left[i]);
      z.lowLeft[i] = lowL;
      z.shaperInput[i] = g.preGain * splitSecond_.process(splitFirst_.process(lowL));
    }
  } else {
    // design() gives both crossovers the same coefficients, so the left's serve both lanes.
    const BiquadCoefficients& c = crossoverLeft_.c;
    lanes::Lanes2 s1{crossoverLeft_.s1, crossoverRight_.s1}, s2{crossoverLeft_.s2, crossoverRight_.s2};
    for (std::size_t i = 0; i < n; ++i) {
      const lanes::Lanes2 x{left[i], right[i]};
      const lanes::Lanes2 y = c.b0 * x + s1;
      s1 = c.b1 * x - c.a1 * y + s2;
      s2 = c.b2 * x - c.a2 * y;
      z.lowLeft[i] = y[0];
      z.lowRight[i] = y[1];
      // Halving the sum gives identical channels the same level as the single-buffer branch; lows
      // of opposite polarity cancel and never reach the shapers.
      const double mono = (y[0] + y[1]) / 2.0;
      z.shaperInput[i] = g.preGain * splitSecond_.process(splitFirst_.process(mono));
    }
    // The loop ran on local copies, so the states go back to the members for the next chunk to
    // continue from.
    crossoverLeft_.s1 = s1[0];
    crossoverRight_.s1 = s1[1];
    crossoverLeft_.s2 = s2[0];
    crossoverRight_.s2 = s2[1];
  }

  // Both shapers' antiderivatives, their log-cosh in one batch each.
  const auto logScratch = std::span(z.logScratch).first(n);
  if (g.asymmetricWeight != 0.0) {
    for (std::size_t i = 0; i < n; ++i) z.asymmetric[i] = z.shaperInput[i] + kBias;
    vectormath::logCoshInPlace(std::span(z.asymmetric).first(n), logScratch);
    // The derivative of this is tanh(x + 1.5) - tanh(1.5): zero input shapes to 0, while the
    // output is limited to about +0.095 upward and -1.905 downward.
    for (std::size_t i = 0; i < n; ++i) z.asymmetric[i] = z.asymmetric[i] - g.tanhBias * z.shaperInput[i];
  }
  if (g.symmetricWeight != 0.0) {
    // The log-cosh overwrites its input, and the later passes still need shaperInput.
    std::copy_n(z.shaperInput.begin(), n, z.symmetric.begin());
    vectormath::logCoshInPlace(std::span(z.symmetric).first(n), logScratch);
  }

  // The shapers' differences, the tone sections and the duck's envelope, which the tone feeds.
  for (std::size_t i = 0; i < n; ++i) {
    const double x = z.shaperInput[i];
    double shaped = 0.0;
    if (g.asymmetricWeight != 0.0) {
      const double f = z.asymmetric[i];
      Shaper& sh = asymmetric_;
      const double dx = x - sh.previousInput;
      // The antiderivative's change over the input's is the shaper's mean across the step, which
      // reduces aliasing. For tiny steps the quotient would be rounding noise or 0/0, so the
      // shaper is evaluated directly.
      const double out =
          std::abs(dx) >= 1e-7 ? (f - sh.previousAntiderivative) / dx : std::tanh(x + kBias) - g.tanhBias;
      sh.previousInput = x;
      sh.previousAntiderivative = f;
      shaped += g.asymmetricWeight * out;
    }
    if (g.symmetricWeight != 0.0) {
      const double f = z.symmetric[i];
      Shaper& sh = symmetric_;
      const double dx = x - sh.previousInput;
      // A step from 0 to 1 gives log(cosh(1)), about 0.434, where plain tanh(1) would give 0.762.
      const double out = std::abs(dx) >= 1e-7 ? (f - sh.previousAntiderivative) / dx : std::tanh(x);
      sh.previousInput = x;
      sh.previousAntiderivative = f;
      shaped += g.symmetricWeight * out;
    }
    const double t = presencePeak_.process(lowMidPeak_.process(lowShelf_.process(shaped * g.outputGain)));
    z.toned[i] = t;
    const double level = std::abs(t);
    const double c = level > duckEnvelope_ ? attack_ : release_;
    // The envelope follows the level before the duck's gain, so the duck does not feed back into
    // itself.
    duckEnvelope_ = level + (duckEnvelope_ - level) * c;
    // An envelope of 0.5 gives half the depth: with duck at 1 the exponent is 0.5 · -6 / 20 =
    // -0.15, a gain of about 0.71.
    z.duckExponent[i] = duckEnvelope_ / (duckEnvelope_ + 0.5) * g.duckDepthDb / 20.0;
  }

  // The duck's gains in one batch of powers, then warmth and the sum into both channels.
  if (g.duckDepthDb != 0.0) {
    vectormath::exp10(std::span<const double>(z.duckExponent).first(n), std::span(z.duckGain).first(n));
    for (std::size_t i = 0; i < n; ++i) z.toned[i] *= z.duckGain[i];
  }
  for (std::size_t i = 0; i < n; ++i) {
    const double h = warmthPeak_.process(warmthLowPass_.process(z.toned[i]));
    const double l = left[i], lowL = z.lowLeft[i];
    // The earlier passes write only to scratch, so left still holds the input here. A keep of 1
    // returns that input plus h; 0 removes its low band entirely.
    left[i] = static_cast<float>(l - lowL + g.keep * lowL + h);
    if (!same) {
      const double r = right[i], lowR = z.lowRight[i];
      right[i] = static_cast<float>(r - lowR + g.keep * lowR + h);
    }
  }
}

}  // namespace corvane::dsp
