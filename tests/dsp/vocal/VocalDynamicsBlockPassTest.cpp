// Vocal dynamics' block passes (batched logarithms, release coefficients and gains through the
// vector maths) against the per-sample loop they replaced, kept here as the reference over the
// stage's own settings and prepared state: on fixed signals, rates, block sizes and settings
// (automatic threshold, tempo-synced releases, make-up) the output must stay within 1e-7 of it and
// every readout within 1e-9 dB.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/vocal/VocalDynamicsV2.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The stage's settings and prepared state, read (never written) by the reference below. */
struct VocalDynamicsV2TestAccess {
  using Field = VocalDynamicsV2::Field;
  using enum VocalDynamicsV2::Field;
  static double field(const VocalDynamicsV2& s, Field f) noexcept { return s.field(f); }
  static auto blockSettings(const VocalDynamicsV2& s) noexcept { return s.blockSettings(); }
  static double rate(const VocalDynamicsV2& s) noexcept { return s.sampleRate_; }
  static double rampStep(const VocalDynamicsV2& s) noexcept { return s.rampStep_; }
};

namespace {

/** What the per-sample loop carries from sample to sample and clears once faded out. */
struct VocalDynamicsRunning {
  std::array<double, 2> previousInput_{};
  std::array<double, 2> sidechain_{};
  double peakEnvelope_ = 0.0;
  double meanSquareEnvelope_ = 0.0;
  double stage1Db_ = 0.0;
  double stage2Db_ = 0.0;
  double stage1Normalised_ = 0.0;
  double stage2Normalised_ = 0.0;
  double autoMeanSquare_ = 0.0;
  double autoFill_ = 0.0;
  double autoTime_ = 0.0;
  double smoothedTotalDb_ = 0.0;
  double makeupGainDb_ = 0.0;
};

/** The stage's per-sample loop as it was, every transcendental through the C library, over the
    stage's own settings and prepared state and its own running state. */
class PerSampleVocalDynamics : VocalDynamicsRunning, VocalDynamicsV2TestAccess {
 public:
  explicit PerSampleVocalDynamics(const VocalDynamicsV2& stage) noexcept : stage_(stage) {}
  void process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { processChannels(left, right, true); }

  [[nodiscard]] float gainReductionDb() const noexcept { return publishedTotalDb_; }
  [[nodiscard]] float stage1ReductionDb() const noexcept { return publishedStage1Db_; }
  [[nodiscard]] float stage2ReductionDb() const noexcept { return publishedStage2Db_; }
  [[nodiscard]] float makeupDb() const noexcept { return publishedMakeupDb_; }

 private:
  void processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept;
  void clearRunningState() noexcept { static_cast<VocalDynamicsRunning&>(*this) = VocalDynamicsRunning{}; }
  [[nodiscard]] double field(Field f) const noexcept { return VocalDynamicsV2TestAccess::field(stage_, f); }

  const VocalDynamicsV2& stage_;
  double mixCurrent_ = 0.0;
  float publishedStage1Db_ = 0.0f;
  float publishedStage2Db_ = 0.0f;
  float publishedTotalDb_ = 0.0f;
  float publishedMakeupDb_ = 0.0f;
};

// exp(-1/max(T·rate, 1)), and 0 (follow at once) for a time that is not positive.
double coefficient(double seconds, double rate) noexcept {
  return seconds > 0.0 ? smoothingCoefficientFloored(seconds, rate) : 0.0;
}

// Gain of a dB value for the gain stages: capped at +36 dB, 1e-6 below -120 dB.
double cappedGain(double db) noexcept { return db < -120.0 ? 1e-6 : std::pow(10.0, std::min(db, 36.0) / 20.0); }

// Static curve with a soft knee of width `knee` around the threshold (hard when the knee is 0).
double kneeCurve(double excess, double knee, double slope) noexcept {
  if (knee > 0.0) {
    if (excess <= -knee / 2.0) return 0.0;
    if (excess >= knee / 2.0) return slope * excess;
    const double t = excess + knee / 2.0;
    return slope * t * t / (2.0 * knee);
  }
  return excess > 0.0 ? slope * excess : 0.0;
}

void flushTiny(double& v) noexcept {
  if (!std::isfinite(v) || std::abs(v) < 1e-20) v = 0.0;
}

void PerSampleVocalDynamics::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  const int channelCount = stereo ? 2 : 1;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
  const double rate = VocalDynamicsV2TestAccess::rate(stage_);
  const double rampStep = VocalDynamicsV2TestAccess::rampStep(stage_);

