#include "dsp/master/LoudnessRangeStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <tuple>
#include <vector>

#include "tests/dsp/master/Ebur128Reference.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/StageBlocks.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

TEST(LoudnessRangeStage, KWeightingEqualsTheBs1770TableAt48k) {
  const auto k = LoudnessRangeStage::kWeighting(48000.0);
  // ITU-R BS.1770, tables 1 and 2.
  EXPECT_NEAR(k[0].b0, 1.53512485958697, 1e-9);
  EXPECT_NEAR(k[0].b1, -2.69169618940638, 1e-9);
  EXPECT_NEAR(k[0].b2, 1.19839281085285, 1e-9);
  EXPECT_NEAR(k[0].a1, -1.69065929318241, 1e-9);
  EXPECT_NEAR(k[0].a2, 0.73248077421585, 1e-9);
  EXPECT_EQ(k[1].b0, 1.0);
  EXPECT_EQ(k[1].b1, -2.0);
  EXPECT_EQ(k[1].b2, 1.0);
  EXPECT_NEAR(k[1].a1, -1.99004745483398, 1e-9);
  EXPECT_NEAR(k[1].a2, 0.99007225036621, 1e-9);
}

TEST(LoudnessRangeStage, SettingsAreClampedAndNonFiniteTakesTheLowerBound) {
  LoudnessRangeStage s;
  s.setSettings({true, NAN, NAN, NAN, NAN, NAN, NAN, NAN, NAN});
  const auto& a = s.settings();
  EXPECT_EQ(a.targetLra, 1.0);
  EXPECT_EQ(a.amount, 0.0);
  EXPECT_EQ(a.maxCutDb, 0.0);
  EXPECT_EQ(a.maxBoostDb, 0.0);
  EXPECT_EQ(a.maxRatio, 0.0);
  EXPECT_EQ(a.rideTimeS, 1.0);
  EXPECT_EQ(a.lowCrossoverHz, 30.0);
  EXPECT_EQ(a.lowShare, 0.0);
  s.setSettings({true, 99.0, 2.0, 99.0, -1.0, 5.0, 0.0, 1000.0, -3.0});
  EXPECT_EQ(a.targetLra, 20.0);
  EXPECT_EQ(a.amount, 1.0);
  EXPECT_EQ(a.maxCutDb, 12.0);
  EXPECT_EQ(a.maxBoostDb, 0.0);
  EXPECT_EQ(a.maxRatio, 0.9);
  EXPECT_EQ(a.rideTimeS, 1.0);
  EXPECT_EQ(a.lowCrossoverHz, 200.0);
  EXPECT_EQ(a.lowShare, 0.0);
}

// Stereo programme of segments, each `seconds` long at the given gain (dB) of a base signal.
std::vector<std::vector<float>> segments(const std::vector<double>& gainsDb, double seconds, double rate, bool noise) {
  const auto per = static_cast<std::size_t>(seconds * rate);
  std::vector<std::vector<float>> out(2);
  for (std::size_t i = 0; i < gainsDb.size(); ++i) {
    const double g = std::pow(10.0, gainsDb[i] / 20.0);
    auto l =
        noise ? test::whiteNoise(per, g, static_cast<std::uint32_t>(2 * i + 1)) : test::sine(1000.0, rate, per, g, 0.0);
    auto r = noise ? test::whiteNoise(per, g, static_cast<std::uint32_t>(2 * i + 2)) : l;
    out[0].insert(out[0].end(), l.begin(), l.end());
    out[1].insert(out[1].end(), r.begin(), r.end());
  }
  return out;
}

void runLinked(LoudnessRangeStage& s, std::vector<std::vector<float>>& audio, std::size_t block = 480) {
  test::runLinkedBlocks(s, audio[0], audio[1], block);
}

struct ReferenceCase {
  double rate;
  std::vector<double> gainsDb;  // level steps of whole multiples of 0.25 dB keep both on one bin grid
  double seconds;
  bool noise;
};

void PrintTo(const ReferenceCase& c, std::ostream* os) {
  *os << c.rate << " Hz, " << c.gainsDb.size() << " segments of " << c.seconds << " s, "
      << (c.noise ? "noise" : "sine");
}

