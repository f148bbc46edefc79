#include "dsp/LaneVectors.h"

#include <gtest/gtest.h>

#include "dsp/BandTable.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

using lanes::BandPassSection;
using lanes::Lanes2;
using lanes::PairedBiquad;
using lanes::StereoBiquad;

// The lane sections are a speed-up only: every lane must give the scalar biquad's samples exactly.
TEST(LaneVectors, BandPassSectionMatchesTheScalarBiquadExactly) {
  const auto x = test::whiteNoise(4096, 0.5, 61);
  const auto y = test::whiteNoise(4096, 0.5, 62);
  for (std::size_t b = 0; b < kBandCount; ++b) {
    Biquad refX, refY;
    refX.c = refY.c = bandPassForBand(b, 44100.0);
    BandPassSection<double> scalar;
    BandPassSection<Lanes2> pair;
    scalar.setCoefficients(refX.c);
    pair.setCoefficients(refX.c);
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double ex = refX.process(x[n]);
      const double ey = refY.process(y[n]);
      ASSERT_EQ(scalar.process(x[n]), ex) << b << " " << n;
      const Lanes2 got = pair.process(Lanes2{x[n], y[n]});
      ASSERT_EQ(got[0], ex) << b << " " << n;
      ASSERT_EQ(got[1], ey) << b << " " << n;
    }
  }
}

// Two bands in one pair of lanes, each with its own design, flushed as the scalar biquad flushes:
// the band-pass section and the full paired biquad alike.
TEST(LaneVectors, PerLaneSectionsMatchTwoScalarBiquadsExactly) {
  const auto x = test::whiteNoise(8192, 0.5, 64);
  for (std::size_t b = 0; b + 1 < kBandCount; ++b) {
    Biquad low, high;
    low.c = bandPassForBand(b, 48000.0);
    high.c = bandPassForBand(b + 1, 48000.0);
    BandPassSection<Lanes2, Lanes2> pair;
    pair.setLaneCoefficients(0, low.c);
    pair.setLaneCoefficients(1, high.c);
    // The full biquad gets designs without the band-pass's zero coefficients: a peak and a shelf.
    Biquad peak, shelf;
    peak.c = bandPeakingForBand(b, 6.0, 48000.0);
    shelf.c = cookbook::highShelfA(2000.0 * double(b + 1), 1.2, 0.75, 48000.0);
    PairedBiquad full;
    full.setLaneCoefficients(0, peak.c);
    full.setLaneCoefficients(1, shelf.c);
    ASSERT_EQ(full.laneCoefficients(1).a1, shelf.c.a1);
    for (std::size_t n = 0; n < x.size(); ++n) {
      const double in = n < 4096 ? double(x[n]) : 0.0;  // then silence, down through the flush
      const Lanes2 got = pair.processFlushed(Lanes2{in, in}, 1e-20);
      ASSERT_EQ(got[0], low.processFlushed(in, 1e-20)) << b << " " << n;
      ASSERT_EQ(got[1], high.processFlushed(in, 1e-20)) << b << " " << n;
      const Lanes2 gotFull = full.processFlushed(Lanes2{in, -in}, 1e-20);
      ASSERT_EQ(gotFull[0], peak.processFlushed(in, 1e-20)) << b << " " << n;
      ASSERT_EQ(gotFull[1], shelf.processFlushed(-in, 1e-20)) << b << " " << n;
    }
    EXPECT_EQ(full.s1[1], shelf.s1);
  }
}

TEST(LaneVectors, StereoBiquadMatchesTheFlushedScalarBiquadExactly) {
  const auto x = test::whiteNoise(4096, 0.5, 63);
  for (double gainDb : {-9.0, 0.0, 4.5}) {
    for (std::size_t b = 0; b < kBandCount; ++b) {
      Biquad refL, refR;
      refL.c = refR.c = bandPeakingForBand(b, gainDb, 48000.0);
      StereoBiquad pair;
      pair.c = refL.c;
      for (std::size_t n = 0; n < x.size(); ++n) {
        // The right lane falls silent halfway so its states decay through the flush threshold.
        const double r = n < 2048 ? -0.7 * x[n] : 0.0;
        const Lanes2 got = pair.processFlushed(Lanes2{double(x[n]), r}, 1e-20);
        ASSERT_EQ(got[0], refL.processFlushed(x[n], 1e-20)) << b << " " << n;
        ASSERT_EQ(got[1], refR.processFlushed(r, 1e-20)) << b << " " << n;
      }
      EXPECT_EQ(pair.s1[1], refR.s1);
    }
  }
}

}  // namespace
}  // namespace corvane::dsp
