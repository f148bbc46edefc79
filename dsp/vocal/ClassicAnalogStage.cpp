#include "dsp/vocal/ClassicAnalogStage.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "dsp/LaneVectors.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

// Tabled linear amplitudes of the colour EQ (+0.95, -0.85, +0.8 and +0.7 dB).
constexpr double kLowShelfA = 1.0562093312174685;
constexpr double kLowMidA = 0.95224784829576;
constexpr double kPresenceA = 1.0471285480508996;
constexpr double kHighShelfA = 1.0411181076233396;

constexpr double kDriftRadiansPerSecond = 0.5215043804959056;        // 0.083 Hz
constexpr double kDrive = 1.1415633046188456;                        // +1.15 dB into the first saturator
constexpr double kLevelFloor = 1.584893192461114e-6;                 // -58 dB as a power
constexpr double kGuardFloor = 1.584893192461114e-4;                 // -38 dB as a power
constexpr double kNepersPerDbAmplitude = std::numbers::ln10 / 20.0;  // 10^(dB/20) = exp(dB·this)
constexpr double kDbPerNeperPower = 10.0 / std::numbers::ln10;       // 10·log10(p) = log(p)·this
// The compressor's knee starts at -22 dB (threshold -17 dB less half the 10 dB knee): 10^-2.2 as a
// power, less a margin far wider than the rounding of the logarithm, so that only levels clearly
// under the knee skip it.
constexpr double kBelowKneePower = 6.309573444801933e-3 * (1.0 - 1e-9);

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

/** G(z) = -z²/2 + (logCosh(k·(z + b))/k - o·z)/s of a saturator below into `g`, from logCosh worked
    out beforehand (in a batch): on plain doubles or lane by lane on vectors, the same arithmetic. */
template <typename V, typename C>
[[gnu::always_inline]] inline void antiderivativeInto(V& g, const V& z, const V& logCoshAtZ, const C& k, const C& o,
                                                      const C& s) noexcept {
  g = -z * z / 2.0 + (logCoshAtZ / k - o * z) / s;
}

/** The anti-aliased output for input u after v with G(u) and G(v) known, u + (G(u) - G(v))/(u - v),
    lane by lane into `e`; `otherwise` where the step is too small to divide by or the quotient fails. */
template <typename V>
[[gnu::always_inline]] inline void quotientInto(V& e, const V& u, const V& v, const V& gu, const V& gv,
                                                const V& otherwise) noexcept {
  V largest;
  lanes::broadcastInto(largest, std::numeric_limits<double>::max());
  const V step = u - v;
  e = u + (gu - gv) / step;
  // |step| >= 1e-5 and e finite, as comparisons a NaN fails.
  e = (step >= 1e-5 || step <= -1e-5) && e <= largest && e >= -largest ? e : otherwise;
}

// A tanh saturator normalised to unit slope at its bias point, applied by first-order antiderivative
// anti-aliasing of its residual f(z) - z.
struct Saturator {
  double k, b, o, s;

  /** The normalised saturator from tanh(k·(z + b)). */
  [[nodiscard]] double shaped(double tanhAtZ) const noexcept { return finiteOr((tanhAtZ - o) / s, 0.0); }
  [[nodiscard]] double direct(double z) const noexcept { return shaped(std::tanh(k * (z + b))); }
  [[nodiscard]] double antiderivative(double z) const noexcept {
    double g = 0.0;
    antiderivativeInto(g, z, logCosh(k * (z + b)), k, o, s);
    return g;
  }
};

Saturator makeSaturator(double k, double b, double o) noexcept {
  double s = k * (1.0 - o * o);
  if (!(s > 0.05)) s = 0.05;
  return {k, b, o, s};
}

/** One channel's inputs to the first saturator over a chunk, and where its blend with the dry
    signal goes. The per-sample arrays (k1, offset1, trimGain) are shared by the channels. */
struct FirstSaturatorRow {
  const double* input;
  const double* previous;
  const double* logCoshAtInput;
  const double* logCoshAtPrevious;
  const double* tanhAtInput;
  const double* k1;
  const double* offset1;
  const double* dry;
  const double* trimGain;
  double* blended;
};

/** The first saturator's anti-aliased output (the plain curve where the step is too small) and
    the blend a + (e1/kDrive - a)·0.34 for the samples at `i`, a vector of them at once: each lane
    does the scalar form's arithmetic in its order, its branches taken as selections, so the lanes
    give the same bits. */
