/*
 * Drives the side-widening stage with synthetic stereo whose side share or channel correlation can
 * be worked out on paper, then checks its readouts and output audio against those figures. Most
 * tests take the chain settings, change a few fields, build a prepared stage and feed it blocks in
 * place, so the vectors passed in hold the output afterwards. Expected corrections come from
 * tables and an exact linear solve kept here, independent of the stage's own solver. The remaining
 * tests cover the correlation guard, clamped settings, unequal or non-finite input, block-size
 * independence and allocation.
 */
#include "dsp/master/WidthMatchStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "BandMeasure.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

// Signals, stage and most durations derive from this rate, but some sample counts are written out
// (480 for 10 ms, 960 for 20 ms, 4800 for 0.1 s). Changing the rate changes what those stand for.
constexpr double kRate = 48000.0;

// Baseline that the tests vary. boostOnly is on here, which holds cuts in bands 2 to 8 at 0, so a
// test that must notice an unwanted cut there switches it off first.
WidthMatchStage::Settings chainSettings() {
  WidthMatchStage::Settings s;
  s.enabled = true;
  s.amount = 1.0;
  s.maxCutDb = 18.0;
  s.maxBoostDb = 7.0;
  s.minCorrelation = 0.3;
  s.boostOnly = true;
  s.profile = 2;
  return s;
}

// Each call gives a fresh stage with no measuring history, so results never carry over from an
// earlier run. The settings go in after prepare, and out-of-range values are accepted because the
// stage clamps them.
std::unique_ptr<WidthMatchStage> makeStage(const WidthMatchStage::Settings& s) {
  auto w = std::make_unique<WidthMatchStage>();
  w->prepare(kRate);
  w->setSettings(s);
  return w;
}

// Overwrites both vectors with the output. The length of l sets the loop, so r must be at least as
// long. The last block may be short: 96000 samples in blocks of 512 end with one of 256.
void runBlocks(WidthMatchStage& w, std::vector<float>& l, std::vector<float>& r, std::size_t block = 512) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    w.processLinked({l.data() + i, n}, {r.data() + i, n});
  }
}

// Correlation at zero lag over the samples from `from` to the end, without removing the mean. If
// either channel is silent there, or nothing is left after `from`, this is 0/0 and gives NaN,
// which fails every comparison made on it.
double correlationOf(const std::vector<float>& l, const std::vector<float>& r, std::size_t from) {
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = from; i < l.size(); ++i) {
    xy += double(l[i]) * r[i];
    xx += double(l[i]) * l[i];
    yy += double(r[i]) * r[i];
  }
  return xy / std::sqrt(xx * yy);
}

// Silence has no energy to form a side share from, so a division by zero in the measuring would
// show up here as a NaN or a non-zero correction.
TEST(WidthMatchStage, SilenceIsPassedUnchangedWithoutCorrection) {
  auto w = makeStage(chainSettings());
  std::vector<float> l(96000, 0.0f), r(96000, 0.0f);
  runBlocks(*w, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
  for (double c : w->targetCorrectionDb()) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(w->guardGain(), 1.0);
}

class WidthMatchProfiles : public ::testing::TestWithParam<int> {};

// No side anywhere means nothing a side filter could widen: no band is corrected and the output is
// the input, bit for bit.
TEST_P(WidthMatchProfiles, IdenticalChannelsGetNoCorrection) {
  auto s = chainSettings();
  s.profile = GetParam();
  // With boostOnly left on, a wrongly computed cut in the upper bands would be limited to 0 and go
  // unnoticed.
  s.boostOnly = false;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(3 * kRate), 0.25, 21), r = l;
  const std::vector<float> original = l;
  runBlocks(*w, l, r);
  for (double c : w->targetCorrectionDb()) EXPECT_EQ(c, 0.0);
  EXPECT_EQ(l, original);
  EXPECT_EQ(r, original);
}

INSTANTIATE_TEST_SUITE_P(Profiles, WidthMatchProfiles, ::testing::Values(0, 1, 2));

