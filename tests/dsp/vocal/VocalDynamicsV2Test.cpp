#include "dsp/vocal/VocalDynamicsV2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

void runBlocks(VocalDynamicsV2& stage, std::vector<float>& l, std::vector<float>* r = nullptr,
               std::size_t block = 480) {
  test::runBlocks(stage, l, r, block);
}

// Bursts of noise at changing levels, so releases and make-up have something to do.
std::vector<float> burstyProgram(std::size_t frames, std::uint32_t seed) {
  auto x = test::whiteNoise(frames, 1.0, seed);
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t segment = i / 2400;
    x[i] *= static_cast<float>(segment % 3 == 0 ? 0.9 : (segment % 3 == 1 ? 0.05 : 0.3));
  }
  return x;
}

VocalDynamicsV2Settings stageOneOnly() {
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.stage1ThresholdDb = -12.0;
  s.stage1Ratio = 5.0;
  s.stage1KneeDb = 5.0;
  s.stage2RangeDb = 0.0;
  s.makeup = false;
  s.autoThreshold = false;
  return s;
}

// Reference for the stage-1 detector alone: the side-chain high-pass and the peak follower
// (attack 0.7 ms, release 55 ms) run over the tone; returns the range of its settled level in dB.
std::pair<double, double> settledPeakEnvelopeDb(const std::vector<float>& x) {
  const double hp = std::exp(-2.0 * std::numbers::pi * 110.0 / kRate);
  const double attack = std::exp(-1.0 / (0.0007 * kRate)), release = std::exp(-1.0 / (0.055 * kRate));
  double h = 0.0, previous = 0.0, envelope = 0.0, lo = 1e9, hi = -1e9;
  for (std::size_t n = 0; n < x.size(); ++n) {
    h = hp * h + x[n] - previous;
    previous = x[n];
    const double c = std::abs(h) > envelope ? attack : release;
    envelope = c * envelope + (1.0 - c) * std::abs(h);
    if (n >= x.size() / 2) {
      lo = std::min(lo, 20.0 * std::log10(envelope));
      hi = std::max(hi, 20.0 * std::log10(envelope));
    }
  }
  return {lo, hi};
}

TEST(VocalDynamicsV2, StaticExampleOfStageOne) {
  // 1 kHz at -6 dBFS peak, threshold -12, ratio 5, knee 5. The peak follower settles about
  // 0.35 dB under the crest (its 55 ms release droops between crests faster than the 0.7 ms attack
  // wins it back near them), so the tone stands about 5.7 dB over the threshold, beyond the
  // 2.5 dB half-knee: (1 - 1/5)·5.7, about 4.55 dB. The sine's crest factor (3 dB) is under the
  // 5 dB where transient relief begins, and the stage-1 smoother rides the top of the ripple.
  const auto input = test::sine(1000.0, kRate, 96000, 0.5011872336272722);
  const auto [envLo, envHi] = settledPeakEnvelopeDb(input);
  const double expectedLo = 0.8 * (envLo + 12.0), expectedHi = 0.8 * (envHi + 12.0);
  ASSERT_NEAR(expectedLo, 4.55, 0.05);
  for (bool stereo : {false, true}) {
    SCOPED_TRACE(stereo ? "stereo" : "mono");
    VocalDynamicsV2 stage;
    stage.setSettings(stageOneOnly());
    stage.prepare(kRate);
    auto l = input, r = input;
    runBlocks(stage, l, stereo ? &r : nullptr);
    EXPECT_GE(stage.stage1ReductionDb(), expectedLo - 0.01);
    EXPECT_LE(stage.stage1ReductionDb(), expectedHi + 0.01);
    EXPECT_EQ(stage.stage2ReductionDb(), 0.0f);
    EXPECT_EQ(stage.gainReductionDb(), stage.stage1ReductionDb());
    const std::vector<float> inTail(input.end() - 48000, input.end()), outTail(l.end() - 48000, l.end());
    EXPECT_NEAR(20.0 * std::log10(test::rms(outTail) / test::rms(inTail)), -stage.stage1ReductionDb(), 0.05);
  }
}

TEST(VocalDynamicsV2, MakeUpSettlesAtItsWeightedShareOfTheReduction) {
  // A steady tone holds the reduction still, so the make-up settles at min(0.65·T, 6 dB).
  VocalDynamicsV2Settings s = stageOneOnly();
  s.makeup = true;
  VocalDynamicsV2 stage;
  stage.setSettings(s);
  stage.prepare(kRate);
  auto x = test::sine(1000.0, kRate, 96000, 0.5011872336272722);
  runBlocks(stage, x);
  EXPECT_NEAR(stage.makeupDb(), 0.65 * stage.gainReductionDb(), 0.02);
}

