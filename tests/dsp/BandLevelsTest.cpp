/*
 * Pins how the summed band powers of mid and side become mean levels. The third argument is the
 * sample count that divides them. The relative level in decibels and the quietness gate are then
 * asked of the resulting levels.
 */
#include "dsp/BandLevels.h"

#include <gtest/gtest.h>

#include <array>

namespace corvane::dsp {
namespace {

using Powers = std::array<double, kBandCount>;

TEST(BandLevels, LevelsAreTheMeanPowerOfMidAndSideAndTheLoudestIsTheirLargest) {
  const Powers mid{4.0, 0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  const Powers side{0.0, 0.0, 6.0, 0.0, 0.0, 0.0, 0.0, 0.0, 1.0};
  const BandLevels levels = bandLevels(mid, side, 4.0);
  // Band 0 gives (4 + 0) / 4 = 1, band 2 gives (2 + 6) / 4 = 2 and band 8 gives (1 + 1) / 4 = 0.5.
  EXPECT_EQ(levels.level[0], 1.0);
  EXPECT_EQ(levels.level[2], 2.0);
  EXPECT_EQ(levels.level[8], 0.5);
  EXPECT_EQ(levels.level[1], 0.0);
  EXPECT_EQ(levels.loudest, 2.0);
  EXPECT_NEAR(levels.belowLoudestDb(8), -10.0 * std::log10(4.0), 1e-12);
  EXPECT_EQ(levels.belowLoudestDb(2), 0.0);
  // The floor of 1e-30 applies to the ratio; a level floored at 1e-30 and then divided by 2.0
  // would read about -303 dB.
  EXPECT_NEAR(levels.belowLoudestDb(1), -300.0, 1e-9);  // a silent band is floored, not -inf
}

TEST(BandLevels, AnEmptyMeasurementIsSilenceAndTooQuiet) {
  const BandLevels levels = bandLevels(Powers{}, Powers{}, 0.0);
  EXPECT_EQ(levels.loudest, 1e-30);
  EXPECT_TRUE(levels.tooQuiet());
  const BandLevels oneSample = bandLevels(Powers{3.0}, Powers{}, 0.0);  // fewer than one sample counts as one
  EXPECT_EQ(oneSample.level[0], 3.0);
}

TEST(BandLevels, TheGateLiesAtMinusEightyDecibels) {
  struct Row {
    double power;
    bool tooQuiet;
  };
  // -77 dB and -83 dB: either side of the gate.
  for (const Row row : {Row{2e-8, false}, Row{5e-9, true}, Row{1.0, false}, Row{1e-12, true}}) {
    Powers mid{};
    mid[4] = row.power;
    EXPECT_EQ(bandLevels(mid, Powers{}, 1.0).tooQuiet(), row.tooQuiet) << row.power;
  }
}

}  // namespace
}  // namespace corvane::dsp