class LoudnessRangeReference : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(LoudnessRangeReference, ReadoutsAgreeWithLibebur128) {
  const auto& c = GetParam();
  auto audio = segments(c.gainsDb, c.seconds, c.rate, c.noise);
  const auto reference = test::measureEbur128(audio, c.rate);
  LoudnessRangeStage s;
  s.prepare(c.rate);
  runLinked(s, audio);
  EXPECT_NEAR(s.integratedLufs(), reference.integratedLufs, 0.1);
  EXPECT_NEAR(s.loudnessRangeLu(), reference.loudnessRangeLu, 0.2);
}

INSTANTIATE_TEST_SUITE_P(TwoLevelFiles, LoudnessRangeReference,
                         ::testing::Values(ReferenceCase{48000.0, {-20.0, -30.0, -20.0, -30.0}, 8.0, true},
                                           ReferenceCase{44100.0, {-12.0, -18.0, -12.0, -18.0, -12.0}, 6.0, false},
                                           ReferenceCase{48000.0, {-16.0, -16.0, -16.0}, 5.0, true},
                                           ReferenceCase{96000.0, {-25.0, -9.0, -25.0, -9.0}, 5.0, false}));

TEST(LoudnessRangeStage, TheFirstFourSecondsPassUnchanged) {
  LoudnessRangeStage s;
  s.prepare(48000.0);
  s.setSettings({true, 1.0, 1.0, 12.0, 12.0, 0.9, 1.0, 120.0, 0.0});
  auto audio = segments({-10.0, -40.0, -10.0, -40.0}, 1.0, 48000.0, true);
  const auto in = audio;
  {
    test::AllocationTrap trap;
    runLinked(s, audio);
    EXPECT_EQ(trap.count(), 0u);
  }
  EXPECT_EQ(audio, in);
}

TEST(LoudnessRangeStage, RideRatioFollowsTheRangeOnAlternatingLevels) {
  // -10 and -30 LUFS alternating every 10 s: a stereo 1 kHz sine at amplitude A reads about 20·log10(A).
  const double rate = 48000.0;
  LoudnessRangeStage s;
  s.prepare(rate);
  LoudnessRangeStage::Settings set{true, 10.25, 1.0, 6.0, 6.0, 0.65, 4.0, 120.0, 0.5};
  s.setSettings(set);
  std::vector<double> gains;
  for (int i = 0; i < 8; ++i) gains.push_back(i % 2 == 0 ? -10.0 : -30.0);
  auto audio = segments(gains, 10.0, rate, false);
  const auto in = audio;
  const auto reference = test::measureEbur128(in, rate);
  runLinked(s, audio);
  EXPECT_NEAR(s.loudnessRangeLu(), reference.loudnessRangeLu, 0.2);
  EXPECT_NEAR(s.rideRatio(), std::min(0.65, 1.0 - 10.25 / s.loudnessRangeLu()), 1e-12);
  EXPECT_GT(s.rideRatio(), 0.4);

  // The applied ride never leaves the ±6 dB bounds and lifts the quiet passages toward the
  // integrated loudness (the loud ones are the integrated loudness: the relative gate drops the rest).
  const auto per = static_cast<std::size_t>(10.0 * rate);
  double quietMax = 0.0;
  for (std::size_t seg = 4; seg < 8; ++seg) {
    // Compare block RMS in the last 2 s of each segment.
    const std::size_t from = seg * per + per - static_cast<std::size_t>(2.0 * rate);
    double si = 0.0, so = 0.0;
    for (std::size_t n = from; n < (seg + 1) * per; ++n) {
      si += double(in[0][n]) * in[0][n];
      so += double(audio[0][n]) * audio[0][n];
    }
    const double rideDb = 10.0 * std::log10(so / si);
    EXPECT_LE(std::abs(rideDb), 6.0 + 1e-6) << seg;
    if (seg % 2 == 1) quietMax = std::max(quietMax, rideDb);
  }
  EXPECT_NEAR(s.integratedLufs(), reference.integratedLufs, 0.1);
  EXPECT_GT(quietMax, 0.5);
}

