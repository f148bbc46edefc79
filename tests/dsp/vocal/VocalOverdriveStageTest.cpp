/*
 * Runs generated noise and sines through the overdrive stage and compares the result with the
 * input, sample for sample, or with a bound. The tests set the drive before prepare; a change made
 * later reaches the audio gradually through a smoother, so the new state is checked only after a
 * fade has run. Each test builds its own stage, so no smoothed drive or filter memory carries
 * over.
 */
#include "dsp/vocal/VocalOverdriveStage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

using test::runBlocks;

TEST(VocalOverdriveStage, DriveZeroLeavesAudioUntouched) {
  VocalOverdriveStage stage;
  stage.setSettings({1, 0.0});
  stage.prepare(kRate);
  const auto input = test::whiteNoise(9600, 0.9, 1);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
}

TEST(VocalOverdriveStage, SwitchedOffLeavesAudioUntouchedOnceFaded) {
  VocalOverdriveStage stage;
  stage.setSettings({1, 1.0});
  stage.prepare(kRate);
  auto warm = test::whiteNoise(9600, 0.5, 2);
  runBlocks(stage, warm);
  stage.setSettings({0, 1.0});
  // The 5 ms smoother falls under 1e-6 after ln(1e6)·5 ms, about 70 ms.
  auto fade = test::whiteNoise(4800, 0.5, 3);
  // 4800 samples at 48 kHz are 100 ms, enough to pass those 70 ms. The drive must then be exactly
  // zero, as a tiny remainder could still alter samples and break the equality below.
  runBlocks(stage, fade);
  EXPECT_EQ(stage.smoothedDrive(), 0.0);
  const auto input = test::whiteNoise(4800, 0.5, 4);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
}

TEST(VocalOverdriveStage, FullDriveOnAFullScaleSineStaysUnderTheClipperCeiling) {
  // +13 dB into the clipper, whose ceiling is 0.95, then -9.36 dB: about 0.32 at the crest, with
  // some headroom for the darkening shelf's phase and the anti-aliasing's averaging.
  for (bool stereo : {false, true}) {
    VocalOverdriveStage stage;
    stage.setSettings({1, 1.0});
    stage.prepare(kRate);
    auto l = test::sine(220.0, kRate, 48000, 1.0), r = l;
    runBlocks(stage, l, stereo ? &r : nullptr);
    double peak = 0.0;
    // Skipping 24000 samples leaves out the first half second, so start-up effects cannot set the
    // peak.
    for (std::size_t i = 24000; i < l.size(); ++i) peak = std::max(peak, double(std::abs(l[i])));
    EXPECT_GT(peak, 0.2);
    // Works out as 0.95 · 0.340 · 1.5, about 0.485.
    EXPECT_LT(peak, 0.95 * std::pow(10.0, -9.36 / 20.0) * 1.5);
    if (stereo) {
      EXPECT_EQ(l, r);
    }
  }
}

TEST(VocalOverdriveStage, OutputIsBoundedByFourWhateverComesIn) {
  VocalOverdriveStage stage;
  stage.setSettings({1, 0.6});
  stage.prepare(kRate);
  auto x = test::whiteNoise(9600, 1000.0, 5);
  // The bad samples come early, so that a NaN kept in the stage's state would show in the 9595
  // samples after them.
  x[3] = std::numeric_limits<float>::quiet_NaN();
  x[4] = std::numeric_limits<float>::infinity();
  runBlocks(stage, x);
  EXPECT_TRUE(test::allFiniteWithin(x, 4.0f));
}

TEST(VocalOverdriveStage, NonFiniteDriveCountsAsZero) {
  VocalOverdriveStage stage;
  stage.setSettings({1, std::numeric_limits<double>::quiet_NaN()});
  stage.prepare(kRate);
  const auto input = test::whiteNoise(4800, 0.5, 6);
  auto x = input;
  runBlocks(stage, x);
  EXPECT_EQ(x, input);
}

TEST(VocalOverdriveStage, PrepareSettingsAndProcessDoNotAllocate) {
  VocalOverdriveStage stage;
  auto l = test::whiteNoise(512, 0.5, 1), r = test::whiteNoise(512, 0.5, 2);
  // Built after the noise vectors, so that their allocations are not counted.
  test::AllocationTrap trap;
  stage.setSettings({1, 0.75});
  stage.prepare(96000.0);
  stage.process(l);
  stage.setSettings({1, 0.1});
  stage.processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
