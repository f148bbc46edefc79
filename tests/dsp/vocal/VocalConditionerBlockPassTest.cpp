// The clean-up conditioner's block passes (filters and detectors over a chunk, their levels'
// logarithms and the three gains' exponentials in vector batches, then the gains' recursions) against the
// per-sample loop they replaced, kept here as the reference over the conditioner's own settings,
// rate and running state: over rates, block sizes, mono and stereo with the settings moving, the
// output must stay within 1e-7 of it and the detectors and gains on the same values; levels swept
// through the -45 dB brightness switch and the leveller's switch 3 dB over the floor, and gains settled
// on their targets, where the speed each smoothing takes is decided at a tie.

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
#include "dsp/vocal/VocalConditioner.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The conditioner's settings, rate and running state, read (never written) by the reference. */
struct VocalConditionerTestAccess {
  struct Running {
    double rate;
    ConditionerSettings settings;
    double fullEnvelope, highEnvelope, meanSquare, expanderGain, highGain, levellerGain;
  };
  static Running of(const VocalConditioner& v) noexcept {
    return {v.sampleRate_, v.settings_,     v.fullEnvelope_, v.highEnvelope_,
            v.meanSquare_, v.expanderGain_, v.highGain_,     v.levellerGain_};
  }
};

namespace {

/** The per-sample loop as it was, every logarithm and power through the C library, over the
    conditioner's own settings and rate, starting from its running state. */
class PerSampleVocalConditioner {
 public:
  explicit PerSampleVocalConditioner(const VocalConditioner& stage) noexcept : stage_(stage) {
    const auto r = VocalConditionerTestAccess::of(stage);
    fullEnvelope_ = r.fullEnvelope;
    highEnvelope_ = r.highEnvelope;
    meanSquare_ = r.meanSquare;
    expanderGain_ = r.expanderGain;
    highGain_ = r.highGain;
    levellerGain_ = r.levellerGain;
  }
  void process(std::span<float> samples) noexcept { run(samples, {}, false); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { run(left, right, true); }
  /** The running state, in the order the access struct gives the stage's. */
  [[nodiscard]] std::array<double, 6> running() const noexcept {
    return {fullEnvelope_, highEnvelope_, meanSquare_, expanderGain_, highGain_, levellerGain_};
  }
  /** How many samples had their level on each side of -45 dB and of 3 dB over the floor. */
  std::array<int, 4> sides{};

 private:
  struct Channel {
    double previousInput = 0.0, highPass = 0.0, lowBand = 0.0;
  };

  void run(std::span<float> left, std::span<float> right, bool stereo) noexcept {
    const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
    if (n == 0) return;
    const auto running = VocalConditionerTestAccess::of(stage_);
    const double rate = running.rate;
    const ConditionerSettings& s = running.settings;
    const double twoPi = 2.0 * std::numbers::pi;
    const double hpCoeff = std::exp(-twoPi * s.highPassHz / rate);
    const double lowCoeff = std::exp(-twoPi * std::min(0.21 * rate, 5200.0) / rate);
    const double fullAttack = smoothingCoefficient(0.004, rate), fullRelease = smoothingCoefficient(0.080, rate);
    const double highAttack = smoothingCoefficient(0.0015, rate), highRelease = smoothingCoefficient(0.060, rate);
    const double meanSquareCoeff = smoothingCoefficient(0.5, rate), levellerCoeff = smoothingCoefficient(0.75, rate);
    const double expanderClose = smoothingCoefficient(0.008, rate), expanderOpen = smoothingCoefficient(0.120, rate);
    const double highCut = smoothingCoefficient(0.003, rate), highRecover = smoothingCoefficient(0.090, rate);
    const double outputGain = dbToGain(s.outputDb);
    const int channelCount = stereo ? 2 : 1;
    std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};
    std::array<double, 2> low{}, high{};
    for (std::size_t i = 0; i < n; ++i) {
      double powerFull = 0.0, powerHigh = 0.0;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        Channel& ch = channels_[k];
        const double x = std::clamp(finiteSample(data[k][i]), -8.0, 8.0);
        ch.highPass = hpCoeff * (ch.highPass + x - ch.previousInput);
        ch.previousInput = x;
        ch.lowBand = lowCoeff * ch.lowBand + (1.0 - lowCoeff) * ch.highPass;
        low[k] = ch.lowBand;
        high[k] = ch.highPass - ch.lowBand;
        powerFull += ch.highPass * ch.highPass;
        powerHigh += high[k] * high[k];
      }
      if (stereo) {
        powerFull *= 0.5;
        powerHigh *= 0.5;
      }
      const double fullTarget = std::sqrt(powerFull), highTarget = std::sqrt(powerHigh);
      smoothTowards(fullEnvelope_, fullTarget, fullTarget > fullEnvelope_ ? fullAttack : fullRelease);
      smoothTowards(highEnvelope_, highTarget, highTarget > highEnvelope_ ? highAttack : highRelease);
      const double level = gainToDb(fullEnvelope_);
      ++sides[level > -45.0 ? 1 : 0];
      ++sides[level > s.noiseFloorDb + 3.0 ? 3 : 2];
      const double attenuation = std::clamp(s.noiseFloorDb - level, 0.0, s.maxGateDb);
      const double expanderTarget = dbToGain(-attenuation);
      double brightnessCut = 0.0;
      if (level > -45.0)
        brightnessCut =
            std::clamp((highEnvelope_ / std::max(1e-9, fullEnvelope_) - 0.38) / 0.32, 0.0, 1.0) * s.hfReduceDb;
      const double lowLevelCut = std::clamp((s.noiseFloorDb + 12.0 - level) / 18.0, 0.0, 1.0) * s.lowLevelHfCutDb;
      const double highTargetGain = dbToGain(-std::max(brightnessCut, lowLevelCut));
      meanSquare_ = meanSquareCoeff * meanSquare_ + (1.0 - meanSquareCoeff) * powerFull;
      double levellerTarget = 1.0;
      if (s.leveler && level > s.noiseFloorDb + 3.0) {
        const double meanLevel = gainToDb(std::sqrt(meanSquare_));
        levellerTarget = dbToGain(std::clamp(s.targetLevelDb - meanLevel, -12.0, s.maxBoostDb));
      }
      smoothTowards(expanderGain_, expanderTarget, expanderGain_ > expanderTarget ? expanderClose : expanderOpen);
      smoothTowards(levellerGain_, levellerTarget, levellerCoeff);
      smoothTowards(highGain_, highTargetGain, highGain_ > highTargetGain ? highCut : highRecover);
      const double gain = expanderGain_ * levellerGain_ * outputGain;
      for (int c = 0; c < channelCount; ++c) {
        const auto k = static_cast<std::size_t>(c);
        data[k][i] = clampOutput((low[k] + high[k] * highGain_) * gain, 16.0);
      }
    }
  }

