// The classic analog stage's block passes (batched logarithms, exponentials, tanh and powers through
// the vector maths) against the per-sample loop they replaced, kept here as the reference over the
// stage's own settings and prepared state: on fixed signals, rates, block sizes and an enable toggle,
// on both the two- and four-lane kernels of the first saturator, the output must stay within 1e-7 of
// it (within two float steps of the output's ±16 ceiling where spikes drive it there) and the
// readouts within 1e-9 dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/ClassicAnalogStage.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The stage's settings and prepared state, read (never written) by the reference below. */
struct ClassicAnalogStageTestAccess {
  using Channels = decltype(ClassicAnalogStage::channels_);
  struct Prepared {
    double rate, mixCoeff, detectorCoeff, lowLiftCoeff, dcCoeff, driftStepSine, driftStepCosine, target;
    const Channels& channels;  // the colour EQ's designs
  };
  /** Keeps the stage on its two-lane kernels even where the processor has the four-lane ones. */
  static void useBaselineKernels(ClassicAnalogStage& s) noexcept { s.kernels_.limitTo(SimdLevel::baseline); }
  static double reductionAtPower(double power) noexcept { return ClassicAnalogStage::reductionAtPower(power); }
  static Prepared of(const ClassicAnalogStage& s) noexcept {
    return {s.sampleRate_,    s.mixCoeff_,        s.detectorCoeff_, s.lowLiftCoeff_, s.dcCoeff_,
            s.driftStepSine_, s.driftStepCosine_, s.enableTarget(), s.channels_};
  }
};

namespace {

/** What the per-sample loop carries from sample to sample, as a cleared stage has it. */
struct ClassicAnalogRunning {
  ClassicAnalogStageTestAccess::Channels channels_{};
  double mix_ = 0.0;
  double driftSine_ = 0.0, driftCosine_ = 1.0;
  float publishedReductionDb_ = 0.0f;
  bool clearedWhileOff_ = false;
  double compressorPower_ = 0.0;
  double reductionDb_ = 0.0;
  double normalisedReduction_ = 0.0;
  double inputPower_ = 0.0;
  double slowLevel_ = 0.0;
  double trimDb_ = 0.0;
  bool slowLevelStarted_ = false;
  double guardInputMeanSquare_ = 0.0;
  double guardOutputMeanSquare_ = 0.0;
  double guardInputPeak_ = 0.0;
  double guardOutputPeak_ = 0.0;
  double guardGain_ = 1.0;
  LastCall trimGainCall_;
};

/** The stage's per-sample loop as it was, every transcendental through the C library, over the
    stage's own settings, coefficients and EQ designs and its own running state. */
class PerSampleClassicAnalogStage : ClassicAnalogRunning {
 public:
  explicit PerSampleClassicAnalogStage(const ClassicAnalogStage& stage)
      : stage_(stage), prepared_(ClassicAnalogStageTestAccess::of(stage).channels) {
    clear();
  }
  void process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { processChannels(left, right, true); }
  [[nodiscard]] float gainReductionDb() const noexcept { return publishedReductionDb_; }
  [[nodiscard]] double guardGain() const noexcept { return guardGain_; }

 private:
  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  /** As the stage's reset: the channels as prepared, everything else as a cleared stage has it. */
  void clear() noexcept {
    static_cast<ClassicAnalogRunning&>(*this) = ClassicAnalogRunning{};
    channels_ = prepared_;
    mix_ = ClassicAnalogStageTestAccess::of(stage_).target;
  }

  const ClassicAnalogStage& stage_;
  const ClassicAnalogStageTestAccess::Channels prepared_;  // the EQ designs, with cleared states
};

constexpr double kDrive = 1.1415633046188456;         // +1.15 dB into the first saturator
constexpr double kLevelFloor = 1.584893192461114e-6;  // -58 dB as a power
constexpr double kGuardFloor = 1.584893192461114e-4;  // -38 dB as a power

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

// A tanh saturator normalised to unit slope at its bias point, applied by first-order antiderivative
// anti-aliasing of its residual f(z) - z.
struct Saturator {
  double k, b, o, s;

