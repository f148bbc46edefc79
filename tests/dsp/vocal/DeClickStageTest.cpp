#include "dsp/vocal/DeClickStage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr std::size_t kDelay = 8;

DeClickStage enabledStage(double sensitivity = 8.0, std::uint64_t maxRun = 4) {
  DeClickStage stage;
  stage.prepare(48000.0);
  stage.setSettings({true, sensitivity, maxRun});
  return stage;
}

// The cubic through the two samples on either side of k, evaluated at k.
float cubicEstimate(const std::vector<float>& x, std::size_t k) {
  return static_cast<float>(-double(x[k - 2]) / 6.0 + 2.0 * double(x[k - 1]) / 3.0 + 2.0 * double(x[k + 1]) / 3.0 -
                            double(x[k + 2]) / 6.0);
}

// The envelope starts at 0 and needs a few milliseconds of signal before it judges anything, so
// the comparison starts once it has settled (the first 2000 samples, about 40 attack times).
constexpr std::size_t kSettled = 2000;

TEST(DeClickStage, ReplacesOneSpikeOnLowNoiseAndDelaysEverythingElseByEight) {
  auto input = test::whiteNoise(9600, 1e-3, 7);
  const std::size_t spike = 4000;
  input[spike] = 0.3f;
  auto stage = enabledStage();
  auto x = input;
  stage.process(std::span<float>(x).first(kSettled));
  const auto repairedWhileSettling = stage.repairedSamples();
  stage.process(std::span<float>(x).subspan(kSettled));
  for (std::size_t n = 0; n < kDelay; ++n) ASSERT_EQ(x[n], 0.0f) << n;
  for (std::size_t n = kSettled; n < x.size(); ++n) {
    if (n == spike + kDelay) {
      EXPECT_EQ(x[n], cubicEstimate(input, spike));
    } else {
      ASSERT_EQ(x[n], input[n - kDelay]) << n;
    }
  }
  EXPECT_EQ(stage.repairedSamples() - repairedWhileSettling, 1u);
}

TEST(DeClickStage, RunOfRepairsStopsAtMaxRun) {
  // Alternating spikes +A, -A, +A: the first is replaced by about -0.83·A (its estimate leans on
  // the spikes beside it); the second then still breaks away from that estimate and from +A after
  // it (|c - p| about 1.11·A against neighbours of at most A), so it is a click too, and is
  // repaired only while the run is shorter than maxRun.
  auto input = test::whiteNoise(9600, 1e-3, 11);
  const std::size_t first = 5000;
  input[first] = 0.3f;
  input[first + 1] = -0.3f;
  input[first + 2] = 0.3f;
  for (std::uint64_t maxRun : {1u, 2u}) {
    SCOPED_TRACE(maxRun);
    auto stage = enabledStage(8.0, maxRun);
    auto x = input;
    stage.process(x);
    EXPECT_NE(x[first + kDelay], input[first]);
    if (maxRun == 1) {
      EXPECT_EQ(x[first + 1 + kDelay], input[first + 1]);
    } else {
      EXPECT_NE(x[first + 1 + kDelay], input[first + 1]);
    }
  }
}

TEST(DeClickStage, SpikeInDigitalSilencePasses) {
  std::vector<float> input(2000, 0.0f);
  input[1000] = 0.5f;
  auto stage = enabledStage();
  auto x = input;
  stage.process(x);
  for (std::size_t n = kDelay; n < x.size(); ++n) ASSERT_EQ(x[n], input[n - kDelay]) << n;
  EXPECT_EQ(stage.repairedSamples(), 0u);
}

TEST(DeClickStage, LinkedChannelsAreRepairedIndependently) {
  auto left = test::whiteNoise(9600, 1e-3, 3);
  const auto right = test::whiteNoise(9600, 1e-3, 4);
  left[5000] = -0.4f;
  const auto leftIn = left;
  auto r = right;
  auto stage = enabledStage();
  stage.processLinked(left, r);
  EXPECT_EQ(left[5000 + kDelay], cubicEstimate(leftIn, 5000));
  for (std::size_t n = kSettled; n < r.size(); ++n) ASSERT_EQ(r[n], right[n - kDelay]) << n;
}

TEST(DeClickStage, DisabledLeavesTheSpanUntouched) {
  const auto input = test::whiteNoise(1024, 0.5, 9);
  DeClickStage stage;
  stage.prepare(48000.0);
  stage.setSettings({false, 5.0, 2});
  auto x = input;
  stage.process(x);
  EXPECT_EQ(x, input);
}

TEST(DeClickStage, SettingsAreClampedAndNonFiniteSensitivityIsTheLowerBound) {
  struct Case {
    double sensitivity;
    std::uint64_t maxRun;
    double expectedSensitivity;
    std::uint64_t expectedRun;
  };
  const Case cases[] = {{std::numeric_limits<double>::quiet_NaN(), 0, 3.0, 1},
                        {std::numeric_limits<double>::infinity(), 100, 3.0, 8},
                        {1.0, 3, 3.0, 3},
                        {50.0, 8, 30.0, 8},
                        {12.5, 1, 12.5, 1}};
  for (const auto& c : cases) {
    DeClickStage stage;
    stage.setSettings({true, c.sensitivity, c.maxRun});
    EXPECT_EQ(stage.settings().sensitivity, c.expectedSensitivity);
    EXPECT_EQ(stage.settings().maxRun, c.expectedRun);
  }
}

TEST(DeClickStage, NonFiniteInputBecomesZero) {
  auto stage = enabledStage();
  std::vector<float> x(32, 0.1f);
  x[0] = std::numeric_limits<float>::quiet_NaN();
  stage.process(x);
  EXPECT_EQ(x[kDelay], 0.0f);
  for (float v : x) ASSERT_TRUE(std::isfinite(v));
}

TEST(DeClickStage, ProcessDoesNotAllocate) {
  auto stage = enabledStage();
  auto l = test::whiteNoise(512, 0.1, 1);
  auto r = test::whiteNoise(512, 0.1, 2);
  test::AllocationTrap trap;
  stage.process(l);
  stage.processLinked(l, r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