TEST(VocalDynamicsV2, NoAutomaticOffsetBelowMinus55Db) {
  // Noise at about -65 dB RMS never lifts the side chain's level to -55 dB, so switching the
  // automatic threshold on changes nothing at all.
  auto run = [](bool autoThreshold) {
    VocalDynamicsV2Settings s;
    s.enabled = true;
    s.autoThreshold = autoThreshold;
    s.stage1ThresholdDb = -60.0;
    s.stage2ThresholdDb = -60.0;
    VocalDynamicsV2 stage;
    stage.setSettings(s);
    stage.prepare(kRate);
    auto x = test::whiteNoise(48000, 0.001, 21);
    runBlocks(stage, x);
    EXPECT_GT(stage.gainReductionDb(), 0.0f);
    return x;
  };
  EXPECT_EQ(run(true), run(false));
}

std::vector<float> runWithTempo(double bpm, double release1Ms, double release2Ms) {
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.makeup = true;
  s.stage1ReleaseMs = release1Ms;
  s.stage2ReleaseMs = release2Ms;
  VocalDynamicsV2 stage;
  stage.setSettings(s);
  stage.prepare(kRate);
  stage.setHostTempoBpm(bpm);
  auto l = burstyProgram(48000, 11), r = burstyProgram(48000, 12);
  runBlocks(stage, l, &r);
  l.insert(l.end(), r.begin(), r.end());
  return l;
}

TEST(VocalDynamicsV2, ReleasesFollowTheHostTempo) {
  // At 120 BPM an eighth of a beat is 62.5 ms and half a beat 250 ms, whatever the settings say.
  EXPECT_EQ(runWithTempo(120.0, 1500.0, 3000.0), runWithTempo(0.0, 62.5, 250.0));
  // 30 BPM is outside 40..300 and counts as no tempo: the settings' releases apply.
  EXPECT_EQ(runWithTempo(30.0, 1500.0, 3000.0), runWithTempo(0.0, 1500.0, 3000.0));
  // And the releases do matter for this material.
  EXPECT_NE(runWithTempo(0.0, 62.5, 250.0), runWithTempo(0.0, 1500.0, 3000.0));
}

TEST(VocalDynamicsV2, DisabledRampsToTheDryInputInFiveMillisecondsThenPassesBitExactly) {
  VocalDynamicsV2 stage;
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.makeup = true;
  stage.setSettings(s);
  stage.prepare(kRate);
  auto warm = burstyProgram(24000, 5);
  runBlocks(stage, warm);
  EXPECT_GT(stage.gainReductionDb(), 0.0f);

  s.enabled = false;
  stage.setSettings(s);
  auto ramp = burstyProgram(240, 6);  // 5 ms at 48 kHz
  runBlocks(stage, ramp);
  EXPECT_EQ(stage.gainReductionDb(), 0.0f);
  EXPECT_EQ(stage.makeupDb(), 0.0f);

  auto input = burstyProgram(4800, 7);
  input[10] = 0.0f;
  auto x = input;
  runBlocks(stage, x, nullptr, 333);
  EXPECT_EQ(x, input);
}

TEST(VocalDynamicsV2, OutputStaysWithinThirtyTwo) {
  VocalDynamicsV2 stage;
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.inputDb = 24.0;
  s.outputDb = 24.0;
  s.stage1RangeDb = 0.0;
  s.stage2RangeDb = 0.0;
  stage.setSettings(s);
  stage.prepare(kRate);
  std::vector<float> x = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f};
  x.resize(4800, 5.0f);
  runBlocks(stage, x);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_TRUE(test::allFiniteWithin(x, 32.0f));
}

TEST(VocalDynamicsV2, PrepareSettingsAndProcessDoNotAllocate) {
  VocalDynamicsV2 stage;
  auto l = burstyProgram(512, 1), r = burstyProgram(512, 2);
  VocalDynamicsV2Settings s;
  s.enabled = true;
  s.autoThreshold = true;
  s.makeup = true;
  test::AllocationTrap trap;
  stage.setSettings(s);
  stage.setHostTempoBpm(96.0);
  stage.prepare(96000.0);
  stage.process(l);
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
