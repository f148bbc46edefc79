#include "dsp/vocal/ClassicAnalogStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

// Tabled linear amplitudes of the colour EQ (+0.95, -0.85, +0.8 and +0.7 dB).
constexpr double kLowShelfA = 1.0562093312174685;
constexpr double kLowMidA = 0.95224784829576;
constexpr double kPresenceA = 1.0471285480508996;
constexpr double kHighShelfA = 1.0411181076233396;

constexpr double kDriftRadiansPerSecond = 0.5215043804959056;  // 0.083 Hz
constexpr double kDrive = 1.1415633046188456;                  // +1.15 dB into the first saturator
constexpr double kLevelFloor = 1.584893192461114e-6;           // -58 dB as a power
constexpr double kGuardFloor = 1.584893192461114e-4;           // -38 dB as a power

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

// A tanh saturator normalised to unit slope at its bias point, applied by first-order antiderivative
// anti-aliasing of its residual f(z) - z.
struct Saturator {
  double k, b, o, s;

  /** The normalised saturator from tanh(k·(z + b)). */
  [[nodiscard]] double shaped(double tanhAtZ) const noexcept { return finiteOr((tanhAtZ - o) / s, 0.0); }
  [[nodiscard]] double direct(double z) const noexcept { return shaped(std::tanh(k * (z + b))); }
  /** G(z), from logCosh(k·(z + b)) worked out beforehand (in a batch). */
  [[nodiscard]] double antiderivativeFrom(double z, double logCoshAtZ) const noexcept {
    return -z * z / 2.0 + (logCoshAtZ / k - o * z) / s;
  }
  [[nodiscard]] double antiderivative(double z) const noexcept { return antiderivativeFrom(z, logCosh(k * (z + b))); }
  /** The anti-aliased output for input u after v, with G(u) and G(v) known; `directAtU()` gives
      the plain curve at u, used where the step is too small to divide by or the quotient fails. */
  template <class Direct>
  [[nodiscard]] double applyKnown(double u, double v, double gu, double gv, Direct&& directAtU) const noexcept {
    if (std::abs(u - v) >= 1e-5) {
      const double e = u + (gu - gv) / (u - v);
      if (std::isfinite(e)) return e;
    }
    return directAtU();
  }
};

Saturator makeSaturator(double k, double b, double o) noexcept {
  double s = k * (1.0 - o * o);
  if (!(s > 0.05)) s = 0.05;
  return {k, b, o, s};
}

}  // namespace

void ClassicAnalogStage::setSettings(ClassicAnalogStageSettings s) noexcept {
  enabled_.store(s.enabled ? 1.0f : 0.0f, std::memory_order_relaxed);
}

double ClassicAnalogStage::enableTarget() const noexcept {
  const float w = enabled_.load(std::memory_order_relaxed);
  return std::isfinite(w) ? std::clamp(double(w), 0.0, 1.0) : 0.0;
}

void ClassicAnalogStage::prepare(double sampleRate) noexcept {
  sampleRate_ = sanitiseRate(sampleRate, 11025.0, 768000.0);
  const double rate = sampleRate_;
  const double twoPi = 2.0 * std::numbers::pi;
  mixCoeff_ = smoothingCoefficientFloored(0.030, rate);
  detectorCoeff_ = std::exp(-twoPi * 100.0 / rate);
  lowLiftCoeff_ = std::exp(-twoPi * 92.0 / rate);
  dcCoeff_ = std::exp(-twoPi * 6.0 / rate);
  driftStepSine_ = std::sin(kDriftRadiansPerSecond / rate);
  driftStepCosine_ = std::cos(kDriftRadiansPerSecond / rate);
  const auto lowShelf = cookbook::lowShelfA(std::min(0.45 * rate, 72.0), kLowShelfA, 0.62, rate);
  const auto lowMid = cookbook::peakingA(std::min(0.475 * rate, 420.0), 0.54, kLowMidA, rate);
  const auto presence = cookbook::peakingA(std::min(0.475 * rate, 3500.0), 0.68, kPresenceA, rate);
  const auto highShelf = cookbook::highShelfA(std::min(0.45 * rate, 10500.0), kHighShelfA, 0.66, rate);
  for (auto& ch : channels_) {
    ch.eq[0].c = lowShelf;
    ch.eq[1].c = lowMid;
    ch.eq[2].c = presence;
    ch.eq[3].c = highShelf;
  }
  reset();
}