  const VocalConditioner& stage_;
  std::array<Channel, 2> channels_{};
  double fullEnvelope_ = 0.0, highEnvelope_ = 0.0, meanSquare_ = 0.0;
  double expanderGain_ = 1.0, highGain_ = 1.0, levellerGain_ = 1.0;
};

std::array<double, 6> runningOf(const VocalConditioner& stage) {
  const auto r = VocalConditionerTestAccess::of(stage);
  return {r.fullEnvelope, r.highEnvelope, r.meanSquare, r.expanderGain, r.highGain, r.levellerGain};
}

/** The settings at a frame of the run: the defaults with the leveller, a higher floor and more
    brightness cut, the leveller off with a lower output, then a wider gate and boost. */
ConditionerSettings settingsAt(std::size_t start, std::size_t frames) {
  ConditionerSettings s;
  s.leveler = true;
  if (start < frames / 3) return s;
  if (start < frames / 2) {
    s.noiseFloorDb = -40.0;
    s.hfReduceDb = 9.0;
    return s;
  }
  if (start < 3 * frames / 4) {
    s.leveler = false;
    s.outputDb = -6.0;
    return s;
  }
  s.maxGateDb = 30.0;
  s.maxBoostDb = 18.0;
  s.highPassHz = 150.0;
  return s;
}

/** The sibilant voice with its first fifth 60 dB down, so the level starts under both switches. */
std::vector<float> voiceRisingFromQuiet(double rate, std::size_t frames, double level, std::uint32_t seed) {
  auto x = test::sibilantVoice(rate, frames, level, seed);
  for (std::size_t i = 0; i < frames / 5; ++i) x[i] *= 0.001f;
  return x;
}

