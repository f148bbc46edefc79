#include "dsp/master/LoudnessTargetStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/dsp/master/Ebur128Reference.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/AudioFileIo.h"

namespace corvane::dsp {
namespace {

analysis::MasteringProfileResult measured(double lufs, double truePeak, double ratio) {
  analysis::MasteringProfileResult r;
  r.valid = true;
  r.integratedLufs = lufs;
  r.truePeakDbtp = truePeak;
  r.peakToLoudnessRatioDb = ratio;
  return r;
}

struct PlanCase {
  std::string what;
  analysis::MasteringProfileResult profile;
  LoudnessTargetSettings settings;
  double applied, resulting, remaining, overshoot, limiter;
  bool onTarget, byCeiling, byPlr, byRange, plrTooLow;
};

LoudnessTargetSettings enabled(double target, double maxCut = 12.0) {
  LoudnessTargetSettings s;
  s.enabled = true;
  s.targetLufs = target;
  s.maxCutDb = maxCut;
  return s;
}

TEST(LoudnessTargetStage, PlanCases) {
  // Worked by hand from the rules: boost g = min(maxBoost, wanted, ceiling + maxLimit - truePeak,
  // ceiling - minPlr - loudness); a cut g = max(-maxCut, wanted).
  const PlanCase cases[] = {
      // wanted 3.6; ceiling room -1 + 3 + 1 = 3; ratio room -1 - 9 + 14 = 4.
      {"ceiling binds", measured(-14.0, -1.0, 13.0), enabled(-10.4), 3.0, -11.0, 0.6, 0.0, 3.0, false, true, false,
       false, false},
      // wanted -3.4: a cut within range.
      {"cut on target", measured(-7.0, 0.5, 7.5), enabled(-10.4), -3.4, -10.4, 0.0, 0.0, 0.0, true, false, false, false,
       false},
      // wanted 32; ceiling room -1 + 3 + 20 = 22; ratio room -1 - 9 + 40 = 30: the 6 dB boost limit binds.
      {"boost range binds", measured(-40.0, -20.0, 20.0), enabled(-8.0, 24.0), 6.0, -34.0, 26.0, 0.0, 0.0, false, false,
       false, true, false},
      // ratio 8.5 < 9 - 0.01: no boost at all.
      {"ratio too low", measured(-14.0, -5.5, 8.5), enabled(-10.4), 0.0, -14.0, 3.6, 0.0, 0.0, false, false, true,
       false, true},
      // wanted -14, cut limit 12: the result stays 2 dB over the target, and is not short of it.
      {"cut range binds", measured(3.6, 5.0, 1.4), enabled(-10.4), -12.0, -8.4, 0.0, 2.0, 0.0, false, false, false,
       true, false},
      // wanted 2; ceiling room -1 + 3 + 6 = 8; ratio room -1 - 9 + 12 = 2: exactly reached, nothing limits.
      {"exact reach", measured(-12.0, -6.0, 6.0 + 9.0), enabled(-10.0), 2.0, -10.0, 0.0, 0.0, 0.0, true, false, false,
       false, false},
      // ratio room -1 - 9 + 11 = 1 < wanted 0.6? no: wanted 0.6 smaller, nothing binds.
      {"small boost", measured(-11.0, -3.0, 10.0), enabled(-10.4), 0.6, -10.4, 0.0, 0.0, 0.0, true, false, false, false,
       false},
      // ratio room -1 - 9 + 10.5 = 0.5 binds below wanted 1.0 (target -9.5).
      {"ratio room binds", measured(-10.5, -1.5, 9.0), enabled(-9.5), 0.5, -10.0, 0.5, 0.0, 0.0, false, false, true,
       false, false},
  };
  for (const auto& c : cases) {
    const auto p = LoudnessTargetStage::plan(c.profile, c.settings);
    EXPECT_TRUE(p.valid) << c.what;
    EXPECT_NEAR(p.appliedGainDb, c.applied, 1e-9) << c.what;
    EXPECT_NEAR(p.resultingLufs, c.resulting, 1e-9) << c.what;
    EXPECT_NEAR(p.resultingTruePeakDbtp, c.profile.truePeakDbtp + c.applied, 1e-9) << c.what;
    EXPECT_NEAR(p.remainingDb, c.remaining, 1e-9) << c.what;
    EXPECT_NEAR(p.overshootDb, c.overshoot, 1e-9) << c.what;
    EXPECT_NEAR(p.limiterDb, c.limiter, 1e-9) << c.what;
    EXPECT_NEAR(p.wantedGainDb, c.settings.targetLufs - c.profile.integratedLufs, 1e-12) << c.what;
    EXPECT_EQ(p.onTarget, c.onTarget) << c.what;
    EXPECT_EQ(p.limitedByCeiling, c.byCeiling) << c.what;
    EXPECT_EQ(p.limitedByPlr, c.byPlr) << c.what;
    EXPECT_EQ(p.limitedByGainRange, c.byRange) << c.what;
    EXPECT_EQ(p.plrTooLow, c.plrTooLow) << c.what;
  }
}

TEST(LoudnessTargetStage, DisabledPlanReportsTheMeasurementUnchanged) {
  auto s = enabled(-10.4);
  s.enabled = false;
  const auto p = LoudnessTargetStage::plan(measured(-14.0, -1.0, 13.0), s);
  EXPECT_TRUE(p.valid);
  EXPECT_FALSE(p.enabled);
  EXPECT_EQ(p.appliedGainDb, 0.0);
  EXPECT_EQ(p.resultingLufs, -14.0);
  EXPECT_NEAR(p.remainingDb, 3.6, 1e-12);
}

TEST(LoudnessTargetStage, MeasurementsBelowTheGateOrNotFiniteAreRefused) {
  LoudnessTargetStage stage;
  stage.prepare(48000.0);
  stage.setSettings(enabled(-10.4));
  ASSERT_TRUE(stage.setMeasuredProfile(measured(-20.0, -8.0, 12.0)));
  EXPECT_TRUE(stage.currentPlan().valid);
  auto invalid = measured(-20.0, -8.0, 12.0);
  invalid.valid = false;
  const analysis::MasteringProfileResult refused[] = {measured(-75.0, -60.0, 15.0), measured(-70.0, -60.0, 10.0),
                                                      measured(NAN, -8.0, 12.0),    measured(-20.0, INFINITY, 12.0),
                                                      measured(-20.0, -8.0, NAN),   invalid};
  for (const auto& r : refused) {
    ASSERT_TRUE(stage.setMeasuredProfile(measured(-20.0, -8.0, 12.0)));
    EXPECT_FALSE(stage.setMeasuredProfile(r)) << r.integratedLufs;
    EXPECT_FALSE(stage.hasMeasurement());
    EXPECT_FALSE(stage.currentPlan().valid);
    EXPECT_EQ(stage.currentPlan().targetLufs, -10.4);
    EXPECT_TRUE(stage.currentPlan().enabled);
  }
  // Silence measured through the stage's own profiler is refused too.
  std::vector<float> silence(48000, 0.0f);
  ASSERT_TRUE(stage.beginAnalysis());
  stage.analyseLinked(silence, silence);
  EXPECT_FALSE(stage.finishAnalysis());
  EXPECT_FALSE(stage.finishAnalysis());  // nothing running any more
}

/** Gaussian noise with one click a second: the clicks give it a programme-like peak-to-loudness
    ratio without moving its loudness much. */
std::vector<std::vector<float>> noiseWithClicks(double seconds, double sigma, double click, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> dist(0.0f, static_cast<float>(sigma));
  const auto frames = static_cast<std::size_t>(seconds * 48000.0);
  std::vector<std::vector<float>> out(2, std::vector<float>(frames));
  for (auto& ch : out)
    for (auto& v : ch) v = dist(rng);
  for (std::size_t n = 24000; n < frames; n += 48000) out[0][n] = static_cast<float>(click);
  return out;
}

struct RenderCase {
  double sigma, click, target;
};

void PrintTo(const RenderCase& c, std::ostream* os) {
  *os << "sigma " << c.sigma << ", click " << c.click << ", target " << c.target;
}

class LoudnessTargetRender : public ::testing::TestWithParam<RenderCase> {};

// The export's sequence: clear, disabled settings, measure the whole file, enable, reset, render.
TEST_P(LoudnessTargetRender, OutputLoudnessIsThePlannedLoudness) {
  const auto [sigma, click, target] = GetParam();
  // Through a float WAV file, as the export measures what it reads.
  test::TestAudio written;
  written.channels = noiseWithClicks(12.0, sigma, click, 77);
  const std::string path =
      ::testing::TempDir() + "loudness_target_render_" + std::to_string(static_cast<int>(sigma * 1000.0)) + ".wav";
  ASSERT_TRUE(test::writeWav(path, written, 32));
  test::TestAudio file;
  ASSERT_TRUE(test::readAudioFile(path, file));
  ASSERT_EQ(file.sampleRate, 48000.0);
  std::remove(path.c_str());
  auto& audio = file.channels;
  LoudnessTargetStage stage;
  stage.prepare(48000.0);
  stage.clearMeasurement();
  auto s = enabled(target);
  s.enabled = false;
  stage.setSettings(s);
  ASSERT_TRUE(stage.beginAnalysis());
  for (std::size_t start = 0; start < audio[0].size(); start += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, audio[0].size() - start);
    stage.analyseLinked(std::span<const float>(audio[0].data() + start, n),
                        std::span<const float>(audio[1].data() + start, n));
  }
  ASSERT_TRUE(stage.finishAnalysis());
  stage.setSettings(enabled(target));
  stage.reset();
  const auto plan = stage.currentPlan();
  ASSERT_TRUE(plan.valid);
  {
    test::AllocationTrap trap;
    for (std::size_t start = 0; start < audio[0].size(); start += 1000) {
      const std::size_t n = std::min<std::size_t>(1000, audio[0].size() - start);
      stage.processLinked(std::span<float>(audio[0].data() + start, n), std::span<float>(audio[1].data() + start, n));
    }
    EXPECT_EQ(trap.count(), 0u);
  }
  const auto reference = test::measureEbur128(audio, 48000.0);
  EXPECT_NEAR(reference.integratedLufs, plan.resultingLufs, 0.1)
      << "applied " << plan.appliedGainDb << " measured " << plan.measuredLufs;
  EXPECT_NE(plan.appliedGainDb, 0.0);
  RecordProperty("applied_gain_db", std::to_string(plan.appliedGainDb));
  RecordProperty("remaining_db", std::to_string(plan.remainingDb));
}

INSTANTIATE_TEST_SUITE_P(Levels, LoudnessTargetRender,
                         ::testing::Values(RenderCase{0.3, 0.0, -10.4},    // loud: a cut
                                           RenderCase{0.05, 0.5, -14.0},   // quiet: a free boost
                                           RenderCase{0.08, 0.9, -8.0}));  // far below a loud target: a bounded boost

TEST(LoudnessTargetStage, GainGlidesToANewTargetWithoutMeasuringAgain) {
  LoudnessTargetStage stage;
  auto s = enabled(-12.0);
  s.smoothS = 0.01;
  stage.setSettings(s);
  stage.prepare(48000.0);
  ASSERT_TRUE(stage.setMeasuredProfile(measured(-14.0, -10.0, 14.0)));
  stage.reset();
  EXPECT_NEAR(stage.currentGain(), std::pow(10.0, 2.0 / 20.0), 1e-12);
  s.targetLufs = -16.0;  // a cut of 2 dB now
  stage.setSettings(s);
  EXPECT_NEAR(stage.currentGain(), std::pow(10.0, 2.0 / 20.0), 1e-12);  // not jumped
  std::vector<float> x(480, 1.0f);
  stage.process(x);
  // One 10 ms time constant: 1 - e^-1 of the way.
  const double from = std::pow(10.0, 0.1), to = std::pow(10.0, -0.1);
  EXPECT_NEAR(x.back(), to + (from - to) * std::exp(-1.0), 1e-4);
  std::vector<float> y(48000, 1.0f);
  stage.process(y);
  EXPECT_FLOAT_EQ(y.back(), static_cast<float>(to));
  // Cleared: the gain glides back to 1 and then the stage leaves blocks untouched.
  stage.clearMeasurement();
  stage.process(y);
  std::vector<float> z(100, 0.25f);
  stage.process(z);
  EXPECT_EQ(z.back(), 0.25f);
}

}  // namespace
}  // namespace corvane::dsp
