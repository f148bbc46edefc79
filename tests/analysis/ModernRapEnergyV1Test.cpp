/*
 * Checks a mastering planner against plans worked out by hand. Small builders make a measurement
 * and an expected plan; the table test passes each measurement to the planner and compares the
 * plan field by field. Other tests check that the short entry point equals the full one with the
 * house target filled in, that bad input gives one fixed invalid plan, and that the reference
 * record holds the expected constants. The tests share no state and can run in any order.
 */
#include "analysis/ModernRapEnergyV1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using corvane::analysis::MasteringPlan;
using corvane::analysis::MasteringProfileResult;
using corvane::analysis::MasteringReference;
using corvane::analysis::ModernRapEnergyV1;

// Takes the seven figures by position, all doubles, so swapped arguments still compile. Fields not
// set here keep the defaults of MasteringProfileResult.
MasteringProfileResult measurement(double lufs, double truePeak, double plr, double range, double lowEnd, double side,
                                   double confidence) {
  MasteringProfileResult r;
  r.valid = true;
  r.confidence = confidence;
  r.integratedLufs = lufs;
  r.truePeakDbtp = truePeak;
  r.peakToLoudnessRatioDb = plr;
  r.loudnessRangeLu = range;
  r.lowEndSharePercent = lowEnd;
  r.sideSharePercent = side;
  return r;
}

// The comparisons are exact because an invalid plan carries fixed values, not computed ones. Its
// foundation energy is one of them: the formula the valid plans follow, 0.45 x bass + 0.175, would
// give 1.885 for a bass of 3.8, not 2.31.
void expectInvalidPlan(const MasteringPlan& p) {
  EXPECT_FALSE(p.valid);
  EXPECT_EQ(p.confidence, 0.0);
  EXPECT_EQ(p.gainDb, 0.0);
  EXPECT_EQ(p.predictedPeakControlDb, 0.0);
  EXPECT_EQ(p.ceilingDbtp, -1.0);
  EXPECT_EQ(p.outputReleaseMs, 150.0);
  EXPECT_EQ(p.transientPreservation, 0.8);
  EXPECT_EQ(p.bassWeightDb, 3.8);
  EXPECT_EQ(p.warmthDb, 0.7);
  EXPECT_EQ(p.foundationEnergyDb, 2.31);
  EXPECT_EQ(p.widthPercent, 100.0);
}

// One row of the table test. The output gain and limiting allowance go to the planner as its
// second and fourth arguments; the third, the loudness target, is -12 for all rows.
struct PlanCase {
  const char* name;
  MasteringProfileResult result;
  double outputGainDb, maxLimitDb;
  MasteringPlan expected;
};