template <typename V>
[[gnu::always_inline]] inline void firstSaturatorLanes(const FirstSaturatorRow& r, std::size_t i) noexcept {
  using lanes::loadInto;
  V u, v, lu, lv, t, k, o, dry, trim, floor, zero{}, largest;
  loadInto(u, r.input + i);
  loadInto(v, r.previous + i);
  loadInto(lu, r.logCoshAtInput + i);
  loadInto(lv, r.logCoshAtPrevious + i);
  loadInto(t, r.tanhAtInput + i);
  loadInto(k, r.k1 + i);
  loadInto(o, r.offset1 + i);
  loadInto(dry, r.dry + i);
  loadInto(trim, r.trimGain + i);
  lanes::broadcastInto(floor, 0.05);
  lanes::broadcastInto(largest, std::numeric_limits<double>::max());
  const V slope = k * (1.0 - o * o);
  const V s = slope > 0.05 ? slope : floor;  // as makeSaturator, NaN included
  const V shaped = (t - o) / s;
  const V direct = shaped <= largest && shaped >= -largest ? shaped : zero;  // finiteOr(…, 0)
  V gu, gv, e1;
  antiderivativeInto(gu, u, lu, k, o, s);
  antiderivativeInto(gv, v, lv, k, o, s);
  quotientInto(e1, u, v, gu, gv, direct);
  const V a = dry * trim;
  lanes::storeFrom(r.blended + i, V(a + (e1 / kDrive - a) * 0.34));
}

/** The first saturator over samples [0, m) of one channel. */
template <typename V>
[[gnu::always_inline]] inline void firstSaturatorRow(const FirstSaturatorRow& r, std::size_t m) noexcept {
  lanes::forEachVector<V>(m, [&]<typename W>(std::size_t i) { firstSaturatorLanes<W>(r, i); });
}

/** The second saturator over a chunk, channel after channel: its inputs and the inputs before
    them, with G at those; G at the inputs and the anti-aliased quotients (NaN where the plain
    curve must stand in) go to `antiderivative` and `quotient`. */
struct SecondSaturatorBatch {
  double k, b, o, s;
  const double* input;
  const double* previous;
  const double* logCoshAtInput;
  const double* previousAntiderivative;
  double* antiderivative;
  double* quotient;
};

/** G of the second saturator for the values at `i`, lane by lane. */
template <typename V>
[[gnu::always_inline]] inline void secondAntiderivativeLanes(const SecondSaturatorBatch& q, std::size_t i) noexcept {
  V u, lu;
  lanes::loadInto(u, q.input + i);
  lanes::loadInto(lu, q.logCoshAtInput + i);
  V g;
  antiderivativeInto(g, u, lu, q.k, q.o, q.s);
  lanes::storeFrom(q.antiderivative + i, g);
}

/** The second saturator's quotient for the values at `i`, lane by lane; NaN where the plain curve
    must stand in (a NaN quotient is never kept). */
template <typename V>
[[gnu::always_inline]] inline void secondQuotientLanes(const SecondSaturatorBatch& q, std::size_t i) noexcept {
  V u, v, gu, gv, nan;
  lanes::loadInto(u, q.input + i);
  lanes::loadInto(v, q.previous + i);
  lanes::loadInto(gu, q.antiderivative + i);
  lanes::loadInto(gv, q.previousAntiderivative + i);
  lanes::broadcastInto(nan, std::numeric_limits<double>::quiet_NaN());
  V e;
  quotientInto(e, u, v, gu, gv, nan);
  lanes::storeFrom(q.quotient + i, e);
}

template <typename V>
[[gnu::always_inline]] inline void secondAntiderivatives(const SecondSaturatorBatch& q, std::size_t count) noexcept {
  lanes::forEachVector<V>(count, [&]<typename W>(std::size_t i) { secondAntiderivativeLanes<W>(q, i); });
}

template <typename V>
[[gnu::always_inline]] inline void secondQuotients(const SecondSaturatorBatch& q, std::size_t count) noexcept {
  lanes::forEachVector<V>(count, [&]<typename W>(std::size_t i) { secondQuotientLanes<W>(q, i); });
}

// The second saturator's fixed shape; its offset tanh(k·b) is worked out in prepare.
constexpr double kSaturator2K = 1.21;
constexpr double kSaturator2Bias = 0.009;

}  // namespace

