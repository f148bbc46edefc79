#include "dsp/vocal/VocalConditioner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

double rmsFrom(const std::vector<float>& x, std::size_t start) {
  return test::rms(std::vector<float>(x.begin() + static_cast<std::ptrdiff_t>(start), x.end()));
}

ConditionerSettings plainExpander(double floorDb, double maxGateDb) {
  ConditionerSettings s;
  s.noiseFloorDb = floorDb;
  s.maxGateDb = maxGateDb;
  s.lowLevelHfCutDb = 0.0;
  s.hfReduceDb = 0.0;
  s.leveler = false;
  return s;
}

// Runs a settled 1 kHz tone through the conditioner (mono or linked stereo, same tone on both
// channels) and returns output level minus input level over the last half second, in dB.
double toneGainDb(const ConditionerSettings& settings, double peakDbfs, bool stereo) {
  VocalConditioner stage;
  stage.prepare(kRate);
  stage.setSettings(settings);
  const std::size_t frames = 48000;
  const auto input = test::sine(1000.0, kRate, frames, std::pow(10.0, peakDbfs / 20.0));
  auto left = input;
  auto right = input;
  for (std::size_t start = 0; start < frames; start += 480) {
    std::span<float> l(left.data() + start, 480);
    std::span<float> r(right.data() + start, 480);
    if (stereo) {
      stage.processLinked(l, r);
    } else {
      stage.process(l);
    }
  }
  if (stereo) {
    EXPECT_EQ(left, right);
  }
  return 20.0 * std::log10(rmsFrom(left, frames / 2) / rmsFrom(input, frames / 2));
}

struct GateCase {
  const char* name;
  double toneDbfs, floorDb, maxGateDb, expectedDb;
};

class ConditionerGate : public ::testing::TestWithParam<bool> {};

// The envelope of a tone of peak P sits at or below P, so a tone 20 dB under the floor asks for at
// least 20 dB of attenuation and gets exactly the cap; a tone far above the floor is left alone
// (the 70 Hz first-order high-pass costs 0.02 dB at 1 kHz).
TEST_P(ConditionerGate, ExpanderAttenuationIsCappedAtMaxGate) {
  const GateCase cases[] = {
      {"cap 12 under -55", -75.0, -55.0, 12.0, -12.0},
      {"cap 6 under -55", -75.0, -55.0, 6.0, -6.0},
      {"cap 24 under -40", -70.0, -40.0, 24.0, -24.0},
      {"well above the floor", -20.0, -55.0, 12.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(toneGainDb(plainExpander(c.floorDb, c.maxGateDb), c.toneDbfs, GetParam()), c.expectedDb, 0.1);
  }
}

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, ConditionerGate, ::testing::Bool());

TEST(VocalConditioner, LevellerLiftsASteadyToneToItsTarget) {
  // A tone at -24 dBFS RMS is 6 dB under the -18 dBFS target: the leveller settles at +6 dB.
  ConditionerSettings s = plainExpander(-55.0, 12.0);
  s.leveler = true;
  s.targetLevelDb = -18.0;
  VocalConditioner stage;
  stage.prepare(kRate);
  stage.setSettings(s);
  const std::size_t frames = 48000 * 8;
  auto x = test::sine(1000.0, kRate, frames, std::sqrt(2.0) * std::pow(10.0, -24.0 / 20.0));
  stage.process(x);
  EXPECT_NEAR(20.0 * std::log10(rmsFrom(x, frames - 48000)), -18.0, 0.1);
}

TEST(VocalConditioner, HighPassRemovesDc) {
  VocalConditioner stage;
  stage.prepare(kRate);
  stage.setSettings(plainExpander(-90.0, 0.0));
  std::vector<float> x(48000, 0.5f);
  stage.process(x);
  // exp(-2π·70·t) has fallen far below 1e-6 of the step after one second.
  EXPECT_LT(std::abs(x.back()), 1e-6f);
}

TEST(VocalConditioner, SettingsReplaceNonFiniteByDefaultThenClamp) {
  VocalConditioner stage;
  ConditionerSettings s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.highPassHz = nan;
  s.noiseFloorDb = -200.0;
  s.maxGateDb = std::numeric_limits<double>::infinity();
  s.targetLevelDb = 0.0;
  s.outputDb = nan;
  stage.setSettings(s);
  EXPECT_EQ(stage.settings().highPassHz, 70.0);
  EXPECT_EQ(stage.settings().noiseFloorDb, -90.0);
  EXPECT_EQ(stage.settings().maxGateDb, 12.0);
  EXPECT_EQ(stage.settings().targetLevelDb, -10.0);
  EXPECT_EQ(stage.settings().outputDb, 0.0);
}

TEST(VocalConditioner, NonFiniteAndHugeInputStayBounded) {
  VocalConditioner stage;
  stage.prepare(kRate);
  ConditionerSettings s;
  s.outputDb = 12.0;
  stage.setSettings(s);
  std::vector<float> x = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                          std::numeric_limits<float>::infinity(), 0.25f};
  x.resize(4800, 9.0f);
  stage.process(x);
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_TRUE(test::allFiniteWithin(x, 16.0f));
}

TEST(VocalConditioner, ProcessDoesNotAllocate) {
  VocalConditioner stage;
  stage.prepare(kRate);
  stage.setSettings({});
  auto l = test::whiteNoise(512, 0.3, 1);
  auto r = test::whiteNoise(512, 0.3, 2);
  test::AllocationTrap trap;
  stage.process(l);
  stage.processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