void ClassicAnalogStage::reset() noexcept {
  mix_ = enableTarget();
  for (auto& ch : channels_) {
    for (auto& section : ch.eq) section.reset();
    ch.lowLift = ch.saturator1Input = ch.saturator2Input = ch.detectorLowPass = ch.dcInput = ch.dcOutput = 0.0;
    ch.saturator2KnownValid = false;
  }
  compressorPower_ = reductionDb_ = normalisedReduction_ = 0.0;
  inputPower_ = slowLevel_ = trimDb_ = 0.0;
  slowLevelStarted_ = false;
  guardInputMeanSquare_ = guardOutputMeanSquare_ = guardInputPeak_ = guardOutputPeak_ = 0.0;
  guardGain_ = 1.0;
  driftSine_ = 0.0;
  driftCosine_ = 1.0;
  publishedReductionDb_ = 0.0f;
}

void ClassicAnalogStage::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void ClassicAnalogStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void ClassicAnalogStage::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n == 0) {
    publishedReductionDb_ = static_cast<float>(std::max(reductionDb_ * mix_, 0.0));
    return;
  }
  const double target = enableTarget();
  if (target <= 0.0 && mix_ <= 0.0) {
    // Faded out: clear once, then pass audio untouched until enabled again.
    if (!clearedWhileOff_) {
      reset();
      clearedWhileOff_ = true;
    }
    publishedReductionDb_ = 0.0f;
    return;
  }
  clearedWhileOff_ = false;

  const std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  const int channelCount = stereo ? 2 : 1;
  for (std::size_t start = 0; start < n; start += kChunk) {
    const std::size_t m = std::min(kChunk, n - start);
    processChunk({data[0] + start, data[1] == nullptr ? nullptr : data[1] + start}, m, channelCount, target);
  }
  publishedReductionDb_ = static_cast<float>(std::max(mix_ * reductionDb_, 0.0));
}

