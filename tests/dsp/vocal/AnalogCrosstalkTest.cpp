/*
 * Feeds a two-channel crosstalk stage known signals and checks how late and how loud one side
 * leaks into the other, and that nothing changes while the stage is off. Each test prepares its
 * own stage before choosing a mode, then processes both channels in place, so inputs needed for
 * comparison are copied first. Mode changes ramp over 12 ms, so the impulse and the measured
 * stretch of tone come later.
 */
#include "dsp/vocal/AnalogCrosstalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

TEST(AnalogCrosstalk, BleedIsDelayedByWholeSamplesPerRate) {
  // round(rate / 44100) samples, at least 1: about 23 µs.
  const std::pair<double, int> cases[] = {{44100.0, 1}, {48000.0, 1}, {88200.0, 2}, {96000.0, 2}, {192000.0, 4}};
  for (const auto& [rate, delay] : cases) {
    SCOPED_TRACE(rate);
    AnalogCrosstalk stage;
    stage.prepare(rate);
    stage.setMode(AnalogCrosstalk::Mode::High);
    EXPECT_EQ(stage.delaySamples(), delay);
    const auto settle = static_cast<std::size_t>(0.05 * rate);  // past the 12 ms ramp
    std::vector<float> l(settle + 64, 0.0f), r(settle + 64, 0.0f);
    l[settle] = 1.0f;
    test::runLinkedBlocks(stage, l, r);
    // At 96 kHz the impulse sits at 4800 and the delay is 2, so right samples up to 4801 must be
    // exactly 0 and 4802 is the first to carry bleed.
    for (std::size_t i = 0; i < settle + static_cast<std::size_t>(delay); ++i) ASSERT_EQ(r[i], 0.0f) << i;
    EXPECT_NE(r[settle + static_cast<std::size_t>(delay)], 0.0f);
    EXPECT_EQ(l[settle], 1.0f);
  }
}

TEST(AnalogCrosstalk, BleedLevelOfEachCircuit) {
  // A 100 Hz tone on the left only; the 6 kHz Butterworth low-pass passes it at unity
  // (1 - 1e-7), so the right channel carries the tone at the circuit's bleed level.
  const std::pair<AnalogCrosstalk::Mode, double> cases[] = {{AnalogCrosstalk::Mode::Low, -54.0},
                                                            {AnalogCrosstalk::Mode::High, -42.0}};
  for (const auto& [mode, expectedDb] : cases) {
    AnalogCrosstalk stage;
    stage.prepare(48000.0);
    stage.setMode(mode);
    auto l = test::sine(100.0, 48000.0, 48000, 0.5);
    std::vector<float> r(l.size(), 0.0f);
    test::runLinkedBlocks(stage, l, r);
    // Skipping the first 0.5 s drops the ramp and filter settling; the 24000 samples left hold 50
    // whole cycles of 480, so a partial cycle cannot skew the RMS.
    const std::vector<float> lt(l.begin() + 24000, l.end()), rt(r.begin() + 24000, r.end());
    EXPECT_NEAR(20.0 * std::log10(test::rms(rt) / test::rms(lt)), expectedDb, 0.01);
  }
}

TEST(AnalogCrosstalk, OffRampsOutThenLeavesAudioUntouched) {
  AnalogCrosstalk stage;
  stage.prepare(48000.0);
  EXPECT_EQ(stage.mode(), AnalogCrosstalk::Mode::Off);
  auto l0 = test::whiteNoise(2048, 0.5, 1), r0 = test::whiteNoise(2048, 0.5, 2);
  const auto inL0 = l0, inR0 = r0;
  test::runLinkedBlocks(stage, l0, r0);
  EXPECT_EQ(l0, inL0);
  EXPECT_EQ(r0, inR0);

  stage.setMode(AnalogCrosstalk::Mode::High);
  auto l1 = test::whiteNoise(4800, 0.5, 3), r1 = test::whiteNoise(4800, 0.5, 4);
  test::runLinkedBlocks(stage, l1, r1);
  stage.setMode(0);
  test::runLinkedBlocks(stage, l1, r1);
  // The 4800 samples just run far exceed the 576 of the ramp, and the level must land on exactly 0
  // for the bit-exact comparison below to hold.
  EXPECT_EQ(stage.level(), 0.0);
  auto l2 = test::whiteNoise(4800, 0.5, 5), r2 = test::whiteNoise(4800, 0.5, 6);
  const auto inL2 = l2, inR2 = r2;
  test::runLinkedBlocks(stage, l2, r2);
  EXPECT_EQ(l2, inL2);
  EXPECT_EQ(r2, inR2);
}

TEST(AnalogCrosstalk, ProcessDoesNotAllocate) {
  AnalogCrosstalk stage;
  stage.prepare(48000.0);
  stage.setMode(AnalogCrosstalk::Mode::Low);
  auto l = test::whiteNoise(512, 0.5, 1), r = test::whiteNoise(512, 0.5, 2);
  // Set up after the buffers and prepare, which may allocate, so only processing and reset are
  // counted.
  test::AllocationTrap trap;
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