double ClassicAnalogStage::reductionAtPower(double power) noexcept {
  // Under the knee the curve is flat at 0 dB, so the logarithm is only taken above it.
  if (!(power >= kBelowKneePower)) return 0.0;
  const double z = kDbPerNeperPower * std::log(power) + 17.0;
  constexpr double kSlope = 21.0 / 41.0;
  double r;
  if (z <= -5.0)
    r = 0.0;
  else if (z >= 5.0)
    r = z * kSlope;
  else
    r = (z + 5.0) * (z + 5.0) * kSlope / 20.0;
  return std::min(r, 5.0);
}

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
  chunkCoeffs_ = {smoothingCoefficientFloored(0.450, rate), smoothingCoefficientFloored(0.250, rate),
                  smoothingCoefficientFloored(0.100, rate), smoothingCoefficientFloored(0.002, rate),
                  smoothingCoefficientFloored(0.300, rate), smoothingCoefficientFloored(0.900, rate),
                  smoothingCoefficientFloored(0.020, rate), smoothingCoefficientFloored(0.160, rate),
                  smoothingCoefficientFloored(0.012, rate), smoothingCoefficientFloored(0.080, rate),
                  smoothingCoefficientFloored(0.720, rate)};
  kernels_.choose();
  saturator2Offset_ = std::tanh(0.01089);
  saturator2AtZero_ = makeSaturator(kSaturator2K, kSaturator2Bias, saturator2Offset_).antiderivative(0.0);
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