  const double mixTarget = field(kEnabled) >= 0.5 ? field(kMix) : 0.0;
  if (mixTarget <= 0.0 && mixCurrent_ == 0.0) {
    for (int c = 0; c < channelCount; ++c)
      for (std::size_t i = 0; i < n; ++i)
        if (!std::isfinite(data[static_cast<std::size_t>(c)][i])) data[static_cast<std::size_t>(c)][i] = 0.0f;
    publishedStage1Db_ = publishedStage2Db_ = publishedTotalDb_ = publishedMakeupDb_ = 0.0f;
    return;
  }

  const auto b = blockSettings(stage_);
  std::array<double, 2> dry{};

  for (std::size_t i = 0; i < n; ++i) {
    double peak = 0.0, meanSquare = 0.0;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      const double r = std::clamp(finiteSample(data[k][i]), -32.0, 32.0);
      dry[k] = r;
      const double s = b.inputGain * r;
      sidechain_[k] = b.hp * sidechain_[k] + s - previousInput_[k];
      previousInput_[k] = s;
      flushTiny(sidechain_[k]);
      peak = std::max(peak, std::abs(sidechain_[k]));
      meanSquare += sidechain_[k] * sidechain_[k];
    }
    if (stereo) meanSquare *= 0.5;

    smoothTowards(peakEnvelope_, peak, peak > peakEnvelope_ ? b.peakAttack : b.peakRelease);
    smoothTowards(meanSquareEnvelope_, meanSquare, meanSquare > meanSquareEnvelope_ ? b.msAttack : b.msRelease);
    flushTiny(peakEnvelope_);
    flushTiny(meanSquareEnvelope_);
    const double rms = std::max(std::sqrt(meanSquareEnvelope_), 1e-12);
    const double level = 20.0 * std::log10(rms);

    double offset = 0.0;
    if (b.autoThreshold && level >= -55.0) {
      autoMeanSquare_ = b.autoCoeff * autoMeanSquare_ + (1.0 - b.autoCoeff) * meanSquare;
      flushTiny(autoMeanSquare_);
      autoFill_ = std::clamp(b.autoCoeff * autoFill_ + (1.0 - b.autoCoeff), 0.0, 1.0);
      autoTime_ = std::min(autoTime_ + 1.0 / rate, 30.0);
      const double ratio = autoMeanSquare_ / std::max(autoFill_, 1e-9);
      const double longTerm = ratio > 1e-12 ? 10.0 * std::log10(ratio) : -120.0;
      offset =
          std::clamp(longTerm - b.autoTarget, -24.0, 18.0) * smoothstep(std::clamp((autoTime_ - 0.05) / 0.3, 0.0, 1.0));
    }

    // Stage 1: peak detector, relieved on transient material.
    const double peakDb = 20.0 * std::log10(std::max(peakEnvelope_, 1e-12));
    const double curve1 = kneeCurve(peakDb - (offset + b.threshold1), b.knee1, b.slope1);
    const double crest = std::clamp((20.0 * std::log10(std::max(peakEnvelope_ / rms, 1e-12)) - 5.0) / 11.0, 0.0, 1.0);
    const double n1Before = std::max(stage1Normalised_, 0.0);
    const double relief =
        std::clamp(1.0 - (1.0 - 0.75 * n1Before) * smoothstep(crest) * 0.78 * b.crestWeight, 0.2, 1.0);
    const double target1 = relief * std::clamp(curve1, 0.0, b.range1);