TEST(LoudnessRangeStage, ASteadyToneRidesNothing) {
  LoudnessRangeStage s;
  s.prepare(48000.0);
  s.setSettings({true, 5.0, 1.0, 6.0, 6.0, 0.9, 1.0, 120.0, 0.5});
  auto audio = segments({-14.0}, 20.0, 48000.0, false);
  const auto in = audio;
  runLinked(s, audio);
  EXPECT_LT(s.loudnessRangeLu(), 0.3);
  EXPECT_EQ(s.rideRatio(), 0.0);
  EXPECT_EQ(audio, in);
}

TEST(LoudnessRangeStage, NonFiniteAndHugeInputDoNotStopTheMeasurement) {
  LoudnessRangeStage s;
  s.prepare(48000.0);
  auto audio = segments({-20.0}, 8.0, 48000.0, true);
  audio[0][1000] = NAN;
  audio[1][2000] = 3e38f;
  audio[0][3000] = -INFINITY;
  // What the measurement is meant to see: silence for the non-finite samples, ±32 for the huge one.
  auto clean = segments({-20.0}, 8.0, 48000.0, true);
  clean[0][1000] = 0.0f;
  clean[1][2000] = 32.0f;
  clean[0][3000] = 0.0f;
  runLinked(s, audio);
  EXPECT_NEAR(s.integratedLufs(), test::measureEbur128(clean, 48000.0).integratedLufs, 0.2);
  for (const auto& ch : audio)
    for (float v : ch) ASSERT_TRUE(std::isfinite(v));
}

TEST(LoudnessRangeStage, WithNoLowShareTheBandBelowTheCrossoverKeepsUnityGain) {
  // Ride a wide programme until the ride is away from 0, then pass a 2 Hz and a 3 kHz tone from
  // the same state: the low one keeps unity, the high one takes the ride. (The split is x·g plus
  // the low-passed x times the gain difference, so the low band is exact only well under the
  // crossover, where the low-pass has no phase shift left.)
  const double rate = 48000.0;
  LoudnessRangeStage s;
  s.prepare(rate);
  s.setSettings({true, 1.0, 1.0, 12.0, 12.0, 0.9, 20.0, 120.0, 0.0});
  std::vector<double> gains;
  for (int i = 0; i < 8; ++i) gains.push_back(i % 2 == 0 ? -10.0 : -30.0);
  auto audio = segments(gains, 5.0, rate, true);
  runLinked(s, audio);
  const double ride = s.currentRideDb();
  ASSERT_GT(std::abs(ride), 1.0);
  for (const auto& [hz, expectedDb] : {std::pair{2.0, 0.0}, std::pair{3000.0, ride}}) {
    LoudnessRangeStage copy = s;  // the same state for both tones
    auto tone = test::sine(hz, rate, 24000, 0.1);
    std::vector<std::vector<float>> t{tone, tone};
    runLinked(copy, t);
    // Over half a second a 20 s ride moves by a few hundredths of a dB at most.
    EXPECT_NEAR(20.0 * std::log10(test::rms(t[0]) / test::rms(tone)), expectedDb, 0.1) << hz;
  }
}

TEST(LoudnessRangeStage, PassagesFarBelowTheProgrammeFreezeTheTarget) {
  // After a loud programme a passage 50 LU below it: once the slow estimate has fallen through
  // the gate (integrated - 20 LU) the target holds still instead of chasing the passage.
  const double rate = 48000.0;
  LoudnessRangeStage s;
  s.prepare(rate);
  s.setSettings({true, 1.0, 1.0, 12.0, 12.0, 0.9, 1.0, 120.0, 0.5});
  auto audio = segments({-10.0, -20.0, -10.0, -20.0, -10.0}, 4.0, rate, true);
  runLinked(s, audio);
  auto quiet = segments({-60.0}, 20.0, rate, true);
  std::vector<std::vector<float>> first{std::vector<float>(quiet[0].begin(), quiet[0].begin() + 480000),
                                        std::vector<float>(quiet[1].begin(), quiet[1].begin() + 480000)};
  runLinked(s, first);
  const double frozen = s.targetRideDb();
  std::vector<std::vector<float>> rest{std::vector<float>(quiet[0].begin() + 480000, quiet[0].end()),
                                       std::vector<float>(quiet[1].begin() + 480000, quiet[1].end())};
  runLinked(s, rest);
  EXPECT_EQ(s.targetRideDb(), frozen);
  EXPECT_LE(s.currentRideDb(), 12.0);
}

}  // namespace
}  // namespace corvane::dsp
