/*
 * Pins down how a level meter moves: a reading goes through update(), which limits it, moves the
 * level and the held peak, and returns whether the picture changed. The tests feed a fresh meter a
 * chosen series of readings and compare level, peak, hold count or repaint count with numbers
 * worked by hand. A first update lands exactly on its limited reading, so one call is enough to
 * set the level that later falls start from. The last test runs both meter components beside a
 * bare MeterBallistics, which serves as the reference.
 */
#include "ui/MeterBallistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/MeterComponent.h"
#include "ui/PeakMeterStrip.h"

namespace corvane::ui {
namespace {

TEST(MeterBallistics, TargetIsClampedAndNonFiniteReadingsAreSilence) {
  struct Case {
    float db;
    float expected;
  };
  // Positive infinity is expected at -72, not at the 6 dB ceiling, so non-finite readings must be
  // replaced before the clamp is applied.
  for (const auto& c :
       {Case{9.0f, 6.0f}, Case{6.0f, 6.0f}, Case{-100.0f, -72.0f}, Case{-72.0f, -72.0f}, Case{-20.5f, -20.5f},
        Case{std::numeric_limits<float>::quiet_NaN(), -72.0f}, Case{std::numeric_limits<float>::infinity(), -72.0f},
        Case{-std::numeric_limits<float>::infinity(), -72.0f}}) {
    MeterBallistics meter;
    meter.update(c.db);
    EXPECT_EQ(meter.levelDb(), c.expected) << c.db;
    EXPECT_EQ(meter.peakDb(), c.expected) << c.db;
  }
}

TEST(MeterBallistics, FallsBy14PercentOfTheDistanceAndRisesAtOnce) {
  MeterBallistics meter;
  meter.update(-10.0f);
  meter.update(-40.0f);
  EXPECT_NEAR(meter.levelDb(), -14.2f, 1e-4f);  // -10 - 30 * 0.14
  meter.update(-40.0f);
  EXPECT_NEAR(meter.levelDb(), -17.812f, 1e-4f);  // -14.2 - 25.8 * 0.14
  meter.update(-16.0f);
  EXPECT_EQ(meter.levelDb(), -16.0f) << "a rise above the current level is taken at once";
}

TEST(MeterBallistics, TargetWithinFiveHundredthsOfADecibelIsTakenExactly) {
  MeterBallistics meter;
  meter.update(-10.0f);
  meter.update(-10.04f);  // -10 - 0.04 * 0.14 lands 0.034 dB above the target: snaps
  EXPECT_EQ(meter.levelDb(), -10.04f);
  meter.update(-10.10f);  // 0.06 away: one step of 0.0084 leaves 0.0516, which does not snap
  EXPECT_NEAR(meter.levelDb(), -10.0484f, 1e-4f);
}

TEST(MeterBallistics, PeakHoldsThirtyUpdatesThenFallsFourTenthsPerUpdate) {
  MeterBallistics meter;
  meter.update(-6.0f);
  for (int i = 1; i <= 30; ++i) {
    meter.update(-40.0f);
    ASSERT_EQ(meter.peakDb(), -6.0f) << "update " << i;
  }
  // Update 31 is the first to fall. By then the level is near -39.6 dB, so it does not hold the
  // peak up and the full 0.4 dB step shows.
  meter.update(-40.0f);
  EXPECT_NEAR(meter.peakDb(), -6.4f, 1e-5f);
  meter.update(-40.0f);
  EXPECT_NEAR(meter.peakDb(), -6.8f, 1e-5f);
}

TEST(MeterBallistics, PeakNeverFallsBelowTheLevel) {
  MeterBallistics meter;
  meter.update(-6.0f);
  // 200 updates are ample: the level snaps to -20 after about 38, and the peak needs 30 held
  // updates plus 14 / 0.4 = 35 falling ones.
  for (int i = 0; i < 200; ++i) {
    meter.update(-20.0f);
    ASSERT_GE(meter.peakDb(), meter.levelDb()) << "update " << i;
  }
  EXPECT_EQ(meter.levelDb(), -20.0f);
  EXPECT_EQ(meter.peakDb(), -20.0f);
}

TEST(MeterBallistics, RepaintsOnlyWhenLevelOrPeakChanged) {
  MeterBallistics meter;
  EXPECT_TRUE(meter.update(-72.0f)) << "the first update always paints";
  EXPECT_FALSE(meter.update(-72.0f));
  EXPECT_TRUE(meter.update(-20.0f));
  EXPECT_FALSE(meter.update(-20.0f));
  EXPECT_EQ(meter.repaintCount(), 2);
}

TEST(MeterBallistics, SnapMakesTheNextUpdateJumpAndRepaint) {
  MeterBallistics meter;
  meter.update(0.0f);
  meter.snapNextUpdate();
  EXPECT_TRUE(meter.update(-30.0f));
  EXPECT_EQ(meter.levelDb(), -30.0f);
  EXPECT_EQ(meter.peakDb(), -30.0f);
  EXPECT_EQ(meter.peakHoldCount(), 0);
  // A snap repaints even when it lands where the meter already was.
  meter.snapNextUpdate();
  EXPECT_TRUE(meter.update(-30.0f));
  meter.update(-50.0f);
  EXPECT_NEAR(meter.levelDb(), -32.8f, 1e-4f) << "only one update snaps";
}

TEST(MeterBallistics, ResetPeakDropsThePeakToTheLevel) {
  MeterBallistics meter;
  meter.update(0.0f);
  // Five updates stay inside the 30-update hold, so the peak is still 0 dB while the level has
  // dropped to about -15.9 dB, which gives resetPeak() a gap to close.
  for (int i = 0; i < 5; ++i) meter.update(-30.0f);
  ASSERT_EQ(meter.peakDb(), 0.0f);
  meter.resetPeak();
  EXPECT_EQ(meter.peakDb(), meter.levelDb());
  EXPECT_EQ(meter.peakHoldCount(), 0);
}

TEST(MeterBallistics, BothMetersShowTheSameBallistics) {
  MeterComponent meter("IN");
  PeakMeterStrip strip("IN");
  MeterBallistics reference;
  const float readings[] = {-72.0f, -3.0f, 9.0f, -40.0f, -40.0f, std::nanf(""), -18.0f, -18.0f, -18.02f};
  for (int round = 0; round < 40; ++round) {
    for (const float db : readings) {
      meter.setLevelDb(db);
      strip.setLevelDb(db);
      reference.update(db);
      ASSERT_EQ(meter.getLevelDb(), reference.levelDb());
      ASSERT_EQ(strip.getLevelDb(), reference.levelDb());
      ASSERT_EQ(meter.getPeakDb(), reference.peakDb());
      ASSERT_EQ(strip.getPeakDb(), reference.peakDb());
    }
  }
  EXPECT_EQ(meter.getRepaintCount(), reference.repaintCount());
  EXPECT_EQ(strip.getRepaintCount(), reference.repaintCount());
}

}  // namespace
}  // namespace corvane::ui