double largestDifference(const std::array<double, 6>& a, const std::array<double, 6>& b) {
  double worst = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

TEST(VocalConditionerBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameDetectors) {
  test::forEachRateBlockAndLayout([](double rate, std::size_t block, bool stereo) {
    const auto frames = static_cast<std::size_t>(rate * 2.4);
    VocalConditioner stage;
    stage.prepare(rate);
    stage.setSettings(settingsAt(0, frames));
    PerSampleVocalConditioner reference(stage);
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, voiceRisingFromQuiet(rate, frames, 0.3, 1), voiceRisingFromQuiet(rate, frames, 0.2, 2),
        stereo, block, [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); },
        [&](std::size_t index) {
          ASSERT_LE(largestDifference(runningOf(stage), reference.running()), 1e-9) << "block " << index;
        });
    EXPECT_LE(worst, 1e-7);
    for (const int side : reference.sides) EXPECT_GT(side, 0) << "the run should cross both switches";
  });
}

/** -45 dB switches the brightness cut on and 3 dB over the floor the leveller, both as steps: a
    steady tone's level stepped a hundredth of a dB at a time carries the envelope's ripple across
    each switch on many samples, and the output must match there too. */
TEST(VocalConditionerBlockPasses, LevelsSweptThroughTheSwitchesMatchThePerSampleForm) {
  constexpr double kRate = 48000.0;
  ConditionerSettings settings;
  settings.leveler = true;
  settings.noiseFloorDb = -55.0;
  for (const std::size_t which : {std::size_t{0}, std::size_t{2}}) {
    const double switchDb = which == 0 ? -45.0 : settings.noiseFloorDb + 3.0;
    std::array<int, 4> sides{};
    for (double db = switchDb - 3.0; db < switchDb + 3.0; db += 0.01) {
      SCOPED_TRACE(testing::Message() << "tone peaks at " << db << " dB");
      VocalConditioner stage;
      stage.prepare(kRate);
      stage.setSettings(settings);
      PerSampleVocalConditioner reference(stage);
      const double worst = test::largestDifferenceSideBySide(
          stage, reference, test::sine(1000.0, kRate, 4800, std::pow(10.0, db / 20.0)), {}, false, 512,
          [](std::size_t) {}, [](std::size_t) {});
      ASSERT_LE(worst, 1e-7);
      for (std::size_t i = 0; i < sides.size(); ++i) sides[i] += reference.sides[i];
    }
    EXPECT_GT(sides[which], 0) << "the sweep should hold levels under " << switchDb << " dB";
    EXPECT_GT(sides[which + 1], 0) << "the sweep should hold levels over " << switchDb << " dB";
  }
}

/** The expander and the high band choose their closing or opening speed by comparing the smoothed
    gain with its target, and the block pass takes the targets as exponentials where the reference
    takes powers, a few ulp apart. A tone far enough under the floor pins both targets at their
    clamps (the whole gate depth, the whole low-level cut), so the gains settle onto them and every
    later sample compares a gain with a target it equals to within an ulp: there the two forms may
    choose differently, and the output must not move by more than 1e-7 for it. */
TEST(VocalConditionerBlockPasses, GainsSettledOnTheirTargetsMatchThePerSampleForm) {
  constexpr double kRate = 48000.0;
  struct Pinned {
    double maxGateDb, lowLevelHfCutDb;
  };
  for (const Pinned p : {Pinned{3.0, 6.0}, Pinned{12.0, 24.0}, Pinned{36.0, 0.5}}) {
    SCOPED_TRACE(testing::Message() << p.maxGateDb << " dB gate, " << p.lowLevelHfCutDb << " dB cut");
    ConditionerSettings settings;
    settings.noiseFloorDb = -25.0;
    settings.maxGateDb = p.maxGateDb;
    settings.lowLevelHfCutDb = p.lowLevelHfCutDb;
    VocalConditioner stage;
    stage.prepare(kRate);
    stage.setSettings(settings);
    PerSampleVocalConditioner reference(stage);
    // -90 dB is more than 36 dB under the floor and more than 30 dB under floor + 12.
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, test::sine(1000.0, kRate, 48000, std::pow(10.0, -90.0 / 20.0)), {}, false, 512,
        [](std::size_t) {}, [](std::size_t) {});
    EXPECT_LE(worst, 1e-7);
    const auto r = VocalConditionerTestAccess::of(stage);
    EXPECT_NEAR(r.expanderGain, std::pow(10.0, -p.maxGateDb / 20.0), 1e-12) << "the gate should have settled";
    EXPECT_NEAR(r.highGain, std::pow(10.0, -p.lowLevelHfCutDb / 20.0), 1e-12) << "the cut should have settled";
  }
}

}  // namespace
}  // namespace corvane::dsp