// Each expected plan worked through the planner's steps by hand (r is the clamped range less 3,
// a the limiting allowance, e the wanted gain after the peak check):
TEST(ModernRapEnergyV1, PlansFromTheMeasurement) {
  auto plan = [](double confidence, double gain, double peakControl, double release, double transients, double bass,
                 double width) {
    MasteringPlan p;
    p.valid = true;
    p.confidence = confidence;
    p.gainDb = gain;
    p.predictedPeakControlDb = peakControl;
    p.ceilingDbtp = -1.0;
    p.outputReleaseMs = release;
    p.transientPreservation = transients;
    p.bassWeightDb = bass;
    p.warmthDb = 0.7;
    // Derived from the bass after clamping, so a row at the 6.5 ceiling expects 2.925 + 0.175 =
    // 3.1.
    p.foundationEnergyDb = 0.45 * bass + 0.175;
    p.widthPercent = width;
    return p;
  };
  // All five rows fit these forms: release is 12(PLR - 11) + 20r + 145, at most 220; transients
  // are 0.025r + 0.055(PLR - 10.5) + 0.68, held to 0.65 to 0.9; bass is 18.5u + 2.2, held to 0 to
  // 6.5. The range is capped at 20 before r is taken, which is why 25 gives 17.
  const PlanCase cases[] = {
      // -8 LUFS, -0.5 dBTP: wanted -3 (clamped), e = -3, gain = min(3, -2, 2.5, -3) = -3; r = 1:
      // release 12(-3.5) + 20 + 145 = 123, transients 0.025 - 0.165 + 0.68 -> 0.65; low end 70 %:
      // odds 7/3, u = log10(2.306067326423957 x 3/7) = -0.0051051, bass 2.10556; side 3 % -> 104.
      {"loud and hot", measurement(-8, -0.5, 7.5, 4, 70, 3, 0.9), 0, 3,
       plan(0.9, -3, 0, 123, 0.65, 18.5 * std::log10(2.306067326423957 * 3.0 / 7.0) + 2.2, 104)},
      // -20 LUFS, -6 dBTP, PLR 14: wanted 3, a = min(3.125, 2) = 2, e = min(7, 3) = 3, gain 3; r = 5:
      // release 281 -> 220, transients 0.9975 -> 0.9; low end 50 %: u = log10(2.306...) -> bass
      // 8.91 -> 6.5; side 1 % -> 108.
      {"quiet", measurement(-20, -6, 14, 8, 50, 1, 0.8), 0, 3, plan(0.8, 3, 0, 220, 0.9, 6.5, 108)},
      // -14 LUFS, -3 dBTP, PLR 11: wanted 2, a = 0.875, e = min(2.875, 2) = 2, gain = min(3, 4, 5, 2) = 2;
      // r = 3: release 205, transients 0.075 + 0.0275 + 0.68 = 0.7825; the corpus median low end
      // gives u = 0 (to the constant's 10 digits), bass 2.2; side 4.2 % -> 104.
      {"moderate", measurement(-14, -3, 11, 6, 69.752582108, 4.2, 1.0), 0, 3, plan(1.0, 2, 0, 205, 0.7825, 2.2, 104)},
      // -13 LUFS, -2 dBTP, 2 dB of output gain already: wanted 1, a = 0.875, e = min(-0.125, 1), gain
      // -0.125, peak control 2 - 2 - 0.125 + 1 = 0.875; r = 17: release and transients at their
      // ceilings; low end 40 % -> bass 12.2 -> 6.5; side 12 % -> 100.
      {"wide, with output gain", measurement(-13, -2, 11, 25, 40, 12, 0.7), 2, 3,
       plan(0.7, -0.125, 0.875, 220, 0.9, 6.5, 100)},
      // Mono (side 0 -> 112) with 4 dB of limiting allowed: a = w = 4, e = min(7, 3), gain 3; r = 2:
      // release 185, transients 0.7575; low end 85 %: bass raw -5.02 -> 0, foundation 0.175.
      {"mono, 4 dB limiting", measurement(-15, -4, 11, 5, 85, 0, 0.6), 0, 4, plan(0.6, 3, 0, 185, 0.7575, 0, 112)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MasteringPlan p = ModernRapEnergyV1::plan(c.result, c.outputGainDb, -12.0, c.maxLimitDb);
    const MasteringPlan& e = c.expected;
    EXPECT_TRUE(p.valid);
    EXPECT_DOUBLE_EQ(p.confidence, e.confidence);
    EXPECT_NEAR(p.gainDb, e.gainDb, 1e-12);
    // Peak control is how far the peak would pass the -1 ceiling after both gains, and not below
    // 0. The quiet row gives -6 + 0 + 3 + 1 = -2, so it expects 0.
    EXPECT_NEAR(p.predictedPeakControlDb, e.predictedPeakControlDb, 1e-12);
    EXPECT_EQ(p.ceilingDbtp, -1.0);
    EXPECT_NEAR(p.outputReleaseMs, e.outputReleaseMs, 1e-9);
    EXPECT_NEAR(p.transientPreservation, e.transientPreservation, 1e-12);
    // Looser than the gain's 1e-12 because the moderate row's low-end share has ten digits, so its
    // u is only nearly 0 and is then multiplied by 18.5. The foundation energy inherits 0.45 of
    // that error.
    EXPECT_NEAR(p.bassWeightDb, e.bassWeightDb, 1e-8);
    EXPECT_EQ(p.warmthDb, 0.7);
    EXPECT_NEAR(p.foundationEnergyDb, e.foundationEnergyDb, 1e-8);
    EXPECT_EQ(p.widthPercent, e.widthPercent);
  }
}

TEST(ModernRapEnergyV1, HouseTargetPassesMinus12AndThreeDecibels) {
  // Chosen so the compared values sit off their limits: the peak control is -3 + 1 + 1.875 + 1 =
  // 0.875, and a 60 % low end gives a bass of about 5.7, between 0 and 6.5. Two plans resting on
  // the same limit could agree by accident.
  const auto m = measurement(-14, -3, 11, 6, 60, 1.5, 0.5);
  const MasteringPlan a = corvane::analysis::planModernRapEnergyV1(m, 1.0);
  const MasteringPlan b = ModernRapEnergyV1::plan(m, 1.0, -12.0, 3.0);
  EXPECT_EQ(a.gainDb, b.gainDb);
  EXPECT_EQ(a.predictedPeakControlDb, b.predictedPeakControlDb);
  EXPECT_EQ(a.bassWeightDb, b.bassWeightDb);
  // Exactly 3 is not above 3.000000001, so the allowance comes from the PLR: 0.75 x 0.5 + 0.5 =
  // 0.875. Wanted -12 + 14 = 2; e = min(-1 + 3 - 1 + 0.875, 2) = 1.875; gain = min(3, 3, 4, 1.875).
  EXPECT_NEAR(a.gainDb, 1.875, 1e-12);
}

TEST(ModernRapEnergyV1, InvalidOrNonFiniteInputGivesTheInvalidPlan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  auto good = measurement(-14, -3, 11, 6, 60, 1.5, 0.5);
  auto notValid = good;
  notValid.valid = false;
  expectInvalidPlan(ModernRapEnergyV1::plan(notValid, 0, -12, 3));
  expectInvalidPlan(ModernRapEnergyV1::plan(MasteringProfileResult{}, 0, -12, 3));
  for (double MasteringProfileResult::*member :
       {&MasteringProfileResult::confidence, &MasteringProfileResult::integratedLufs,
        &MasteringProfileResult::truePeakDbtp, &MasteringProfileResult::peakToLoudnessRatioDb,
        &MasteringProfileResult::loudnessRangeLu, &MasteringProfileResult::lowEndSharePercent}) {
    // A fresh copy for each member, so that one NaN alone must be enough to reject the
    // measurement.
    auto bad = good;
    bad.*member = nan;
    expectInvalidPlan(ModernRapEnergyV1::plan(bad, 0, -12, 3));
  }
  expectInvalidPlan(ModernRapEnergyV1::plan(good, inf, -12, 3));
  expectInvalidPlan(ModernRapEnergyV1::plan(good, 0, nan, 3));
  expectInvalidPlan(ModernRapEnergyV1::plan(good, 0, -12, nan));
  // The control: the unchanged measurement is accepted, so the rejections above come from the one
  // value each call altered.
  EXPECT_TRUE(ModernRapEnergyV1::plan(good, 0, -12, 3).valid);
}

TEST(ModernRapEnergyV1, ReferenceRecord) {
  const MasteringReference& r = corvane::analysis::modernRapEnergyV1();
  EXPECT_EQ(r.formatVersion, 1);
  EXPECT_EQ(r.plannerVersion, 1);
  EXPECT_EQ(r.id, "corvane.modern-rap-energy.v1");
  // Only the digest's form is checked: 64 lowercase hexadecimal digits.
  EXPECT_EQ(r.provenanceDigest.size(), 64u);
  EXPECT_EQ(r.provenanceDigest.find_first_not_of("0123456789abcdef"), std::string_view::npos);
  EXPECT_EQ(r.description,
            "Equal-track aggregate of 29 locally supplied lossy modern-rap masters; measured 2026-08-03. Raw "
            "decoded peaks are provenance only.");
  EXPECT_EQ(r.trackCount, 29u);
  // One row per measure, with its five values in ascending order. The row order is part of the
  // contract, since values are looked up by row index.
  const double table[16][5] = {
      {-11.4, -9.1, -8.4, -8.0, -7.2},
      {-2.0, 2.0, 2.4, 3.1, 3.8},
      {0.4, 2.2, 2.9, 4.5, 9.5},
      {9.4, 10.5, 11.1, 11.7, 13.9},
      {-11.4, -8.5, -8.3, -7.8, -7.1},
      {0.7237793256, 0.9162185658, 0.945387601, 0.954784823, 0.9988502073},
      {0.0697345725, 2.2620982316, 2.7400649563, 4.1962114091, 13.8787155935},
      {0.7377095509, 0.9925828186, 0.9962178612, 0.9982522622, 0.9994600599},
      {0.0330361628, 0.1148903582, 0.222353322, 0.4070485168, 13.1737417349},
      {18.617767274, 61.92257298, 69.752582108, 75.393538726, 85.244077738},
      {0.220533734, 44.2791394469, 62.390328694, 68.4920820127, 81.9196682374},
      {2.6259442903, 6.6792520477, 10.9012345642, 14.9379353757, 59.5695943591},
      {4.9046493291, 8.1099854848, 10.0733687548, 15.0585696366, 56.9365003542},
      {3.9293096002, 5.9156950747, 8.707919846, 12.2351067283, 40.4426315515},
      {1.8572046843, 2.8921514588, 3.5199388762, 4.8106588699, 8.8590646959},
      {0.9217171311, 1.7189546569, 2.0360740351, 2.4913060089, 4.3382986618},
  };
  for (std::size_t m = 0; m < 16; ++m)
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(r.distributions[m][i], table[m][i]) << m << ", " << i;
  // Both medians equal the third column, of rows 8 and 9 counting from 0. Moving a row without its
  // named index would break these lookups.
  EXPECT_EQ(r.median(MasteringReference::kLowBandSideSharePercent), 0.222353322);
  EXPECT_EQ(r.median(MasteringReference::kLowEndSharePercent), 69.752582108);
  const auto& t = r.targets;
  // Listed in the same order as the expected values below; the two arrays are matched by position.
  // The -12 loudness and the limiting of 3 are the values the house-target test passes explicitly.
  const double targets[] = {t.integratedLufs, t.integratedLowLufs, t.integratedHighLufs,
                            t.ceilingDbtp,    t.lossyCeilingDbtp,  t.minCeilingToLoudnessDb,
                            t.maxGainDb,      t.maxLimitingDb,     t.maxLoudnessCorrectionDb};
  const double expected[] = {-12, -12.5, -11.5, -1, -2, 9, 3, 3, 3};
  for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(targets[i], expected[i]) << i;
}

}  // namespace