    const double n1Target = b.range1 > 0.0 ? target1 / b.range1 : 0.0;
    smoothTowards(stage1Normalised_, n1Target, n1Target > stage1Normalised_ ? b.n1Rise : b.n1Fall);
    if (!std::isfinite(stage1Normalised_)) stage1Normalised_ = 0.0;
    const double n1 = std::max(stage1Normalised_, 0.0);
    smoothTowards(stage1Db_, target1,
                  stage1Db_ < target1 ? b.peakAttack
                                      : coefficient((1.0 + 2.4 * std::min(n1, 1.0)) * b.release1Ms / 1000.0, rate));

    // Stage 2: RMS detector with the longer release.
    const double target2 = std::clamp(kneeCurve(level - (offset + b.threshold2), b.knee2, b.slope2), 0.0, b.range2);
    const double n2Target = b.range2 > 0.0 ? target2 / b.range2 : 0.0;
    smoothTowards(stage2Normalised_, n2Target, n2Target > stage2Normalised_ ? b.n2Rise : b.n2Fall);
    if (!std::isfinite(stage2Normalised_)) stage2Normalised_ = 0.0;
    const double n2 = std::max(stage2Normalised_, 0.0);
    smoothTowards(stage2Db_, target2,
                  stage2Db_ < target2 ? b.msAttack
                                      : coefficient((0.75 + 1.75 * std::min(n2, 1.0)) * b.release2Ms / 1000.0, rate));

    flushTiny(stage1Db_);
    flushTiny(stage2Db_);
    stage1Db_ = std::clamp(stage1Db_, 0.0, b.range1);
    stage2Db_ = std::clamp(stage2Db_, 0.0, b.range2);
    const double total = stage1Db_ + stage2Db_;

    smoothTowards(smoothedTotalDb_, total, total > smoothedTotalDb_ ? b.totalRise : b.totalFall);
    const double makeupTarget = b.makeup ? std::min(smoothedTotalDb_ * b.makeupWeight, b.maxMakeup) : 0.0;
    smoothTowards(makeupGainDb_, makeupTarget, b.makeupCoeff);
    makeupGainDb_ = std::clamp(finiteOr(makeupGainDb_, 0.0), 0.0, b.maxMakeup);

    const double gain = cappedGain(makeupGainDb_ - total) * b.outputMultiplier;

    // A linear 5 ms ramp that lands exactly on its target after its whole number of steps
    // (rounding in the repeated step must not leave a residue that costs one more sample).
    if (mixCurrent_ < mixTarget)
      mixCurrent_ = std::min(mixCurrent_ + rampStep, mixTarget);
    else if (mixCurrent_ > mixTarget)
      mixCurrent_ = std::max(mixCurrent_ - rampStep, mixTarget);
    if (std::abs(mixCurrent_ - mixTarget) < 0.5 * rampStep) mixCurrent_ = mixTarget;

    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      const double r = dry[k];
      data[k][i] = clampOutput(r + (std::clamp(gain * r, -32.0, 32.0) - r) * mixCurrent_, 32.0);
    }
  }

  if (mixTarget <= 0.0 && mixCurrent_ <= 0.0) clearRunningState();
  if (mixCurrent_ > 0.0) {
    auto published = [](double v) { return std::isfinite(v) ? static_cast<float>(std::max(v, 0.0)) : 0.0f; };
    publishedStage1Db_ = published(stage1Db_);
    publishedStage2Db_ = published(stage2Db_);
    publishedTotalDb_ = published(stage1Db_ + stage2Db_);
    publishedMakeupDb_ = published(makeupGainDb_);
  } else {
    publishedStage1Db_ = publishedStage2Db_ = publishedTotalDb_ = publishedMakeupDb_ = 0.0f;
  }
}