  [[nodiscard]] double direct(double z) const noexcept { return finiteOr((std::tanh(k * (z + b)) - o) / s, 0.0); }
  [[nodiscard]] double antiderivative(double z) const noexcept {
    return -z * z / 2.0 + (logCosh(k * (z + b)) / k - o * z) / s;
  }
  [[nodiscard]] double apply(double u, double v) const noexcept {
    if (std::abs(u - v) >= 1e-5) return fromDifference(u, v, antiderivative(u) - antiderivative(v));
    return direct(u);
  }
  /** As apply, with G(u) and G(v) already known (a saturator whose constants never change can
      carry G(v) over from the previous sample). */
  [[nodiscard]] double applyKnown(double u, double v, double gu, double gv) const noexcept {
    if (std::abs(u - v) >= 1e-5) return fromDifference(u, v, gu - gv);
    return direct(u);
  }
  [[nodiscard]] double fromDifference(double u, double v, double difference) const noexcept {
    const double e = u + difference / (u - v);
    return std::isfinite(e) ? e : direct(u);
  }
};

Saturator makeSaturator(double k, double b, double o) noexcept {
  double s = k * (1.0 - o * o);
  if (!(s > 0.05)) s = 0.05;
  return {k, b, o, s};
}

/** The compressor's curve as the per-sample loop had it: the level in dB through log10 of the RMS. */
double perSampleReduction(double power) {
  const double z = 20.0 * std::log10(std::max(std::sqrt(power), 1e-12)) + 17.0;
  constexpr double kSlope = 21.0 / 41.0;
  double r = z <= -5.0 ? 0.0 : z >= 5.0 ? z * kSlope : (z + 5.0) * (z + 5.0) * kSlope / 20.0;
  return std::min(r, 5.0);
}

void PerSampleClassicAnalogStage::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  if (n == 0) {
    publishedReductionDb_ = static_cast<float>(std::max(reductionDb_ * mix_, 0.0));
    return;
  }
  const auto p = ClassicAnalogStageTestAccess::of(stage_);
  const double target = p.target;
  if (target <= 0.0 && mix_ <= 0.0) {
    // Faded out: clear once, then pass audio untouched until enabled again.
    if (!clearedWhileOff_) {
      clear();
      clearedWhileOff_ = true;
    }
    publishedReductionDb_ = 0.0f;
    return;
  }
  clearedWhileOff_ = false;

  const double rate = p.rate;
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

  const int channelCount = stereo ? 2 : 1;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  std::array<double, 2> dry{};
  std::array<double, 2> coloured{};
  std::array<double, 2> blocked{};

  for (std::size_t i = 0; i < n; ++i) {
    double power = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      dry[k] = finiteSample(data[k][i]);
      power = std::max(power, dry[k] * dry[k]);
    }

    smoothTowards(mix_, target, p.mixCoeff);
    if (std::abs(mix_ - target) < 1e-9) mix_ = target;