// A chunk runs pass by pass: each recursion sample by sample in the order the per-sample form had,
// each batch of logarithms, exponentials, tanh and powers between them in one vector call. Only the
// compressor's detector keeps a logarithm and an exponential per sample, because its next release
// time depends on its last reduction.
void ClassicAnalogStage::processChunk(std::array<float*, 2> data, std::size_t m, int channelCount,
                                      double target) noexcept {
  const double rate = sampleRate_;
  const double slowCoeff = smoothingCoefficientFloored(0.450, rate);
  const double trimCoeff = smoothingCoefficientFloored(0.250, rate);
  const double guardMeanCoeff = smoothingCoefficientFloored(0.100, rate);
  const double guardAttack = smoothingCoefficientFloored(0.002, rate);
  const double guardRelease = smoothingCoefficientFloored(0.300, rate);
  const double guardRecovery = smoothingCoefficientFloored(0.900, rate);
  const double inputAttack = smoothingCoefficientFloored(0.020, rate);
  const double inputRelease = smoothingCoefficientFloored(0.160, rate);
  const double compressorAttack = smoothingCoefficientFloored(0.012, rate);
  const double normalisedRise = smoothingCoefficientFloored(0.080, rate);
  const double normalisedFall = smoothingCoefficientFloored(0.720, rate);
  const Saturator saturator2 = makeSaturator(1.21, 0.009, std::tanh(0.01089));
  const double g2AtZero = saturator2.antiderivative(0.0);

  ChunkScratch& w = scratch_;
  const auto first = [m](auto& a) { return std::span<double>(a.data(), m); };
  const auto both = [m](auto& a) { return std::span<double>(a.data(), 2 * m); };

  // The level, the automatic trim's measuring side and the drift, sample by sample.
  for (std::size_t i = 0; i < m; ++i) {
    double power = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      w.dry[k][i] = finiteSample(data[k][i]);
      power = std::max(power, w.dry[k][i] * w.dry[k][i]);
    }
    w.power[i] = power;

    smoothTowards(mix_, target, mixCoeff_);
    if (std::abs(mix_ - target) < 1e-9) mix_ = target;
    w.mix[i] = mix_;

    // Automatic trim: aims the slow level at -20.75 dBFS so the saturators see a fixed drive.
    smoothTowards(inputPower_, power, power > inputPower_ ? inputAttack : inputRelease);
    w.trimMoves[i] = false;
    w.slowLevel[i] = 1.0;
    if (!std::isfinite(inputPower_) || inputPower_ < 1e-24) {
      inputPower_ = 0.0;
    } else if (inputPower_ > kLevelFloor) {
      if (!slowLevelStarted_) {
        slowLevel_ = std::max(power, inputPower_);
        slowLevelStarted_ = true;
      } else {
        smoothTowards(slowLevel_, inputPower_, slowCoeff);
      }
      slowLevel_ = std::clamp(slowLevel_, kLevelFloor, 64.0);
      w.trimMoves[i] = true;
      w.slowLevel[i] = std::sqrt(slowLevel_);
    }

    const double s = driftSine_ * driftStepCosine_ + driftCosine_ * driftStepSine_;
    driftCosine_ = driftCosine_ * driftStepCosine_ - driftSine_ * driftStepSine_;
    driftSine_ = s;
    w.k1[i] = std::clamp(1.42 + 0.015 * driftSine_, 0.05, 4.0);
    w.offset1[i] = 0.034 * w.k1[i];
    w.lift[i] = 0.04 + 0.0015 * driftSine_;
  }
  vectormath::log10(first(w.slowLevel), first(w.slowLevel));
  vectormath::tanh(first(w.offset1), first(w.offset1));
  for (std::size_t i = 0; i < m; ++i) {
    if (w.trimMoves[i]) smoothTowards(trimDb_, std::clamp(-20.0 * w.slowLevel[i] - 20.75, -18.0, 18.0), trimCoeff);
    trimDb_ = std::clamp(trimDb_, -18.0, 18.0);
    w.trimGain[i] = trimDb_ / 20.0;
  }
  vectormath::pow(10.0, first(w.trimGain), first(w.trimGain));

  // Each channel's colour: first saturator, EQ and low lift, second saturator, detector.
  std::array<double, kChunk> detector{};
  for (int c = 0; c < channelCount; ++c) {
    const auto k = static_cast<std::size_t>(c);
    Channel& ch = channels_[k];
    // The first saturator's shape drifts, so G is taken at this input and at the previous one.
    for (std::size_t i = 0; i < m; ++i) {
      const double a = w.dry[k][i] * w.trimGain[i];
      double u = a * kDrive;
      u = std::isfinite(u) ? std::clamp(u, -16.0, 16.0) : 0.0;
      w.input[i] = u;
      w.previous[i] = i == 0 ? ch.saturator1Input : w.input[i - 1];
      w.logCosh[i] = w.k1[i] * (u + 0.034);
      w.logCosh[m + i] = w.k1[i] * (w.previous[i] + 0.034);
      w.tanhAtInput[i] = w.k1[i] * (u + 0.034);
    }
    // The plain curve's tanh through the same vector function as its offset, so that silence,
    // where the two arguments agree, stays exactly silent.
    vectormath::tanh(first(w.tanhAtInput), first(w.tanhAtInput));
    ch.saturator1Input = w.input[m - 1];
    vectormath::logCoshInPlace(both(w.logCosh), both(w.exponential));
    for (std::size_t i = 0; i < m; ++i) {
      const Saturator saturator1 = makeSaturator(w.k1[i], 0.034, w.offset1[i]);
      const double u = w.input[i];
      const double a = w.dry[k][i] * w.trimGain[i];
      const double gu = saturator1.antiderivativeFrom(u, w.logCosh[i]);
      const double gv = saturator1.antiderivativeFrom(w.previous[i], w.logCosh[m + i]);
      const double e1 =
          saturator1.applyKnown(u, w.previous[i], gu, gv, [&] { return saturator1.shaped(w.tanhAtInput[i]); });
      const double y1 = a + (e1 / kDrive - a) * 0.34;
      double y2 = y1;
      for (auto& section : ch.eq) y2 = section.processGuarded(y2);
      ch.lowLift = lowLiftCoeff_ * ch.lowLift + (1.0 - lowLiftCoeff_) * y2;
      double u2 = y2 + w.lift[i] * ch.lowLift;
      u2 = std::isfinite(u2) ? std::clamp(u2, -16.0, 16.0) : 0.0;
      w.coloured[k][i] = y2;
      w.input[i] = u2;
      w.logCosh[i] = saturator2.k * (u2 + saturator2.b);
    }
    vectormath::logCoshInPlace(first(w.logCosh), first(w.exponential));
    // The second saturator's constants are fixed, so G at the previous input is carried over.
    if (!ch.saturator2KnownValid) {
      ch.saturator2Antiderivative =
          ch.saturator2Input == 0.0 ? g2AtZero : saturator2.antiderivative(ch.saturator2Input);
      ch.saturator2KnownValid = true;
    }
    for (std::size_t i = 0; i < m; ++i) {
      const double u2 = w.input[i];
      const double y2 = w.coloured[k][i];
      const double g2 = saturator2.antiderivativeFrom(u2, w.logCosh[i]);
      const double e2 = saturator2.applyKnown(u2, ch.saturator2Input, g2, ch.saturator2Antiderivative,
                                              [&] { return saturator2.direct(u2); });
      ch.saturator2Input = u2;
      ch.saturator2Antiderivative = g2;
      const double y3 = y2 + (e2 - y2) * 0.17;
      w.coloured[k][i] = y3;
      ch.detectorLowPass = detectorCoeff_ * ch.detectorLowPass + (1.0 - detectorCoeff_) * y3;
      detector[i] = std::max(c == 0 ? 0.0 : detector[i], std::abs(y3 - ch.detectorLowPass));
    }
  }

  // Opto-style compressor: threshold -17 dB, 2.05:1 with a 10 dB knee, at most 5 dB.
  for (std::size_t i = 0; i < m; ++i) {
    const double q2 = detector[i] * detector[i];
    smoothTowards(compressorPower_, q2,
                  compressorPower_ < q2 ? compressorAttack
                                        : smoothingCoefficientFloored(0.24 + 0.68 * normalisedReduction_, rate));
    if (!std::isfinite(compressorPower_)) compressorPower_ = 0.0;
    const double z = 20.0 * std::log10(std::max(std::sqrt(compressorPower_), 1e-12)) + 17.0;
    constexpr double kSlope = 21.0 / 41.0;
    double r;
    if (z <= -5.0)
      r = 0.0;
    else if (z >= 5.0)
      r = z * kSlope;
    else
      r = (z + 5.0) * (z + 5.0) * kSlope / 20.0;
    r = std::min(r, 5.0);
    const double normalisedTarget = std::clamp(r / 5.0, 0.0, 1.0);
    smoothTowards(normalisedReduction_, normalisedTarget,
                  normalisedTarget > normalisedReduction_ ? normalisedRise : normalisedFall);
    const double nr = normalisedReduction_;
    w.reduction[i] = r;
    // Both of the reduction's coefficients, exp(-1/max(T·rate, 1)), taken in the batch below.
    w.attack[i] = -1.0 / std::max((0.018 + 0.01 * nr) * rate, 1.0);
    w.release[i] = -1.0 / std::max((0.18 + 0.7 * nr) * rate, 1.0);
  }
  vectormath::exp(first(w.attack), first(w.attack));
  vectormath::exp(first(w.release), first(w.release));
  for (std::size_t i = 0; i < m; ++i) {
    const double r = w.reduction[i];
    smoothTowards(reductionDb_, r, reductionDb_ < r ? w.attack[i] : w.release[i]);
    if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;
    w.gain[i] = (0.45 - reductionDb_) / 20.0;
  }
  // 0.45 dB of make-up, and the trim undone.
  vectormath::pow(10.0, first(w.gain), first(w.gain));

  for (std::size_t i = 0; i < m; ++i) {
    const double gain = w.gain[i] / w.trimGain[i];
    std::array<double, 2> blocked{};
    double outPower = 0.0, outPeak = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      Channel& ch = channels_[k];
      const double zc = w.coloured[k][i] * gain;
      ch.dcOutput = dcCoeff_ * ch.dcOutput + zc - ch.dcInput;
      ch.dcInput = zc;
      if (!std::isfinite(ch.dcOutput)) ch.dcOutput = 0.0;
      blocked[k] = ch.dcOutput;
      outPower = std::max(outPower, blocked[k] * blocked[k]);
      outPeak = std::max(outPeak, std::abs(blocked[k]));
    }

    // Output guard: never louder than the input, by RMS or by peak.
    const double power = w.power[i];
    const double inPeak = std::sqrt(power);
    smoothTowards(guardInputMeanSquare_, power, guardMeanCoeff);
    smoothTowards(guardOutputMeanSquare_, outPower, guardMeanCoeff);
    smoothTowards(guardInputPeak_, inPeak, inPeak > guardInputPeak_ ? guardAttack : guardRelease);
    smoothTowards(guardOutputPeak_, outPeak, outPeak > guardOutputPeak_ ? guardAttack : guardRelease);
    double guardTarget = 1.0;
    if (guardInputMeanSquare_ > kGuardFloor) {
      guardTarget = guardOutputMeanSquare_ <= 1e-20
                        ? 1.0
                        : std::min(0.985 * std::sqrt(guardInputMeanSquare_ / guardOutputMeanSquare_), 1.0);
      if (guardInputPeak_ > 1e-10 && guardOutputPeak_ > 1e-10)
        guardTarget = std::min(guardTarget, 0.985 * guardInputPeak_ / guardOutputPeak_);
      if (!std::isfinite(guardTarget)) guardTarget = 1.0;
    }
    guardTarget = std::clamp(guardTarget, 0.25, 1.0);
    smoothTowards(guardGain_, guardTarget, guardGain_ > guardTarget ? guardAttack : guardRecovery);
    guardGain_ = std::isfinite(guardGain_) ? std::clamp(guardGain_, 0.25, 1.0) : 1.0;

    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      data[k][i] = clampOutput(w.dry[k][i] + (guardGain_ * blocked[k] - w.dry[k][i]) * w.mix[i], 16.0);
    }
  }
}

}  // namespace corvane::dsp
