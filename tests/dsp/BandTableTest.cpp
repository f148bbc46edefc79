/*
 * Guards the shared band table, the per-band tables of two master stages and the filters designed
 * from the bands. The tables are compared with literal copies, so a changed entry has to be
 * changed here as well. The filters are judged by their magnitude response instead of their
 * coefficients, apart from the flat case, and run at four sample rates. The lowest rate matters
 * most, because there the top band reaches past the Nyquist frequency.
 */
#include "dsp/BandTable.h"

#include <gtest/gtest.h>

#include "dsp/master/SelectiveWidener.h"
#include "dsp/master/WidthMatchStage.h"
#include "tests/dsp/master/BandMeasure.h"

namespace corvane::dsp {
namespace {

TEST(BandTable, BandsAreTheNineOctaveBandsInOrder) {
  struct Row {
    double lo, hi;
    const char* name;
  };
  // The bands join without gaps: each upper edge is the next lower edge. Their order is fixed too,
  // since the other tables are indexed by band number.
  const Row expected[] = {{20, 60, "sub"},          {60, 120, "lowbass"},       {120, 250, "upperbass"},
                          {250, 500, "lowmid"},     {500, 1000, "mid"},         {1000, 2000, "upmid"},
                          {2000, 4000, "presence"}, {4000, 8000, "brilliance"}, {8000, 16000, "air"}};
  ASSERT_EQ(kBands.size(), 9u);
  for (std::size_t b = 0; b < 9; ++b) {
    EXPECT_EQ(kBands[b].lo, expected[b].lo) << b;
    EXPECT_EQ(kBands[b].hi, expected[b].hi) << b;
    EXPECT_EQ(kBands[b].name, expected[b].name) << b;
  }
}

TEST(BandTable, SideShareAndInjectionTablesHoldTheirValues) {
  using A = std::array<double, 9>;
  // These comparisons are exact, without a tolerance, so even a change in the last digit of one
  // entry fails.
  EXPECT_EQ(SelectiveWidener::kTargetShare, (A{0.013, 0.026, 0.079, 0.165, 0.18, 0.326, 0.25, 0.222, 0.173}));
  EXPECT_EQ(SelectiveWidener::kInjectionCompensation,
            (A{1.0, 1.0, 2.54, 3.5879, 4.1122, 3.4597, 3.7941, 3.2972, 2.9003}));
  EXPECT_EQ(WidthMatchStage::kReferenceShare, (A{0.0, 0.002, 0.014, 0.039, 0.065, 0.058, 0.027, 0.028, 0.024}));
  EXPECT_EQ(WidthMatchStage::kQuoraveMaxCdSolverShare,
            (A{0.000151, 0.002738, 0.01431, 0.03305, 0.04228, 0.03494, 0.02694, 0.05337, 0.07722}));
  EXPECT_EQ(WidthMatchStage::kPreMixSolverShare,
            (A{0.013, 0.026, 0.073394, 0.138256, 0.170066, 0.23362, 0.238657, 0.188014, 0.173682}));
}

class BandFilterRates : public ::testing::TestWithParam<double> {};

// The measuring band-pass peaks at 0 dB at the band's geometric centre and matches a direct-form
// design from the definition across the spectrum.
TEST_P(BandFilterRates, BandPassMatchesItsDefinition) {
  const double rate = GetParam();
  for (std::size_t b = 0; b < 9; ++b) {
    const BiquadCoefficients c = bandPassForBand(b, rate);
    const test::DirectFormBandPass ref(test::kBandEdges[b][0], test::kBandEdges[b][1], rate);
    // The upper edge is held below Nyquist. At 22050 Hz the limit is 10804.5 Hz, so the top band
    // runs from 8000 to 10804.5 Hz and its centre falls near 9297 Hz instead of 11314 Hz.
    const double h = std::min(0.49 * rate, test::kBandEdges[b][1]);
    const double centre = std::sqrt(std::min(0.99 * h, test::kBandEdges[b][0]) * h);
    EXPECT_NEAR(test::magnitudeAt(c.b0, c.b1, c.b2, c.a1, c.a2, centre, rate), 1.0, 1e-9) << b;
    for (double f : {30.0, 100.0, 440.0, 3000.0, 12000.0}) {
      // Frequencies at or above Nyquist have no meaning for the filter; at 22050 Hz this drops
      // 12000 Hz.
      if (f >= 0.5 * rate) continue;
      EXPECT_NEAR(test::magnitudeAt(c.b0, c.b1, c.b2, c.a1, c.a2, f, rate),
                  test::magnitudeAt(ref.b0, 0.0, ref.b2, ref.a1, ref.a2, f, rate), 1e-9)
          << b << " at " << f;
    }
  }
}

// The peaking filter reaches its gain at the band centre and is exactly flat at 0 dB.
TEST_P(BandFilterRates, PeakingFilterReachesItsGainAtTheCentre) {
  const double rate = GetParam();
  for (std::size_t b = 0; b < 9; ++b) {
    const double centre = std::sqrt(test::kBandEdges[b][0] * test::kBandEdges[b][1]);
    // The centre is not clamped here, so a band whose centre lies too high is skipped: at 22050 Hz
    // the top band, with 11314 Hz against a limit of 10804.5 Hz.
    if (centre > 0.49 * rate) continue;
    for (double gainDb : {-12.0, -3.0, 4.5, 9.0}) {
      const BiquadCoefficients c = bandPeakingForBand(b, gainDb, rate);
      EXPECT_NEAR(20.0 * std::log10(test::magnitudeAt(c.b0, c.b1, c.b2, c.a1, c.a2, centre, rate)), gainDb, 1e-6) << b;
    }
    const BiquadCoefficients flat = bandPeakingForBand(b, 0.0, rate);
    EXPECT_EQ(flat.b0, 1.0);
    // With b0 at 1 and the numerator equal to the denominator, the transfer function is exactly 1
    // at every frequency.
    EXPECT_EQ(flat.b1, flat.a1);
    EXPECT_EQ(flat.b2, flat.a2);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, BandFilterRates, ::testing::Values(22050.0, 44100.0, 48000.0, 96000.0));

}  // namespace
}  // namespace corvane::dsp