    // Automatic trim: aims the slow level at -20.75 dBFS so the saturators see a fixed drive.
    smoothTowards(inputPower_, power, power > inputPower_ ? inputAttack : inputRelease);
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
      smoothTowards(trimDb_, std::clamp(-20.0 * std::log10(std::sqrt(slowLevel_)) - 20.75, -18.0, 18.0), trimCoeff);
    }
    trimDb_ = std::clamp(trimDb_, -18.0, 18.0);
    const double trimGain = trimGainCall_(trimDb_, [](double t) { return std::pow(10.0, t / 20.0); });

    const double s = driftSine_ * p.driftStepCosine + driftCosine_ * p.driftStepSine;
    driftCosine_ = driftCosine_ * p.driftStepCosine - driftSine_ * p.driftStepSine;
    driftSine_ = s;
    const double k1 = std::clamp(1.42 + 0.015 * driftSine_, 0.05, 4.0);
    const Saturator saturator1 = makeSaturator(k1, 0.034, std::tanh(0.034 * k1));
    const double lift = 0.04 + 0.0015 * driftSine_;

    double detector = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      auto& ch = channels_[k];
      const double a = dry[k] * trimGain;
      double u = a * kDrive;
      u = std::isfinite(u) ? std::clamp(u, -16.0, 16.0) : 0.0;
      const double e1 = saturator1.apply(u, ch.saturator1Input);
      ch.saturator1Input = u;
      const double y1 = a + (e1 / kDrive - a) * 0.34;
      double y2 = y1;
      for (auto& section : ch.eq) y2 = section.processGuarded(y2);
      ch.lowLift = p.lowLiftCoeff * ch.lowLift + (1.0 - p.lowLiftCoeff) * y2;
      double u2 = y2 + lift * ch.lowLift;
      u2 = std::isfinite(u2) ? std::clamp(u2, -16.0, 16.0) : 0.0;
      // The second saturator's constants are fixed, so G at the previous input is carried over.
      if (!ch.saturator2KnownValid) {
        ch.saturator2Antiderivative =
            ch.saturator2Input == 0.0 ? g2AtZero : saturator2.antiderivative(ch.saturator2Input);
        ch.saturator2KnownValid = true;
      }
      const double g2 = saturator2.antiderivative(u2);
      const double e2 = saturator2.applyKnown(u2, ch.saturator2Input, g2, ch.saturator2Antiderivative);
      ch.saturator2Input = u2;
      ch.saturator2Antiderivative = g2;
      const double y3 = y2 + (e2 - y2) * 0.17;
      coloured[k] = y3;
      ch.detectorLowPass = p.detectorCoeff * ch.detectorLowPass + (1.0 - p.detectorCoeff) * y3;
      detector = std::max(detector, std::abs(y3 - ch.detectorLowPass));
    }

    // Opto-style compressor: threshold -17 dB, 2.05:1 with a 10 dB knee, at most 5 dB.
    const double q2 = detector * detector;
    smoothTowards(compressorPower_, q2,
                  compressorPower_ < q2 ? compressorAttack
                                        : smoothingCoefficientFloored(0.24 + 0.68 * normalisedReduction_, rate));
    if (!std::isfinite(compressorPower_)) compressorPower_ = 0.0;
    const double r = perSampleReduction(compressorPower_);
    const double normalisedTarget = std::clamp(r / 5.0, 0.0, 1.0);
    smoothTowards(normalisedReduction_, normalisedTarget,
                  normalisedTarget > normalisedReduction_ ? normalisedRise : normalisedFall);
    const double nr = normalisedReduction_;
    smoothTowards(reductionDb_, r,
                  reductionDb_ < r ? smoothingCoefficientFloored(0.018 + 0.01 * nr, rate)
                                   : smoothingCoefficientFloored(0.18 + 0.7 * nr, rate));
    if (!std::isfinite(reductionDb_)) reductionDb_ = 0.0;

    // 0.45 dB of make-up, and the trim undone.
    const double gain = std::pow(10.0, (0.45 - reductionDb_) / 20.0) / trimGain;
    double outPower = 0.0, outPeak = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      auto& ch = channels_[k];
      const double zc = coloured[k] * gain;
      ch.dcOutput = p.dcCoeff * ch.dcOutput + zc - ch.dcInput;
      ch.dcInput = zc;
      if (!std::isfinite(ch.dcOutput)) ch.dcOutput = 0.0;
      blocked[k] = ch.dcOutput;
      outPower = std::max(outPower, blocked[k] * blocked[k]);
      outPeak = std::max(outPeak, std::abs(blocked[k]));
    }

    // Output guard: never louder than the input, by RMS or by peak.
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
      data[k][i] = clampOutput(dry[k] + (guardGain_ * blocked[k] - dry[k]) * mix_, 16.0);
    }
  }
  publishedReductionDb_ = static_cast<float>(std::max(mix_ * reductionDb_, 0.0));
}

enum class Signal { voice, loudSine, burstAfterSilence, spikesPastTheEqLimit };

std::vector<float> signalFor(Signal s, double rate, std::size_t frames, std::uint32_t seed) {
  switch (s) {
    case Signal::voice:
      return test::sibilantVoice(rate, frames, 1.2, seed);
    case Signal::loudSine:
      return test::sine(180.0 + 40.0 * seed, rate, frames, 0.95);
    case Signal::burstAfterSilence: {
      auto x = test::whiteNoise(frames, 0.7, seed);
      std::fill(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(frames / 3), 0.0f);
      return x;
    }
    case Signal::spikesPastTheEqLimit: {
      // Runs of samples far past the colour EQ's ±1e6 limit at any trim, at different places in the
      // two channels, so its guards clamp one channel while the other runs plain.
      auto x = test::whiteNoise(frames, 0.3, seed);
      for (std::size_t at = frames / (3 + seed); at < frames; at += frames / 4)
        for (std::size_t j = 0; j < 8 && at + j < frames; ++j) x[at + j] = j % 2 == 0 ? 1e9f : -1e9f;
      return x;
    }
  }
  return {};
}

