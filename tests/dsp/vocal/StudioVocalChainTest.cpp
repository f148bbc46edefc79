/*
 * Checks the vocal chain from outside, through its settings, audio and reduction readout. Each
 * test sets the amounts before prepare, so processing begins without a ramp, then runs signals
 * through in place and compares them with a kept copy or a bound. State carries over between runs
 * on one stage, which the tests that change settings midway rely on. Exact equality is asked for
 * where the chain should be transparent or silent, and tolerances elsewhere.
 */
#include "dsp/vocal/StudioVocalChain.h"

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

// The zeros are the strict case: a leftover wet share too small to alter a loud sample would still
// turn an exact 0 into something else.
std::vector<float> programWithZeros(std::size_t frames, std::uint32_t seed) {
  auto x = test::whiteNoise(frames, 0.8, seed);
  for (std::size_t i = 0; i < frames; i += 5) x[i] = 0.0f;
  return x;
}

using test::runBlocks;

TEST(StudioVocalChain, AllAmountsZeroPassSamplesBitExactlyWhateverEnabledSays) {
  for (bool enabled : {false, true}) {
    StudioVocalChain stage;
    stage.setSettings({enabled, 0.0, 0.0, 0.0});
    stage.prepare(kRate);
    const auto inL = programWithZeros(24000, 1), inR = programWithZeros(24000, 2);
    auto l = inL, r = inR;
    runBlocks(stage, l, &r);
    EXPECT_EQ(l, inL);
    EXPECT_EQ(r, inR);
    EXPECT_EQ(stage.gainReductionDb(), 0.0f);
  }
}

TEST(StudioVocalChain, AmountsTurnedToZeroPassSamplesBitExactlyAfterTheirRamp) {
  StudioVocalChain stage;
  stage.setSettings({true, 1.0, 1.0, 1.0});
  stage.prepare(kRate);
  auto warm = programWithZeros(24000, 3);
  runBlocks(stage, warm);
  stage.setSettings({true, 0.0, 0.0, 0.0});
  // One second for the amounts to ramp down; this output is not checked. Equality below needs the
  // ramps to have ended, not just come close.
  auto fade = programWithZeros(48000, 4);
  runBlocks(stage, fade);
  const auto input = programWithZeros(4800, 5);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
}

TEST(StudioVocalChain, ZerosInGiveExactlyZerosOutFromAReset) {
  const StudioVocalChainSettings cases[] = {
      {true, 1.0, 1.0, 1.0}, {true, 0.5, 0.0, 0.0}, {true, 0.0, 1.0, 0.0}, {true, 0.3, 0.7, 0.0}};
  for (const auto& s : cases) {
    StudioVocalChain stage;
    stage.setSettings(s);
    stage.prepare(kRate);
    std::vector<float> l(48000, 0.0f), r(48000, 0.0f);
    runBlocks(stage, l, &r);
    for (std::size_t i = 0; i < l.size(); ++i) {
      ASSERT_EQ(l[i], 0.0f) << i;
      ASSERT_EQ(r[i], 0.0f) << i;
    }
  }
}

TEST(StudioVocalChain, QuietToneThroughTheDriveOnlyPassesAtUnityGain) {
  // With character 0 the EQ is out of the path; each saturator is normalised by its slope at
  // rest, so a -60 dBFS tone sees unity gain apart from a 0.025 low lift on its 145 Hz low-passed
  // copy (+0.03 dB at 1 kHz).
  StudioVocalChain stage;
  stage.setSettings({true, 0.0, 1.0, 0.0});
  stage.prepare(kRate);
  const auto input = test::sine(1000.0, kRate, 48000, 0.001);
  auto x = input;
  runBlocks(stage, x);
  // The first half second is left out so that the filters' settling does not count in the level.
  const std::vector<float> inTail(input.begin() + 24000, input.end()), outTail(x.begin() + 24000, x.end());
  EXPECT_NEAR(20.0 * std::log10(test::rms(outTail) / test::rms(inTail)), 0.0, 0.1);
}

TEST(StudioVocalChain, OptoAmountZeroKeepsTheCompressorAtUnity) {
  StudioVocalChain stage;
  stage.setSettings({true, 1.0, 1.0, 0.0});
  stage.prepare(kRate);
  auto x = test::sine(200.0, kRate, 48000, 0.9);
  runBlocks(stage, x);
  EXPECT_EQ(stage.gainReductionDb(), 0.0f);

  // No prepare here, so the opto amount ramps up from 0 while the tone plays.
  stage.setSettings({true, 1.0, 1.0, 1.0});
  auto y = test::sine(200.0, kRate, 48000, 0.9);
  runBlocks(stage, y);
  // Threshold -24 dB at full amount: a near full-scale tone is well into compression.
  EXPECT_GT(stage.gainReductionDb(), 3.0f);
  EXPECT_LE(stage.gainReductionDb(), 60.0f);
}

TEST(StudioVocalChain, NonFiniteAndHugeInputStayBounded) {
  StudioVocalChain stage;
  stage.setSettings({true, 1.0, 1.0, 1.0});
  stage.prepare(kRate);
  std::vector<float> x = {std::numeric_limits<float>::quiet_NaN(), 1e30f, -1e30f,
                          std::numeric_limits<float>::infinity()};
  // resize keeps the four extreme samples and fills the rest with 20, itself above the 16 limit
  // checked below.
  x.resize(4096, 20.0f);
  runBlocks(stage, x);
  // The NaN comes first, while all state is still at rest, so it must come out as exactly 0.
  EXPECT_EQ(x[0], 0.0f);
  EXPECT_TRUE(test::allFiniteWithin(x, 16.0f));
}

TEST(StudioVocalChain, PrepareSettingsAndProcessDoNotAllocate) {
  StudioVocalChain stage;
  auto l = test::whiteNoise(512, 0.5, 1), r = test::whiteNoise(512, 0.5, 2);
  // Set up after the vectors, so their own allocations are not counted.
  test::AllocationTrap trap;
  stage.setSettings({true, 0.6, 0.4, 0.2});
  stage.prepare(192000.0);
  stage.process(l);
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