// A chunk runs pass by pass: each recursion sample by sample in the order the per-sample form had
// (the two channels' side by side, as they are independent until the detector), each batch of
// logarithms, exponentials, tanh and powers between them in one vector call. Only the compressor's
// detector keeps a logarithm and an exponential per sample, because its next release time depends
// on its last reduction.
void ClassicAnalogStage::processChunk(std::array<float*, 2> data, std::size_t m, int channelCount,
                                      double target) noexcept {
  const double rate = sampleRate_;
  const ChunkCoefficients& cc = chunkCoeffs_;
  const Saturator saturator2 = makeSaturator(kSaturator2K, kSaturator2Bias, saturator2Offset_);
  const auto channels = static_cast<std::size_t>(channelCount);
  const std::size_t cm = channels * m;  // values per batch of the saturators, channel after channel

  ChunkScratch& w = scratch_;
  const auto first = [](auto& a, std::size_t count) { return std::span<double>(a.data(), count); };

  // The level, the automatic trim's measuring side and the drift, sample by sample.
  for (std::size_t i = 0; i < m; ++i) {
    double power = 0.0;
    for (std::size_t k = 0; k < channels; ++k) {
      w.dry[k][i] = finiteSample(data[k][i]);
      power = std::max(power, w.dry[k][i] * w.dry[k][i]);
    }
    w.power[i] = power;

    smoothTowards(mix_, target, mixCoeff_);
    if (std::abs(mix_ - target) < 1e-9) mix_ = target;
    w.mix[i] = mix_;

    // Automatic trim: aims the slow level at -20.75 dBFS so the saturators see a fixed drive.
    smoothTowards(inputPower_, power, power > inputPower_ ? cc.inputAttack : cc.inputRelease);
    w.trimMoves[i] = false;
    w.slowLevel[i] = 1.0;
    if (!std::isfinite(inputPower_) || inputPower_ < 1e-24) {
      inputPower_ = 0.0;
    } else if (inputPower_ > kLevelFloor) {
      if (!slowLevelStarted_) {
        slowLevel_ = std::max(power, inputPower_);
        slowLevelStarted_ = true;
      } else {
        smoothTowards(slowLevel_, inputPower_, cc.slow);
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
  vectormath::log10(first(w.slowLevel, m), first(w.slowLevel, m));
  vectormath::tanh(first(w.offset1, m), first(w.offset1, m));
  for (std::size_t i = 0; i < m; ++i) {
    if (w.trimMoves[i]) smoothTowards(trimDb_, std::clamp(-20.0 * w.slowLevel[i] - 20.75, -18.0, 18.0), cc.trim);
    trimDb_ = std::clamp(trimDb_, -18.0, 18.0);
    w.trimGain[i] = trimDb_ / 20.0;
  }
  vectormath::pow(10.0, first(w.trimGain, m), first(w.trimGain, m));

  // Each channel's colour: first saturator, EQ and low lift, second saturator, detector. The first
  // saturator's shape drifts, so G is taken at each input and at the previous one: the arguments at
  // the inputs fill the first half of the logCosh batch, those at the previous inputs the second.
  for (std::size_t k = 0; k < channels; ++k) {
    Channel& ch = channels_[k];
    for (std::size_t i = 0; i < m; ++i) {
      const std::size_t at = k * m + i;
      const double a = w.dry[k][i] * w.trimGain[i];
      double u = a * kDrive;
      u = std::isfinite(u) ? std::clamp(u, -16.0, 16.0) : 0.0;
      w.input[at] = u;
      w.previous[at] = i == 0 ? ch.saturator1Input : w.input[at - 1];
      w.logCosh[at] = w.k1[i] * (u + 0.034);
      w.logCosh[cm + at] = w.k1[i] * (w.previous[at] + 0.034);
      w.tanhAtInput[at] = w.k1[i] * (u + 0.034);
    }
    ch.saturator1Input = w.input[k * m + m - 1];
  }
  // The plain curve's tanh through the same vector function as its offset, so that silence,
  // where the two arguments agree, stays exactly silent.
  vectormath::tanh(first(w.tanhAtInput, cm), first(w.tanhAtInput, cm));
  vectormath::logCoshInPlace(first(w.logCosh, 2 * cm), first(w.exponential, 2 * cm));
  // The first saturator needs nothing from earlier samples' colour, so it runs in vectors of samples.
  for (std::size_t k = 0; k < channels; ++k) {
    const std::size_t row = k * m;
    const FirstSaturatorRow r{w.input.data() + row,       w.previous.data() + row,
                              w.logCosh.data() + row,     w.logCosh.data() + cm + row,
                              w.tanhAtInput.data() + row, w.k1.data(),
                              w.offset1.data(),           w.dry[k].data(),
                              w.trimGain.data(),          w.coloured[k].data()};
    kernels_.run([&]<typename V> { firstSaturatorRow<V>(r, m); });
  }
  // The EQ and the low lift, both channels side by side, one per lane, each lane's arithmetic that
  // of the channel alone; a mono chunk runs silence in the second lane and keeps none of its state.
  using V = lanes::Lanes2;
  const bool stereo = channels == 2;
  const auto eqOf = [this](std::size_t k) -> auto& { return channels_[k].eq; };
  auto eq = lanes::channelSections<4>(stereo, eqOf);
  std::array<V, kChunk> frames, equalised;
  for (std::size_t i = 0; i < m; ++i) frames[i] = V{w.coloured[0][i], stereo ? w.coloured[1][i] : 0.0};
  lanes::guardedSeries<std::tuple_size_v<decltype(eq)>>(eq.data(), frames.data(), equalised.data(), m, 1e6);
  V lowLift{channels_[0].lowLift, stereo ? channels_[1].lowLift : 0.0};
  const V zero{};
  for (std::size_t i = 0; i < m; ++i) {
    const V y2 = equalised[i];
    lowLift = lowLiftCoeff_ * lowLift + (1.0 - lowLiftCoeff_) * y2;
    V u2 = y2 + w.lift[i] * lowLift;
    u2 = u2 - u2 == 0.0 ? u2 : zero;  // v - v is 0 exactly when v is finite
    lanes::clampSymmetric(u2, 16.0);
    const V z2 = saturator2.k * (u2 + saturator2.b);
    for (std::size_t k = 0; k < channels; ++k) {
      w.coloured[k][i] = y2[k];
      w.input[k * m + i] = u2[k];
      w.logCosh[k * m + i] = z2[k];
    }
  }
  lanes::keepChannelStates(eq, channels, eqOf);
  for (std::size_t k = 0; k < channels; ++k) channels_[k].lowLift = lowLift[k];
  vectormath::logCoshInPlace(first(w.logCosh, cm), first(w.exponential, cm));
  // The second saturator's constants are fixed, so G at the previous input is carried over; G and
  // the quotients need nothing from the detector, so they run in vectors, channel after channel.
  const SecondSaturatorBatch q{saturator2.k,     saturator2.b,       saturator2.o,
                               saturator2.s,     w.input.data(),     w.previous.data(),
                               w.logCosh.data(), w.previousG.data(), w.antiderivative.data(),
                               w.quotient.data()};
  kernels_.run([&]<typename V> { secondAntiderivatives<V>(q, cm); });
  for (std::size_t k = 0; k < channels; ++k) {
    Channel& ch = channels_[k];
    if (!ch.saturator2KnownValid) {
      ch.saturator2Antiderivative =
          ch.saturator2Input == 0.0 ? saturator2AtZero_ : saturator2.antiderivative(ch.saturator2Input);
      ch.saturator2KnownValid = true;
    }
    const std::size_t row = k * m;
    w.previous[row] = ch.saturator2Input;
    w.previousG[row] = ch.saturator2Antiderivative;
    std::copy_n(w.input.begin() + static_cast<std::ptrdiff_t>(row), m - 1,
                w.previous.begin() + static_cast<std::ptrdiff_t>(row + 1));
    std::copy_n(w.antiderivative.begin() + static_cast<std::ptrdiff_t>(row), m - 1,
                w.previousG.begin() + static_cast<std::ptrdiff_t>(row + 1));
    ch.saturator2Input = w.input[row + m - 1];
    ch.saturator2Antiderivative = w.antiderivative[row + m - 1];
  }
  kernels_.run([&]<typename V> { secondQuotients<V>(q, cm); });
  std::array<double, kChunk> detector{};
  for (std::size_t i = 0; i < m; ++i) {
    double level = 0.0;
    for (std::size_t k = 0; k < channels; ++k) {
      Channel& ch = channels_[k];
      const std::size_t at = k * m + i;
      const double y2 = w.coloured[k][i];
      const double e2 = std::isnan(w.quotient[at]) ? saturator2.direct(w.input[at]) : w.quotient[at];
      const double y3 = y2 + (e2 - y2) * 0.17;
      w.coloured[k][i] = y3;
      ch.detectorLowPass = detectorCoeff_ * ch.detectorLowPass + (1.0 - detectorCoeff_) * y3;
      level = std::max(level, std::abs(y3 - ch.detectorLowPass));
    }
    detector[i] = level;
  }

  // Opto-style compressor: threshold -17 dB, 2.05:1 with a 10 dB knee, at most 5 dB.
  for (std::size_t i = 0; i < m; ++i) {
    const double q2 = detector[i] * detector[i];
    smoothTowards(compressorPower_, q2,
                  compressorPower_ < q2 ? cc.compressorAttack
                                        : smoothingCoefficientFloored(0.24 + 0.68 * normalisedReduction_, rate));
    if (!std::isfinite(compressorPower_)) compressorPower_ = 0.0;
    const double r = reductionAtPower(compressorPower_);
    const double normalisedTarget = std::clamp(r / 5.0, 0.0, 1.0);
    smoothTowards(normalisedReduction_, normalisedTarget,
                  normalisedTarget > normalisedReduction_ ? cc.normalisedRise : cc.normalisedFall);
    const double nr = normalisedReduction_;
    w.reduction[i] = r;
    // Both of the reduction's coefficients, exp(-1/max(T·rate, 1)), taken in the batch below.
    w.attack[i] = -1.0 / std::max((0.018 + 0.01 * nr) * rate, 1.0);
    w.release[i] = -1.0 / std::max((0.18 + 0.7 * nr) * rate, 1.0);
  }
  vectormath::exp(first(w.attack, m), first(w.attack, m));
  vectormath::exp(first(w.release, m), first(w.release, m));
  for (std::size_t i = 0; i < m; ++i) {
    const double r = w.reduction[i];
    smoothTowards(reductionDb_, r, reductionDb_ < r ? w.attack[i] : w.release[i]);
    if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;
    w.gain[i] = (0.45 - reductionDb_) * kNepersPerDbAmplitude;
  }
  // 0.45 dB of make-up, and the trim undone. The make-up gain is 10^(dB/20) as an exponential,
  // which costs about half the power function and stays within a few ulp of it; nothing after it
  // decides on a threshold that a few ulp could cross to a different output.
  vectormath::exp(first(w.gain, m), first(w.gain, m));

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
    smoothTowards(guardInputMeanSquare_, power, cc.guardMean);
    smoothTowards(guardOutputMeanSquare_, outPower, cc.guardMean);
    smoothTowards(guardInputPeak_, inPeak, inPeak > guardInputPeak_ ? cc.guardAttack : cc.guardRelease);
    smoothTowards(guardOutputPeak_, outPeak, outPeak > guardOutputPeak_ ? cc.guardAttack : cc.guardRelease);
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
    smoothTowards(guardGain_, guardTarget, guardGain_ > guardTarget ? cc.guardAttack : cc.guardRecovery);
    guardGain_ = std::isfinite(guardGain_) ? std::clamp(guardGain_, 0.25, 1.0) : 1.0;

    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      data[k][i] = clampOutput(w.dry[k][i] + (guardGain_ * blocked[k] - w.dry[k][i]) * w.mix[i], 16.0);
    }
  }
}

}  // namespace corvane::dsp