struct Case {
  double rate;
  std::size_t block;
  bool stereo;
  Signal signal;
  double tolerance = 1e-7;
};

TEST(ClassicAnalogStageBlockPasses, StayCloseToThePerSampleFormWithTheSameReadouts) {
  const Case cases[] = {
      {48000.0, 512, true, Signal::voice},
      {48000.0, 1, true, Signal::voice},
      {44100.0, 17, false, Signal::voice},
      {96000.0, 64, true, Signal::loudSine},
      {48000.0, 4096, true, Signal::burstAfterSilence},
      {22050.0, 512, false, Signal::loudSine},
      {11025.0, 64, true, Signal::burstAfterSilence},
      {192000.0, 4096, false, Signal::voice},
      // The output runs up to the ±16 ceiling after the spikes, where one float step is 9.5e-7.
      {48000.0, 17, true, Signal::spikesPastTheEqLimit, 2e-6},
      {96000.0, 512, false, Signal::spikesPastTheEqLimit, 2e-6},
  };
  for (const Case& c : cases)
    for (const bool baseline : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << (c.stereo ? " stereo" : " mono")
                                      << (baseline ? ", two-lane kernels" : ""));
      const auto frames = static_cast<std::size_t>(c.rate * 2.0);
      ClassicAnalogStage stage;
      stage.setSettings({true});
      stage.prepare(c.rate);
      if (baseline) ClassicAnalogStageTestAccess::useBaselineKernels(stage);
      PerSampleClassicAnalogStage reference(stage);
      const double worst = test::largestDifferenceSideBySide(
          stage, reference, signalFor(c.signal, c.rate, frames, 1), signalFor(c.signal, c.rate, frames, 2), c.stereo,
          c.block,
          [&](std::size_t start) {
            // Switched off for a tenth of the run, so the fade out, the clearing and the fade in run too.
            const bool on = start < frames / 2 || start >= frames / 2 + frames / 10;
            stage.setSettings({on});
          },
          [&](std::size_t block) {
            ASSERT_NEAR(stage.gainReductionDb(), reference.gainReductionDb(), 1e-9) << "block " << block;
            ASSERT_NEAR(stage.guardGain(), reference.guardGain(), 1e-9) << "block " << block;
          });
      EXPECT_LE(worst, c.tolerance);
    }
}

// The curve skips the logarithm under the knee and takes it as a natural one above: every branch
// (knee start at -22 dB, knee end at -12 dB, the 5 dB cap) must give the old reduction within 1e-12
// dB on both sides of its tie, and exactly 0 wherever the old curve gave 0 short of the tie.
TEST(ClassicAnalogStageBlockPasses, CompressorCurveMatchesThePerSampleFormAtEveryTie) {
  constexpr double kSlope = 21.0 / 41.0;
  const double ties[] = {std::pow(10.0, -2.2), std::pow(10.0, -1.2), std::pow(10.0, (5.0 / kSlope - 17.0) / 10.0)};
  for (const double tie : ties)
    for (const double relative : {-1e-6, -1e-9, -1e-12, 0.0, 1e-12, 1e-9, 1e-6}) {
      for (int step = -4; step <= 4; ++step) {
        double p = tie * (1.0 + relative);  // then |step| ulp down or up
        for (int k = 0; k < std::abs(step); ++k) p = std::nextafter(p, step < 0 ? 0.0 : 1.0);
        SCOPED_TRACE(testing::Message() << "power " << p);
        const double before = perSampleReduction(p);
        const double now = ClassicAnalogStageTestAccess::reductionAtPower(p);
        EXPECT_NEAR(now, before, 1e-12);
        if (before == 0.0 && p < tie * (1.0 - 1e-6)) {
          EXPECT_EQ(now, 0.0);
        }
      }
    }
  for (double db = -260.0; db <= 30.0; db += 0.37) {
    const double p = std::pow(10.0, db / 10.0);
    EXPECT_NEAR(ClassicAnalogStageTestAccess::reductionAtPower(p), perSampleReduction(p), 1e-12) << db << " dB";
  }
  EXPECT_EQ(ClassicAnalogStageTestAccess::reductionAtPower(0.0), 0.0);
}

}  // namespace
}  // namespace corvane::dsp
