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

constexpr double kRate = 48000.0;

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

std::unique_ptr<WidthMatchStage> makeStage(const WidthMatchStage::Settings& s) {
  auto w = std::make_unique<WidthMatchStage>();
  w->prepare(kRate);
  w->setSettings(s);
  return w;
}

void runBlocks(WidthMatchStage& w, std::vector<float>& l, std::vector<float>& r, std::size_t block = 512) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    w.processLinked({l.data() + i, n}, {r.data() + i, n});
  }
}

double correlationOf(const std::vector<float>& l, const std::vector<float>& r, std::size_t from) {
  double xy = 0, xx = 0, yy = 0;
  for (std::size_t i = from; i < l.size(); ++i) {
    xy += double(l[i]) * r[i];
    xx += double(l[i]) * l[i];
    yy += double(r[i]) * r[i];
  }
  return xy / std::sqrt(xx * yy);
}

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

// The general coupling matrix, typed again from the table so a slip in the stage's copy shows.
constexpr double kA[9][9] = {{1, 0.11, 0.023, 0.003, 0, 0, 0, 0, 0},
                             {0.243, 1, 0.19, 0.033, 0.007, 0.003, 0, 0, 0},
                             {0.057, 0.173, 1, 0.173, 0.033, 0.007, 0.003, 0, 0},
                             {0.013, 0.033, 0.19, 1, 0.183, 0.033, 0.007, 0.003, 0},
                             {0.003, 0.007, 0.037, 0.183, 1, 0.183, 0.033, 0.007, 0},
                             {0, 0.003, 0.01, 0.033, 0.183, 1, 0.18, 0.033, 0.007},
                             {0, 0, 0.003, 0.007, 0.033, 0.18, 1, 0.167, 0.023},
                             {0, 0, 0, 0.003, 0.007, 0.033, 0.167, 1, 0.12},
                             {0, 0, 0, 0, 0, 0.007, 0.023, 0.12, 1}};

/** Exact solution of A·x = d by Gaussian elimination with partial pivoting. */
std::array<double, 9> solveExactly(std::array<double, 9> d) {
  double m[9][10];
  for (int i = 0; i < 9; ++i) {
    for (int j = 0; j < 9; ++j) m[i][j] = kA[i][j];
    m[i][9] = d[i];
  }
  for (int c = 0; c < 9; ++c) {
    int p = c;
    for (int i = c + 1; i < 9; ++i)
      if (std::abs(m[i][c]) > std::abs(m[p][c])) p = i;
    for (int j = 0; j < 10; ++j) std::swap(m[c][j], m[p][j]);
    for (int i = 0; i < 9; ++i) {
      if (i == c) continue;
      const double f = m[i][c] / m[c][c];
      for (int j = c; j < 10; ++j) m[i][j] -= f * m[c][j];
    }
  }
  std::array<double, 9> x{};
  for (int i = 0; i < 9; ++i) x[i] = m[i][9] / m[i][i];
  return x;
}

struct SolveCase {
  double rightScale;  // R = rightScale·L, so every band's side share is the same known value
  bool boostOnly;
  double amount, maxCut, maxBoost;
};

class WidthMatchSolve : public ::testing::TestWithParam<SolveCase> {};

// With R a scaled copy of L every band has side share ((1 - k)/2)² / (((1 + k)/2)² + ((1 - k)/2)²),
// so the wanted change per band follows by hand from the profile-0 targets and the filter gains from
// an exact solve of the coupling system.
TEST_P(WidthMatchSolve, CorrectionsFollowTheCoupledSolve) {
  const SolveCase c = GetParam();
  auto s = chainSettings();
  s.profile = 0;
  s.boostOnly = c.boostOnly;
  s.amount = c.amount;
  s.maxCutDb = c.maxCut;
  s.maxBoostDb = c.maxBoost;
  s.enabled = false;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(2 * kRate), 0.25, 22), r(l.size());
  for (std::size_t i = 0; i < l.size(); ++i) r[i] = static_cast<float>(c.rightScale * l[i]);
  runBlocks(*w, l, r);

  const double mid = (1 + c.rightScale) / 2, side = (1 - c.rightScale) / 2;
  const double share = side * side / (mid * mid + side * side);
  const double q[9] = {0.0, 0.002, 0.014, 0.039, 0.065, 0.058, 0.027, 0.028, 0.024};
  std::array<double, 9> d{};
  for (int b = 0; b < 9; ++b) {
    const double ratio = q[b] / (1 - q[b]) * (1 - share) / share;
    d[b] = std::clamp(ratio > 0 ? 10 * std::log10(ratio) : -1000.0, -c.maxCut, c.maxBoost);
  }
  const auto x = solveExactly(d);
  for (int b = 0; b < 9; ++b) {
    double v = std::clamp(x[b], -c.maxCut, c.maxBoost);
    if (b < 2)
      v = std::min(v, 0.0);
    else if (c.boostOnly)
      v = std::max(v, 0.0);
    EXPECT_NEAR(w->targetCorrectionDb()[b], c.amount * v, 0.02) << "band " << b;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, WidthMatchSolve,
                         ::testing::Values(SolveCase{0.0, false, 1.0, 24.0, 12.0},  // wide: every band cut
                                           SolveCase{0.0, true, 1.0, 24.0, 12.0},   // wide, boost only
                                           SolveCase{0.9, false, 1.0, 24.0, 12.0},  // narrow: mostly boosted
                                           SolveCase{0.9, true, 0.5, 6.0, 3.0},     // narrow, tight bounds
                                           SolveCase{0.5, false, 0.25, 18.0, 7.0}),
                         [](const ::testing::TestParamInfo<SolveCase>& p) { return "case" + std::to_string(p.index); });

