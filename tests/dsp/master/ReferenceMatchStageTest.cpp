/*
 * Checks the stage against figures worked out a second time here: band levels from separate
 * band-pass filters, gains from a directly solved linear system, and a peaking filter's response
 * from its formula. Noise with chosen band levels comes from shapedNoise and runs through the
 * stage, whose targets and clamp flags are then compared. The other tests cover frozen
 * corrections, reset, silence, setting ranges, block sizes and allocation. Wherever audio is
 * processed, prepare comes first, then the settings, then a frozen correction if there is one.
 */
#include "dsp/master/ReferenceMatchStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "BandMeasure.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;
using Gains = std::array<double, 9>;

// Band levels in dB relative to band 4, which is why band 4 is 0 in both curves.
// CurvesHoldTheirValues compares these copies exactly with the stage's constants, so a change must
// be made in both places.
constexpr Gains kCurveA{10.2, 4.9, 1.9, 0.7, 0.0, -1.3, -4.3, -4.5, -7.6};
constexpr Gains kCurveB{11.28741208550612,  5.92724807740413,   2.898047353355166,  1.514445147511611,  0.0,
                        -2.882645775522917, -6.114669487591993, -5.433830478621427, -11.052869801725272};

// The coupling of neighbouring peaking filters, typed again from the table.
constexpr double kK[9][9] = {{0, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
                             {0.243, 0, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
                             {0.057, 0.173, 0, 0.173, 0.033, 0.007, 0.003, 0, 0},
                             {0.013, 0.033, 0.19, 0, 0.183, 0.033, 0.007, 0.003, 0},
                             {0.003, 0.007, 0.037, 0.183, 0, 0.183, 0.033, 0.007, 0},
                             {0, 0.003, 0.01, 0.033, 0.183, 0, 0.18, 0.033, 0.007},
                             {0, 0, 0.003, 0.007, 0.033, 0.18, 0, 0.167, 0.023},
                             {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 0, 0.12},
                             {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 0}};

/** Level (dB) of each band as a single-section band-pass sees it over the whole signal. */
Gains measureLevels(const std::vector<float>& x) {
  // The result is 10·log10 of the mean square, so a mean square of 0.01 reads -20 dB. An empty
  // signal would divide zero by zero, and digital silence gives minus infinity.
  Gains out{};
  for (std::size_t b = 0; b < 9; ++b) {
    test::DirectFormBandPass bp(test::kBandEdges[b][0], test::kBandEdges[b][1], kRate);
    double e = 0.0;
    for (float v : x) {
      const double y = bp(v);
      e += y * y;
    }
    out[b] = 10.0 * std::log10(e / double(x.size()));
  }
  return out;
}

/** Noise whose measured band levels follow `curve` relative to band 4, offset per band by
    `offsetDb`: a sum of independent noises, each band-limited by two band-pass sections, whose
    gains are adjusted until the measured differences match. */
std::vector<float> shapedNoise(const Gains& curve, const Gains& offsetDb, std::size_t frames) {
  // The band noises are made once, and the loop below only changes how loudly they are summed.
  // Seeds 100 to 108 keep them independent, so where neighbouring bands overlap they add in power.
  std::array<std::vector<double>, 9> parts;
  for (std::size_t b = 0; b < 9; ++b) {
    const auto white = test::whiteNoise(frames, 1.0, 100 + static_cast<std::uint32_t>(b));
    test::DirectFormBandPass s1(test::kBandEdges[b][0], test::kBandEdges[b][1], kRate), s2 = s1;
    parts[b].resize(frames);
    for (std::size_t i = 0; i < frames; ++i) parts[b][i] = s2(s1(white[i]));
  }
  Gains gainDb{};
  for (std::size_t b = 0; b < 9; ++b) gainDb[b] = curve[b] + offsetDb[b] - 20.0;
  std::vector<float> x(frames);
  // The measuring filters overlap, so changing one gain also moves the levels next to it and a
  // single correction would miss. The count is fixed, without a convergence check, and the last
  // round's update is not summed again.
  for (int iteration = 0; iteration < 8; ++iteration) {
    Gains linear{};
    for (std::size_t b = 0; b < 9; ++b) linear[b] = std::pow(10.0, gainDb[b] / 20.0);
    for (std::size_t i = 0; i < frames; ++i) {
      double v = 0.0;
      for (std::size_t b = 0; b < 9; ++b) v += linear[b] * parts[b][i];
      x[i] = static_cast<float>(v);
    }
    const Gains level = measureLevels(x);
    // Band 4 keeps its gain because the others are measured against it. The error in dB is added
    // directly: a band 7 that should sit at -14.5 dB and measures -12 has its gain lowered by 2.5
    // dB.
    for (std::size_t b = 0; b < 9; ++b)
      if (b != 4) gainDb[b] += (curve[b] + offsetDb[b]) - (level[b] - level[4]);
  }
  return x;
}

// The noise is shaped around curve A even when the profile selects curve B, so the difference of
// the curves then enters the raw gain. For band 8 of brightCurveB that is -11.05 - (-7.6 + 2),
// about -5.45 dB.
struct MatchCase {
  const char* name;
  Gains offsetDb;  // programme minus curve A per band
  int profile;
  double amount, maxCut, maxBoost;
};

class ReferenceMatchSolve : public ::testing::TestWithParam<MatchCase> {};

// The stage's gains follow from the band levels alone: raw = curve - (level - level of band 4), then
// the coupled system (I + K)·x = raw solved exactly here, then the clamps (band 0 at most +2 dB).
TEST_P(ReferenceMatchSolve, GainsFollowTheMeasuredLevels) {
  const MatchCase c = GetParam();
  const std::size_t frames = static_cast<std::size_t>(3 * kRate);
  const auto signal = shapedNoise(kCurveA, c.offsetDb, frames);

  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  // A disabled stage still measures and solves, which is what this test reads. Processing works in
  // place, so it gets a copy and the signal stays as it was for the test's own measurement.
  stage->setSettings({false, c.amount, c.maxCut, c.maxBoost, false, c.profile});
  auto work = signal;
  stage->process(work);
  ASSERT_TRUE(stage->hasMeasurement());

  const Gains level = measureLevels(signal);
  const Gains& curve = c.profile == 1 ? kCurveB : kCurveA;
  double m[9][10];
  for (int i = 0; i < 9; ++i) {
    // Row i states that band i's own gain plus what the neighbouring filters add there equals the
    // raw gain in column 9. For band 8: x8 + 0.12·x7 + 0.023·x6 + 0.007·x5 = raw8.
    for (int j = 0; j < 9; ++j) m[i][j] = (i == j ? 1.0 : kK[i][j]);
    // Only differences to band 4 enter, so the overall loudness cancels. Band 4 has a raw gain of
    // 0, yet its solved gain can differ from 0 to offset what its neighbours add.
    m[i][9] = i == 4 ? 0.0 : curve[i] - (level[i] - level[4]);
  }
  // Gauss-Jordan elimination clears the column above and below the diagonal, so no back
  // substitution is needed. Pivoting can be left out because each row's off-diagonal entries sum
  // to less than 0.48 against a diagonal of 1.
  for (int col = 0; col < 9; ++col)
    for (int i = 0; i < 9; ++i) {
      if (i == col) continue;
      const double f = m[i][col] / m[col][col];
      for (int j = col; j < 10; ++j) m[i][j] -= f * m[col][j];
    }
  for (int b = 0; b < 9; ++b) {
    const double x = m[b][9] / m[b][b];
    // Band 0 has its own ceiling, and a lower maxBoost still wins. In quietSub its raw gain is
    // near +15 dB and the target ends at +2 dB, not at the +3 dB allowed elsewhere.
    const double hi = b == 0 ? std::min(2.0, c.maxBoost) : c.maxBoost;
    const double clamped = std::clamp(x, -c.maxCut, hi);
    // The amount is applied after the clamp, and it scales the unclamped readout too. In
    // darkHalfAmount band 7 solves to about 9 dB, is held at 3 dB and ends as a target of 1.5 dB.
    EXPECT_NEAR(stage->unclampedCorrectionDb()[b], c.amount * x, 0.02) << c.name << " band " << b;
    EXPECT_NEAR(stage->targetCorrectionDb()[b], c.amount * clamped, 0.02) << c.name << " band " << b;
    // Overshoots of up to 0.05 dB are left unchecked, since the two measurements may fall on
    // different sides of the limit there.
    if (std::abs(x - clamped) > 0.05) {
      EXPECT_TRUE(stage->clampedBands()[b]) << c.name << " band " << b;
    }
    if (std::abs(x - clamped) == 0.0) {
      EXPECT_FALSE(stage->clampedBands()[b]) << c.name << " band " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Programmes, ReferenceMatchSolve,
                         ::testing::Values(MatchCase{"onCurve", {}, 0, 1.0, 4.0, 3.0},
                                           MatchCase{"darkAbove4k", {0, 0, 0, 0, 0, 0, 0, -10, -10}, 0, 1.0, 4.0, 3.0},
                                           MatchCase{
                                               "darkHalfAmount", {0, 0, 0, 0, 0, 0, 0, -10, -10}, 0, 0.5, 4.0, 3.0},
                                           MatchCase{"quietSub", {-15, 0, 0, 0, 0, 0, 0, 0, 0}, 0, 1.0, 4.0, 3.0},
                                           MatchCase{"brightCurveB", {0, 0, 0, 0, 0, 2, 3, 3, 2}, 1, 1.0, 12.0, 12.0}),
                         [](const ::testing::TestParamInfo<MatchCase>& p) { return std::string(p.param.name); });

TEST(ReferenceMatchStage, NoiseOnTheTargetCurveNeedsNoCorrection) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({true, 1.0, 4.0, 3.0, false, 0});
  auto x = shapedNoise(kCurveA, {}, static_cast<std::size_t>(3 * kRate));
  stage->process(x);
  for (std::size_t b = 0; b < 9; ++b) {
    EXPECT_LT(std::abs(stage->targetCorrectionDb()[b]), 1.0) << b;
    EXPECT_FALSE(stage->clampedBands()[b]) << b;
  }
}

TEST(ReferenceMatchStage, DarkProgrammeIsLiftedToTheClampAbove4k) {
  for (double amount : {1.0, 0.5}) {
    auto stage = std::make_unique<ReferenceMatchStage>();
    stage->prepare(kRate);
    stage->setSettings({true, amount, 4.0, 3.0, false, 0});
    auto x = shapedNoise(kCurveA, {0, 0, 0, 0, 0, 0, 0, -10, -10}, static_cast<std::size_t>(3 * kRate));
    stage->process(x);
    // Exact comparison is possible because a clamped band holds the limit itself rather than a
    // measured figure: 3 dB times the amount, so 3.0 or 1.5.
    EXPECT_DOUBLE_EQ(stage->targetCorrectionDb()[7], 3.0 * amount);
    EXPECT_DOUBLE_EQ(stage->targetCorrectionDb()[8], 3.0 * amount);
    EXPECT_TRUE(stage->clampedBands()[7]);
    EXPECT_TRUE(stage->clampedBands()[8]);
  }
}

/** Impulse response of a cookbook peaking filter at the 20-60 Hz band, in direct form I. */
std::vector<double> subPeakImpulse(double gainDb, std::size_t length) {
  // The centre is the geometric mean of the band edges, sqrt(1200) = 34.64 Hz, and Q is that over
  // the 40 Hz width, about 0.866. Dividing by 40 makes a the square root of the linear gain, as
  // the response at the centre is a squared.
  const double f = std::sqrt(20.0 * 60.0), q = f / 40.0, a = std::pow(10.0, gainDb / 40.0);
  const double w = 2.0 * std::numbers::pi * f / kRate, alpha = std::sin(w) / (2.0 * q);
  const double a0 = 1.0 + alpha / a;
  const double b0 = (1.0 + alpha * a) / a0, b1 = -2.0 * std::cos(w) / a0, b2 = (1.0 - alpha * a) / a0;
  // Numerator and denominator share the -2·cos(w) term, so a1 reuses the normalised b1.
  const double a1 = b1, a2 = (1.0 - alpha / a) / a0;
  std::vector<double> h(length);
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  for (std::size_t n = 0; n < length; ++n) {
    const double x = n == 0 ? 1.0 : 0.0;
    h[n] = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = h[n];
  }
  return h;
}

class FrozenCorrection : public ::testing::TestWithParam<bool> {};

// An export renders with the correction it measured frozen in. The chain hands the stage
// `enabled` false while frozen; the correction must still apply from the first sample, or the export
// would silently drop the correction it reports. Later audio must not move it.
TEST_P(FrozenCorrection, AppliesFromTheFirstSampleAndDoesNotMove) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({GetParam(), 1.0, 4.0, 3.0, false, 0});
  // With the other eight bands at 0 dB, the expected response is a single peaking filter. The 3 dB
  // lies above the +2 dB limit that the solve puts on band 0 and must still be kept, so restored
  // gains do not go through that clamp.
  stage->restoreFrozenCorrectionForRender({3, 0, 0, 0, 0, 0, 0, 0, 0});
  EXPECT_TRUE(stage->isFrozen());
  EXPECT_TRUE(stage->hasMeasurement());

  const std::size_t length = 9600;
  const auto expected = subPeakImpulse(3.0, length);
  std::vector<float> impulse(length, 0.0f);
  impulse[0] = 1.0f;
  std::vector<float> right = impulse;
  stage->processLinked(impulse, right);
  for (std::size_t n = 0; n < length; ++n) {
    ASSERT_NEAR(impulse[n], expected[n], 1e-6) << n;
    ASSERT_EQ(impulse[n], right[n]) << n;
  }

  // Five seconds of a programme that would ask for very different gains, then silence to let the
  // filters ring out, then the same impulse again.
  std::vector<float> bright = test::whiteNoise(static_cast<std::size_t>(5 * kRate), 0.5, 3);
  std::vector<float> brightR = bright;
  stage->processLinked(bright, brightR);
  std::vector<float> silence(static_cast<std::size_t>(2 * kRate), 0.0f), silenceR = silence;
  stage->processLinked(silence, silenceR);
  const Gains after = stage->targetCorrectionDb();
  EXPECT_EQ(after, (Gains{3, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (bool clamped : stage->clampedBands()) EXPECT_FALSE(clamped);
  std::vector<float> again(length, 0.0f);
  again[0] = 1.0f;
  // This call is mono after the linked ones, so both entry points have to apply the same frozen
  // filters.
  stage->process(again);
  for (std::size_t n = 0; n < length; ++n) ASSERT_NEAR(again[n], expected[n], 1e-6) << n;
}

INSTANTIATE_TEST_SUITE_P(EnabledOrNot, FrozenCorrection, ::testing::Bool());

TEST(ReferenceMatchStage, FrozenGainsAreSanitised) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Finite gains are held within 12 dB either way, while non-finite ones become 0 and not the
  // nearest limit. A NaN let through would reach the coefficients and stay in the recursive
  // filters' output.
  stage->restoreFrozenCorrectionForRender({nan, 20, -20, inf, -inf, 1.5, 0, 0, 0});
  EXPECT_EQ(stage->targetCorrectionDb(), (Gains{0, 12, -12, 0, 0, 1.5, 0, 0, 0}));
  stage->reset();
  EXPECT_FALSE(stage->isFrozen());
  EXPECT_FALSE(stage->hasMeasurement());
}

TEST(ReferenceMatchStage, SilenceMeasuresNothingAndChangesNothing) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({true, 1.0, 4.0, 3.0, false, 0});
  std::vector<float> x(static_cast<std::size_t>(1.5 * kRate), 0.0f);
  stage->process(x);
  for (float v : x) ASSERT_EQ(v, 0.0f);
  // Silence has no finite level in dB, so the stage reports a floor of -240. Its targets stay at
  // 0, and hasMeasurement still turns true: it says that a measurement was made, not that a signal
  // was found.
  for (double level : stage->bandLevelsDb()) EXPECT_EQ(level, -240.0);
  for (double g : stage->targetCorrectionDb()) EXPECT_EQ(g, 0.0);
  EXPECT_TRUE(stage->hasMeasurement());
}

TEST(ReferenceMatchStage, ResetMakesTheOutputFlatAtOnce) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({true, 1.0, 12.0, 12.0, false, 0});
  stage->restoreFrozenCorrectionForRender({2, -6, 9, -9, 6, -3, 12, -12, 4});
  auto noise = test::whiteNoise(48000, 0.3, 8);
  stage->process(noise);
  // The gains must fall to 0 without a glide and the filter memory must be cleared. The stage is
  // still enabled, so a remainder of either would show in the bit-for-bit comparison below.
  stage->reset();
  auto x = test::whiteNoise(4800, 0.3, 9);
  const auto in = x;
  stage->process(x);
  EXPECT_EQ(x, in);
}

TEST(ReferenceMatchStage, DisabledMeasuresButPassesTheSanitisedInput) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({false, 1.0, 4.0, 3.0, false, 0});
  auto l = test::whiteNoise(30000, 0.3, 10), r = test::whiteNoise(30000, 0.3, 11);
  l[5] = std::numeric_limits<float>::quiet_NaN();
  auto inL = l;
  const auto inR = r;
  stage->processLinked(l, r);
  EXPECT_EQ(l[5], 0.0f);
  // The expected copy needs the same replacement, because NaN compares unequal even to itself.
  inL[5] = 0.0f;
  EXPECT_EQ(l, inL);
  EXPECT_EQ(r, inR);
  EXPECT_TRUE(stage->hasMeasurement());
  EXPECT_NE(stage->targetCorrectionDb()[0], 0.0);  // white noise is far from the curve
}

TEST(ReferenceMatchStage, MonoProcessMatchesLinkedIdenticalChannels) {
  auto mono = std::make_unique<ReferenceMatchStage>();
  auto linked = std::make_unique<ReferenceMatchStage>();
  for (auto* s : {mono.get(), linked.get()}) {
    s->prepare(44100.0);
    s->setSettings({true, 1.0, 4.0, 3.0, true, 1});
  }
  auto x = test::whiteNoise(88200, 0.3, 12), l = x, r = x;
  mono->process(x);
  linked->processLinked(l, r);
  EXPECT_EQ(x, l);
  EXPECT_EQ(l, r);
  EXPECT_EQ(mono->targetCorrectionDb(), linked->targetCorrectionDb());
  EXPECT_GE(mono->targetCorrectionDb()[0], 0.0);  // noSubCut
}

TEST(ReferenceMatchStage, SettingsAreClampedAndNonFiniteBecomesTheLowerBound) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // NaN passes through a plain std::clamp, as comparisons with it are false, so it needs handling
  // of its own. An unknown profile such as 5 falls back to 0. No prepare is needed before settings
  // are stored and read back.
  stage->setSettings({true, nan, 30.0, nan, false, 5});
  EXPECT_EQ(stage->settings().amount, 0.0);
  EXPECT_EQ(stage->settings().maxCutDb, 12.0);
  EXPECT_EQ(stage->settings().maxBoostDb, 0.0);
  EXPECT_EQ(stage->settings().profile, 0);
  stage->setSettings({true, 2.0, -1.0, 3.0, false, 1});
  EXPECT_EQ(stage->settings().amount, 1.0);
  EXPECT_EQ(stage->settings().maxCutDb, 0.0);
  EXPECT_EQ(stage->settings().profile, 1);
}