// The coupling matrices (general and profile 2) and the target tables, typed again from their
// tables so a slip in the stage's copy shows.
using Matrix = std::array<std::array<double, 9>, 9>;
// Row is the band that changes, column the filter that causes it, in dB per dB: with every filter
// at 1 dB, band 0 moves by 1 + 0.11 + 0.023 + 0.003 = 1.136 dB. The matrices are not symmetric, so
// swapping the indices gives different corrections.
constexpr Matrix kA{{{1, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
                     {0.243, 1, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
                     {0.057, 0.173, 1, 0.173, 0.033, 0.007, 0.003, 0, 0},
                     {0.013, 0.033, 0.19, 1, 0.183, 0.033, 0.007, 0.003, 0},
                     {0.003, 0.007, 0.037, 0.183, 1, 0.183, 0.033, 0.007, 0},
                     {0, 0.003, 0.01, 0.033, 0.183, 1, 0.18, 0.033, 0.007},
                     {0, 0, 0.003, 0.007, 0.033, 0.18, 1, 0.167, 0.023},
                     {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 1, 0.12},
                     {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 1}}};
constexpr Matrix kA2{{{0.93, 0.134, 0.028, 0.006, 0.001, 0, 0, 0, 0},
                      {0.25, 0.786, 0.26, 0.041, 0.009, 0.002, 0.001, 0, 0},
                      {0.051, 0.16, 0.81, 0.271, 0.047, 0.011, 0.003, 0.001, 0},
                      {0.016, 0.039, 0.251, 0.805, 0.219, 0.039, 0.009, 0.002, 0},
                      {0.004, 0.01, 0.05, 0.269, 0.794, 0.194, 0.035, 0.008, 0.001},
                      {0.001, 0.002, 0.011, 0.046, 0.265, 0.787, 0.196, 0.033, 0.006},
                      {0, 0.001, 0.003, 0.01, 0.044, 0.251, 0.791, 0.191, 0.024},
                      {0, 0, 0.001, 0.002, 0.009, 0.039, 0.224, 0.779, 0.148},
                      {0, 0, 0, 0, 0.002, 0.008, 0.035, 0.211, 0.734}}};
// One row per profile number, one column per band; each entry is side energy over mid plus side
// energy.
constexpr std::array<std::array<double, 9>, 3> kProfileShare{{
    {0.0, 0.002, 0.014, 0.039, 0.065, 0.058, 0.027, 0.028, 0.024},
    {0.000151, 0.002738, 0.01431, 0.03305, 0.04228, 0.03494, 0.02694, 0.05337, 0.07722},
    {0.013, 0.026, 0.073394, 0.138256, 0.170066, 0.23362, 0.238657, 0.188014, 0.173682},
}};
constexpr std::array<double, 9> kGivenTargets{0.01, 0.02, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.35};
// These factors multiply the side-to-mid energy ratio, not the share. Band 3 with target 0.1 has
// ratio 0.1/0.9 = 0.1111, times 0.8119 is 0.0902, which turns back into a share of 0.0902/1.0902 =
// 0.0827.
constexpr std::array<double, 9> kGivenAdjust{1, 1, 0.9234, 0.8119, 0.9335, 0.6302, 0.9404, 0.8115, 1.0048};

/** Exact solution of A·x = d by Gaussian elimination with partial pivoting. */
std::array<double, 9> solveExactly(const Matrix& a, std::array<double, 9> d) {
  // Working copy with the right-hand side as a tenth column, so row swaps and eliminations carry
  // it along. The matrix must be invertible, as there is no check for a zero pivot.
  double m[9][10];
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) m[i][j] = a[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    m[i][9] = d[static_cast<std::size_t>(i)];
  }
  for (int c = 0; c < 9; ++c) {
    // The largest remaining entry in the column becomes the pivot, which keeps the factors f at
    // most 1 in size for the rows below and limits rounding error.
    int p = c;
    for (int i = c + 1; i < 9; ++i)
      if (std::abs(m[i][c]) > std::abs(m[p][c])) p = i;
    for (int j = 0; j < 10; ++j) std::swap(m[c][j], m[p][j]);
    // Clears the column above the pivot as well as below it, so the matrix ends up diagonal and
    // each unknown is a single division with no back substitution.
    for (int i = 0; i < 9; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (int j = c; j < 10; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::array<double, 9> x{};
  for (int i = 0; i < 9; ++i) x[static_cast<std::size_t>(i)] = m[i][9] / m[i][i];
  return x;
}

// maxCut is a positive number of dB whose negative is the lower bound. rightScale must not be 1:
// the side would vanish, and the expected ratio divides by its share.
struct SolveCase {
  const char* name;
  double rightScale;  // R = rightScale·L, so every band's side share is the same known value
  bool boostOnly;
  double amount, maxCut, maxBoost;
  int profile;
  bool useTargets;
};

class WidthMatchSolve : public ::testing::TestWithParam<SolveCase> {};

// With R a scaled copy of L every band has side share ((1 - k)/2)² / (((1 + k)/2)² + ((1 - k)/2)²)
// through any band filter, so the wanted change per band follows by hand from the targets, and the
// filter gains from an exact solve of the coupling system.
TEST_P(WidthMatchSolve, CorrectionsFollowTheCoupledSolve) {
  const SolveCase c = GetParam();
  auto s = chainSettings();
  s.profile = c.profile;
  s.boostOnly = c.boostOnly;
  s.amount = c.amount;
  s.maxCutDb = c.maxCut;
  s.maxBoostDb = c.maxBoost;
  s.useTargets = c.useTargets;
  s.targetShare = kGivenTargets;
  // A disabled stage still measures and computes its target corrections, which is all this test
  // reads.
  s.enabled = false;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(2 * kRate), 0.25, 22), r(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) r[i] = static_cast<float>(c.rightScale * l[i]);
  runBlocks(*w, l, r);

  // For rightScale 0.8 mid is 0.9 and side 0.1, giving a share of 0.01/0.82 = 0.0122; for 0 both
  // are 0.5 and the share is 0.5.
  const double mid = (1 + c.rightScale) / 2, side = (1 - c.rightScale) / 2;
  const double share = side * side / (mid * mid + side * side);
  std::array<double, 9> d{};
  for (std::size_t b = 0; b < 9; ++b) {
    double q = kProfileShare[static_cast<std::size_t>(c.profile)][b];
    if (c.useTargets) {
      const double ratio = kGivenTargets[b] / (1 - kGivenTargets[b]) * kGivenAdjust[b];
      q = ratio / (ratio + 1);
    }
    // The factor on side energy that moves the measured share to q while mid stays fixed. With
    // share 0.5 and q = 0.065 it is 0.065/0.935 = 0.0695, or -11.6 dB.
    const double ratio = q / (1 - q) * (1 - share) / share;
    // A target share of 0, as in band 0 of profile 0, has no logarithm; -1000 stands in for it and
    // the clamp turns it into the full cut.
    d[b] = std::clamp(ratio > 0 ? 10 * std::log10(ratio) : -1000.0, -c.maxCut, c.maxBoost);
  }
  const auto x = solveExactly(c.profile == 2 ? kA2 : kA, d);
  for (std::size_t b = 0; b < 9; ++b) {
    // The solve can push a filter past the limits even though every wanted change lay within them,
    // because it compensates for its neighbours, so the limits apply a second time.
    double v = std::clamp(x[b], -c.maxCut, c.maxBoost);
    // The two bass bands may only be narrowed, whatever boostOnly says.
    if (b < 2)
      v = std::min(v, 0.0);
    else if (c.boostOnly)
      v = std::max(v, 0.0);
    // The amount scales the value after the limits, so narrowTightBounds can reach at most 0.5 · 3
    // = 1.5 dB of boost; scaling first would allow 3 dB.
    EXPECT_NEAR(w->targetCorrectionDb()[b], c.amount * v, 0.02) << "band " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WidthMatchSolve,
                         ::testing::Values(SolveCase{"wideAllCut", 0.0, false, 1.0, 24.0, 12.0, 0, false},
                                           SolveCase{"wideBoostOnly", 0.0, true, 1.0, 24.0, 12.0, 0, false},
                                           SolveCase{"narrowBoosted", 0.9, false, 1.0, 24.0, 12.0, 0, false},
                                           SolveCase{"narrowTightBounds", 0.9, true, 0.5, 6.0, 3.0, 0, false},
                                           SolveCase{"halfQuarterAmount", 0.5, false, 0.25, 18.0, 7.0, 0, false},
                                           SolveCase{"profile1", 0.8, false, 1.0, 24.0, 12.0, 1, false},
                                           SolveCase{"profile2", 0.8, false, 1.0, 24.0, 12.0, 2, false},
                                           SolveCase{"profile2Chain", 0.6, true, 1.0, 18.0, 7.0, 2, false},
                                           SolveCase{"givenTargets", 0.8, false, 1.0, 24.0, 12.0, 0, true},
                                           SolveCase{"givenTargetsProfile2", 0.95, false, 1.0, 24.0, 12.0, 2, true}),
                         [](const ::testing::TestParamInfo<SolveCase>& p) { return std::string(p.param.name); });

// A band far below the loudest would be corrected on leakage; it must be left alone.
TEST(WidthMatchStage, BandFiftyDecibelsDownIsNeverCorrected) {
  auto s = chainSettings();
  s.boostOnly = false;
  auto w = makeStage(s);
  const std::size_t frames = static_cast<std::size_t>(3 * kRate);
  // 50 dB down in amplitude is a factor of 0.00316, so the high tone peaks at about 0.0016 and
  // carries a hundred-thousandth of the loud tone's energy.
  const double quiet = 0.5 * std::pow(10.0, -50.0 / 20.0);
  const auto loud = test::sine(177.0, kRate, frames, 0.5);
  const auto high = test::sine(11314.0, kRate, frames, quiet);
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = loud[i] + high[i];
    r[i] = 0.8f * loud[i];  // loud band with some side, quiet band all side
  }
  runBlocks(*w, l, r);
  // Proves the stage was correcting in this very run, so the zeros in bands 7 and 8 are not those
  // of an idle stage.
  EXPECT_NE(w->targetCorrectionDb()[2], 0.0);
  EXPECT_EQ(w->targetCorrectionDb()[7], 0.0);
  EXPECT_EQ(w->targetCorrectionDb()[8], 0.0);
}

// A side boost that would turn a correlation-0.5 mix anti-phase: the guard holds the output at the
// floor of 0.3 while the unguarded stage runs far below it.
TEST(WidthMatchStage, GuardPullsBackAMonoIncompatibleResult) {
  const std::size_t frames = static_cast<std::size_t>(12 * kRate);
  const auto m = test::whiteNoise(frames, 0.3, 31);
  // Dividing by √3 gives the side a third of the mid's power, and for independent mid and side the
  // correlation is (1 - 1/3)/(1 + 1/3) = 0.5.
  const auto sideNoise = test::whiteNoise(frames, 0.3 / std::sqrt(3.0), 32);
  auto run = [&](double minCorrelation, double& lowestSeen) {
    auto s = chainSettings();
    s.profile = 0;
    s.useTargets = true;
    // For independent mid and side the correlation is 1 - 2 · share, so a share of 0.9 aims at
    // -0.8, well under the floor of 0.3.
    s.targetShare.fill(0.9);
    s.maxBoostDb = 12.0;
    s.minCorrelation = minCorrelation;
    auto w = makeStage(s);
    std::vector<float> l(frames), r(frames);
    for (std::size_t i = 0; i < frames; ++i) {
      l[i] = m[i] + sideNoise[i];
      r[i] = m[i] - sideNoise[i];
    }
    lowestSeen = 1.0;
    for (std::size_t i = 0; i < frames; i += 480) {
      w->processLinked({l.data() + i, 480}, {r.data() + i, 480});
      // The first second is left out, so the lowest value does not include the start-up of the
      // running averages behind the readout.
      if (i > static_cast<std::size_t>(kRate)) lowestSeen = std::min(lowestSeen, w->outputCorrelation());
    }
    EXPECT_NEAR(w->inputCorrelation(), 0.5, 0.1);
    // Measured on the last second of the audio itself, so a faulty correlation readout in the
    // stage cannot make this pass.
    return correlationOf(l, r, frames - static_cast<std::size_t>(kRate));
  };
  double lowestGuarded = 0, lowestFree = 0;
  const double guarded = run(0.3, lowestGuarded);
  // A floor of -1 switches the guard off in effect, since no correlation can fall below it.
  const double free = run(-1.0, lowestFree);
  EXPECT_LT(free, 0.0);
  EXPECT_GT(guarded, 0.25);
  // The guard reacts within about 0.1 s, much faster than the correction glides, so the output never
  // sinks far under the floor on the way.
  EXPECT_GT(lowestGuarded, 0.22);
}

// The same boost with the guard switched off until the output sits far below the floor, then
// switched on: within 0.1 s the output, measured here over 20 ms, is mono-compatible again.
TEST(WidthMatchStage, GuardRestoresTheFloorWithinATenthOfASecond) {
  const std::size_t settle = static_cast<std::size_t>(10 * kRate), after = static_cast<std::size_t>(0.2 * kRate);
  const auto m = test::whiteNoise(settle + after, 0.3, 33);
  const auto sideNoise = test::whiteNoise(settle + after, 0.3 / std::sqrt(3.0), 34);
  std::vector<float> l(settle + after), r(settle + after);
  for (std::size_t i = 0; i < l.size(); ++i) {
    l[i] = m[i] + sideNoise[i];
    r[i] = m[i] - sideNoise[i];
  }
  auto s = chainSettings();
  s.profile = 0;
  s.useTargets = true;
  s.targetShare.fill(0.9);
  s.maxBoostDb = 12.0;
  s.minCorrelation = -1.0;
  auto w = makeStage(s);
  // Head and tail are cut from one continuous signal and run through the same stage, so the new
  // floor is the only thing that changes at the join.
  std::vector<float> headL(l.begin(), l.begin() + static_cast<std::ptrdiff_t>(settle));
  std::vector<float> headR(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(settle));
  runBlocks(*w, headL, headR);
  // Without a clearly anti-phase output first, the recovery checked below would prove nothing.
  ASSERT_LT(correlationOf(headL, headR, settle - 4800), -0.3);  // mono-incompatible by now

  s.minCorrelation = 0.3;
  w->setSettings(s);
  std::vector<float> tailL(l.begin() + static_cast<std::ptrdiff_t>(settle), l.end());
  std::vector<float> tailR(r.begin() + static_cast<std::ptrdiff_t>(settle), r.end());
  runBlocks(*w, tailL, tailR, 64);
  auto correlationFrom = [&](std::size_t start) {
    std::vector<float> a(tailL.begin() + static_cast<std::ptrdiff_t>(start),
                         tailL.begin() + static_cast<std::ptrdiff_t>(start + 960));
    std::vector<float> b(tailR.begin() + static_cast<std::ptrdiff_t>(start),
                         tailR.begin() + static_cast<std::ptrdiff_t>(start + 960));
    return correlationOf(a, b, 0);
  };
  EXPECT_LT(correlationFrom(0), 0.0);     // the first 20 ms after the switch are still anti-phase
  EXPECT_GT(correlationFrom(4800), 0.3);  // 0.1 s later the floor holds
  // Shows that the guard did the work. A side raised by the full 12 dB has about 5.3 times the
  // mid's power, and a correlation of 0.3 needs 0.7/1.3 = 0.54, so the gain must drop to roughly
  // √(0.54/5.3) = 0.32.
  EXPECT_LT(w->guardGain(), 0.5);
}

// With boostOnly a band wider than its target is left as it is, while the two bass bands are still
// narrowed.
TEST(WidthMatchStage, BoostOnlyNeverNarrowsTheUpperBands) {
  auto s = chainSettings();
  s.profile = 0;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(12 * kRate), 0.25, 41);
  // A share of 0.5 lies above every target of profile 0, the largest being 0.065, so each band
  // asks for a cut and only the boostOnly rule can hold the upper ones at 0.
  std::vector<float> r = test::whiteNoise(l.size(), 0.25, 42);  // uncorrelated: share 0.5 everywhere
  runBlocks(*w, l, r);
  EXPECT_LT(w->targetCorrectionDb()[0], 0.0);
  EXPECT_LT(w->targetCorrectionDb()[1], 0.0);
  for (std::size_t b = 2; b < 9; ++b) EXPECT_EQ(w->targetCorrectionDb()[b], 0.0) << b;
  const auto measured = test::measureBandSide(l, r, kRate, l.size() - static_cast<std::size_t>(2 * kRate));
  // Starts at band 4 because the bass cuts spill upwards: by kA each dB of filter 1 moves band 2
  // by 0.173 dB and band 3 by 0.033 dB, but band 4 by only 0.007 dB.
  for (std::size_t b = 4; b < 9; ++b) EXPECT_NEAR(measured.share(b), 0.5, 0.03) << b;
  EXPECT_LT(measured.share(0), 0.4);
}

TEST(WidthMatchStage, DisabledKeepsAudioButMeasures) {
  auto s = chainSettings();
  s.enabled = false;
  s.profile = 0;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(48000, 0.25, 5), r(l.size(), 0.0f);
  const auto original = l;
  runBlocks(*w, l, r);
  EXPECT_EQ(l, original);
  EXPECT_LT(w->targetCorrectionDb()[0], 0.0);
}

TEST(WidthMatchStage, SettingsAreClampedAndNonFiniteBecomesTheLowerBound) {
  WidthMatchStage::Settings s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.amount = nan;
  s.maxCutDb = 40.0;
  s.maxBoostDb = nan;
  s.minCorrelation = nan;
  s.profile = 7;
  s.targetShare[3] = nan;
  s.targetShare[4] = 3.0;
  auto w = makeStage(s);
  EXPECT_EQ(w->settings().amount, 0.0);
  EXPECT_EQ(w->settings().maxCutDb, 24.0);
  EXPECT_EQ(w->settings().maxBoostDb, 0.0);
  EXPECT_EQ(w->settings().minCorrelation, -1.0);
  // An unknown profile falls back to 0, not to the nearest valid number, 2.
  EXPECT_EQ(w->settings().profile, 0);
  EXPECT_EQ(w->settings().targetShare[3], 0.0);
  // The cap below 1 keeps share/(1 - share) finite: at 0.95 it is 19, at 1 it would divide by
  // zero.
  EXPECT_EQ(w->settings().targetShare[4], 0.95);
}

TEST(WidthMatchStage, OnlyTheShorterSpanIsProcessedAndNonFiniteBecomesZero) {
  auto s = chainSettings();
  auto w = makeStage(s);
  // The stage should stop after 200 samples, so the NaN at 3 is cleaned while the one at 230 must
  // survive untouched.
  std::vector<float> left(256, 0.25f), right(200, 0.1f);
  left[3] = std::numeric_limits<float>::quiet_NaN();
  left[230] = std::numeric_limits<float>::quiet_NaN();
  w->processLinked(left, right);
  EXPECT_EQ(left[3], 0.0f);  // the NaN counts as 0: mid 0.05, side -0.05
  EXPECT_EQ(right[3], 0.1f);
  EXPECT_TRUE(std::isnan(left[230]));
}

// Chunks inside the stage follow the measuring windows, not the caller's blocks: any block size gives
// the same samples.
TEST(WidthMatchStage, OutputDoesNotDependOnBlockSize) {
  auto s = chainSettings();
  s.boostOnly = false;
  const std::vector<float> inL = test::whiteNoise(static_cast<std::size_t>(2.2 * kRate), 0.25, 53);
  const std::vector<float> inR = test::whiteNoise(inL.size(), 0.25, 54);
  std::vector<float> refL = inL, refR = inR;
  // The temporary stage lives until the end of this statement, long enough for the whole run, and
  // every block size starts from equally fresh state.
  runBlocks(*makeStage(s), refL, refR, 4096);
  // Sizes 1 and 37 cut the signal at awkward places; 37 also leaves a last block of 2 samples out
  // of 105600.
  for (std::size_t block : {1u, 37u, 128u, 1000u}) {
    std::vector<float> l = inL, r = inR;
    runBlocks(*makeStage(s), l, r, block);
    EXPECT_EQ(l, refL) << block;
    EXPECT_EQ(r, refR) << block;
  }
}

TEST(WidthMatchStage, ProcessDoesNotAllocate) {
  auto s = chainSettings();
  s.boostOnly = false;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(96000, 0.25, 51), r = test::whiteNoise(96000, 0.25, 52);
  // Set after the stage and signals exist, so their own allocations do not count; both processing
  // and a settings change must then stay off the heap.
  test::AllocationTrap trap;
  runBlocks(*w, l, r);
  w->setSettings(s);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