// A band far below the loudest would be corrected on leakage; it must be left alone.
TEST(WidthMatchStage, BandFiftyDecibelsDownIsNeverCorrected) {
  auto s = chainSettings();
  s.boostOnly = false;
  auto w = makeStage(s);
  const std::size_t frames = static_cast<std::size_t>(3 * kRate);
  const double quiet = 0.5 * std::pow(10.0, -50.0 / 20.0);
  const auto loud = test::sine(177.0, kRate, frames, 0.5);
  const auto high = test::sine(11314.0, kRate, frames, quiet);
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    l[i] = loud[i] + high[i];
    r[i] = 0.8f * loud[i];  // loud band with some side, quiet band all side
  }
  runBlocks(*w, l, r);
  EXPECT_NE(w->targetCorrectionDb()[2], 0.0);
  EXPECT_EQ(w->targetCorrectionDb()[7], 0.0);
  EXPECT_EQ(w->targetCorrectionDb()[8], 0.0);
}

// A side boost that would turn a correlation-0.5 mix anti-phase: the guard holds the output at the
// floor of 0.3 while the unguarded stage runs far below it.
TEST(WidthMatchStage, GuardPullsBackAMonoIncompatibleResult) {
  const std::size_t frames = static_cast<std::size_t>(12 * kRate);
  const auto m = test::whiteNoise(frames, 0.3, 31);
  const auto sideNoise = test::whiteNoise(frames, 0.3 / std::sqrt(3.0), 32);
  auto run = [&](double minCorrelation, double& lowestSeen) {
    auto s = chainSettings();
    s.profile = 0;
    s.useTargets = true;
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
      if (i > static_cast<std::size_t>(kRate)) lowestSeen = std::min(lowestSeen, w->outputCorrelation());
    }
    EXPECT_NEAR(w->inputCorrelation(), 0.5, 0.1);
    return correlationOf(l, r, frames - static_cast<std::size_t>(kRate));
  };
  double lowestGuarded = 0, lowestFree = 0;
  const double guarded = run(0.3, lowestGuarded);
  const double free = run(-1.0, lowestFree);
  EXPECT_LT(free, 0.0);
  EXPECT_GT(guarded, 0.25);
  // The guard reacts within about 0.1 s, much faster than the correction glides, so the output never
  // sinks far under the floor on the way.
  EXPECT_GT(lowestGuarded, 0.22);
}

// With boostOnly a band wider than its target is left as it is, while the two bass bands are still
// narrowed.
TEST(WidthMatchStage, BoostOnlyNeverNarrowsTheUpperBands) {
  auto s = chainSettings();
  s.profile = 0;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(12 * kRate), 0.25, 41);
  std::vector<float> r = test::whiteNoise(l.size(), 0.25, 42);  // uncorrelated: share 0.5 everywhere
  runBlocks(*w, l, r);
  EXPECT_LT(w->targetCorrectionDb()[0], 0.0);
  EXPECT_LT(w->targetCorrectionDb()[1], 0.0);
  for (std::size_t b = 2; b < 9; ++b) EXPECT_EQ(w->targetCorrectionDb()[b], 0.0) << b;
  const auto measured = test::measureBandSide(l, r, kRate, l.size() - static_cast<std::size_t>(2 * kRate));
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
  EXPECT_EQ(w->settings().profile, 0);
  EXPECT_EQ(w->settings().targetShare[3], 0.0);
  EXPECT_EQ(w->settings().targetShare[4], 0.95);
}

TEST(WidthMatchStage, OnlyTheShorterSpanIsProcessedAndNonFiniteBecomesZero) {
  auto s = chainSettings();
  auto w = makeStage(s);
  std::vector<float> left(256, 0.25f), right(200, 0.1f);
  left[3] = std::numeric_limits<float>::quiet_NaN();
  left[230] = std::numeric_limits<float>::quiet_NaN();
  w->processLinked(left, right);
  EXPECT_EQ(left[3], 0.0f);  // the NaN counts as 0: mid 0.05, side -0.05
  EXPECT_EQ(right[3], 0.1f);
  EXPECT_TRUE(std::isnan(left[230]));
}

TEST(WidthMatchStage, ProcessDoesNotAllocate) {
  auto s = chainSettings();
  s.boostOnly = false;
  auto w = makeStage(s);
  std::vector<float> l = test::whiteNoise(96000, 0.25, 51), r = test::whiteNoise(96000, 0.25, 52);
  test::AllocationTrap trap;
  runBlocks(*w, l, r);
  w->setSettings(s);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