TEST(ReferenceMatchStage, CurvesHoldTheirValues) {
  EXPECT_EQ(ReferenceMatchStage::kSpectralTargetDbA, kCurveA);
  EXPECT_EQ(ReferenceMatchStage::kSpectralTargetDbB, kCurveB);
}

// Chunks inside the stage follow the measuring windows, not the caller's blocks: any block size gives
// the same samples.
TEST(ReferenceMatchStage, OutputDoesNotDependOnBlockSize) {
  const std::vector<float> inL = test::whiteNoise(static_cast<std::size_t>(2.2 * kRate), 0.3, 15);
  const std::vector<float> inR = test::whiteNoise(inL.size(), 0.2, 16);
  auto run = [&](std::size_t block, std::vector<float>& l, std::vector<float>& r) {
    auto stage = std::make_unique<ReferenceMatchStage>();
    stage->prepare(kRate);
    stage->setSettings({true, 1.0, 4.0, 3.0, false, 0});
    for (std::size_t i = 0; i < l.size(); i += block) {
      // The last block may be shorter: 105600 samples in blocks of 1000 end with one of 600.
      const std::size_t n = std::min(block, l.size() - i);
      stage->processLinked({l.data() + i, n}, {r.data() + i, n});
    }
  };
  std::vector<float> refL = inL, refR = inR;
  run(4096, refL, refR);
  for (std::size_t block : {1u, 37u, 128u, 1000u}) {
    std::vector<float> l = inL, r = inR;
    run(block, l, r);
    EXPECT_EQ(l, refL) << block;
    EXPECT_EQ(r, refR) << block;
  }
}

TEST(ReferenceMatchStage, ProcessDoesNotAllocate) {
  auto stage = std::make_unique<ReferenceMatchStage>();
  stage->prepare(kRate);
  stage->setSettings({true, 1.0, 4.0, 3.0, false, 0});
  auto l = test::whiteNoise(60000, 0.3, 13), r = test::whiteNoise(60000, 0.3, 14);
  // The trap is set only once the stage and the buffers exist, so that their own allocations stay
  // out of the count.
  test::AllocationTrap trap;
  stage->processLinked(l, r);
  stage->process(l);
  stage->restoreFrozenCorrectionForRender({1, 1, 1, 1, 1, 1, 1, 1, 1});
  stage->processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