VocalDynamicsV2Settings withAuto(bool makeup, double inputDb) {
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.autoThreshold = true;
  s.makeup = makeup;
  s.inputDb = inputDb;
  return s;
}

struct Case {
  double rate;
  std::size_t block;
  bool stereo;
  VocalDynamicsV2Settings settings;
  double bpm, level;
};

TEST(VocalDynamicsBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameReadouts) {
  VocalDynamicsV2Settings hard;
  hard.enabled = true;
  hard.stage1KneeDb = 0.0;
  hard.stage1Ratio = 40.0;
  hard.stage1RangeDb = 36.0;
  hard.stage2ReleaseMs = 5000.0;
  hard.makeup = true;
  hard.mix = 0.7;
  const Case cases[] = {
      {48000.0, 512, true, withAuto(true, 6.0), 0.0, 1.0},
      {48000.0, 1, false, withAuto(false, 0.0), 120.0, 0.3},
      {44100.0, 17, true, hard, 0.0, 2.0},
      {96000.0, 64, true, withAuto(true, -12.0), 90.0, 0.05},
      {48000.0, 4096, false, hard, 174.0, 0.7},
      {8000.0, 512, true, withAuto(true, 24.0), 0.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << (c.stereo ? " stereo" : " mono"));
    const auto frames = static_cast<std::size_t>(c.rate * 2.0);
    VocalDynamicsV2 stage;
    stage.setSettings(c.settings);
    stage.setHostTempoBpm(c.bpm);
    stage.prepare(c.rate);
    PerSampleVocalDynamics reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sibilantVoice(c.rate, frames, c.level, 1),
        test::sibilantVoice(c.rate, frames, 0.8 * c.level, 2), c.stereo, c.block,
        [&](std::size_t start) {
          // Switched off for the last fifth, so the mix ramps down and the state clears.
          VocalDynamicsV2Settings s = c.settings;
          s.enabled = start < 4 * frames / 5;
          stage.setSettings(s);
        },
        [&](std::size_t block) {
          ASSERT_NEAR(stage.gainReductionDb(), reference.gainReductionDb(), 1e-9) << "block " << block;
          ASSERT_NEAR(stage.stage1ReductionDb(), reference.stage1ReductionDb(), 1e-9) << "block " << block;
          ASSERT_NEAR(stage.stage2ReductionDb(), reference.stage2ReductionDb(), 1e-9) << "block " << block;
          ASSERT_NEAR(stage.makeupDb(), reference.makeupDb(), 1e-9) << "block " << block;
        });
    EXPECT_LE(worst, 1e-7);
  }
}

/** The automatic threshold's gate at -55 dB of detector level is the one decision that jumps: a
    level swept across it in steps of a thousandth of a dB must open it on the same samples. */
TEST(VocalDynamicsBlockPasses, AutoThresholdGateAtMinus55DbOpensOnTheSameSamples) {
  constexpr double kRate = 48000.0;
  for (int step = -40; step <= 40; ++step) {
    SCOPED_TRACE(step);
    // A 1 kHz sine passes the side chain's high-pass nearly whole; its mean square is half its
    // peak squared, so this amplitude puts the RMS detector within a few thousandths of a dB
    // of the gate once settled.
    const double amplitude = std::pow(10.0, (-55.0 + 0.001 * step) / 20.0) * std::sqrt(2.0);
    VocalDynamicsV2 stage;
    stage.setSettings(withAuto(true, 0.0));
    stage.prepare(kRate);
    PerSampleVocalDynamics reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sine(1000.0, kRate, 24000, amplitude), {}, false, 64, [](std::size_t) {},
        [&](std::size_t block) {
          ASSERT_NEAR(stage.gainReductionDb(), reference.gainReductionDb(), 1e-9) << "block " << block;
        });
    EXPECT_LE(worst, 1e-7);
  }
}

}  // namespace
}  // namespace corvane::dsp
