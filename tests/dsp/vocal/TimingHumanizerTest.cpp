#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/vocal/TimingHumanizer.h"
#include "tests/support/AllocationTrap.h"

namespace corvane::dsp {
namespace {

using test::AllocationTrap;

// 120 BPM at 48 kHz: a beat every P = 24000 samples; the grid locks with phase 0 on the first
// active block, and sample s after that sits at phase s + 1. Onsets within 0.18·P = 4320 samples of
// a beat count; an early one is delayed by 0.6·amount·confidence of its deviation, at most
// 0.03·48000 = 1440 samples, reached at 0.005 samples per sample while the signal is present.
constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 480;

struct Driver {
  TimingHumanizer stage;
  std::size_t processed = 0;

  explicit Driver(const TimingHumanizerSettings& s) {
    stage.prepare(kRate, static_cast<int>(kBlock));
    stage.setSettings(s);
  }
  // Runs `frames` samples of a constant level, in blocks; returns the output.
  std::vector<float> feed(std::size_t frames, float level) {
    std::vector<float> x(frames, level);
    for (std::size_t start = 0; start < frames; start += kBlock)
      stage.process({x.data() + start, std::min(kBlock, frames - start)}, {});
    processed += frames;
    return x;
  }
};

struct OnsetCase {
  const char* name;
  std::size_t onsetPhase;  // grid phase of the onset sample
  double target;           // samples
};

TEST(TimingHumanizer, OnsetsNearTheBeatSetTheTargetDelay) {
  const OnsetCase cases[] = {
      {"20 ms early: 0.6 x 960 = 576", 24000 - 960, 576.0},
      {"60 ms early: 0.6 x 2880 = 1728, capped at 1440", 24000 - 2880, 1440.0},
      {"100 ms early is beyond 0.18 of a beat", 24000 - 4800, 0.0},
      {"late onsets only lower the target", 500, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver run({1.0, 120.0, 1.0});
    run.feed(c.onsetPhase - 1, 0.0f);  // silence until the onset sample
    run.feed(1, 1.0f);
    EXPECT_DOUBLE_EQ(run.stage.targetDelaySamples(), c.target);
  }
}

// The published delay moves by 0.005 samples per sample towards 576 samples (12 ms), the output is
// then the input 576 samples late, and the delay returns to 0 when the stage becomes inactive.
TEST(TimingHumanizer, EarlyOnsetDelayGlidesToTwelveMilliseconds) {
  Driver run({1.0, 120.0, 1.0});
  run.feed(24000 - 961, 0.0f);
  run.feed(kBlock, 1.0f);  // onset at the block's first sample, 20 ms before the beat
  EXPECT_NEAR(run.stage.currentDelayMs(), 0.005 * kBlock * 1000.0 / kRate, 1e-6);
  run.feed(48000 - kBlock, 1.0f);
  EXPECT_NEAR(run.stage.currentDelayMs(), 240.0 * 1000.0 / kRate, 1e-5);  // 0.005·48000 = 240 samples
  run.feed(72000, 1.0f);
  EXPECT_FLOAT_EQ(run.stage.currentDelayMs(), 12.0f);
  EXPECT_DOUBLE_EQ(run.stage.currentDelaySamples(), 576.0);

  // A small mark (no onset) comes out 576 samples later.
  std::vector<float> x(2000, 1.0f);
  x[100] = 1.01f;
  run.stage.process({x.data(), 1000}, {});
  run.stage.process({x.data() + 1000, 1000}, {});
  EXPECT_EQ(x[100], 1.0f);
  EXPECT_EQ(x[676], 1.01f);
  EXPECT_EQ(x[677], 1.0f);
}

struct InactiveCase {
  const char* name;
  TimingHumanizerSettings settings;
  float level;  // 0: no signal present, the faster slew applies
  double slew;  // samples per sample back towards 0
};

TEST(TimingHumanizer, InactiveStageReturnsTheDelayToZero) {
  const InactiveCase cases[] = {
      {"tempo 30 is out of range", {1.0, 30.0, 1.0}, 1.0f, 0.005},
      {"confidence 0.2 is too low", {1.0, 120.0, 0.2}, 1.0f, 0.005},
      {"amount 0.01 is off", {0.01, 120.0, 1.0}, 1.0f, 0.005},
      {"tempo 270 is out of range", {1.0, 270.0, 1.0}, 1.0f, 0.005},
      {"silence slews faster", {1.0, 120.0, 1.0}, 0.0f, 0.02},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Driver run({1.0, 120.0, 1.0});
    run.feed(24000 - 961, 0.0f);
    run.feed(120000, 1.0f);
    ASSERT_DOUBLE_EQ(run.stage.currentDelaySamples(), 576.0);
    run.stage.setSettings(c.settings);
    // The level drops to 0 only in the silence case; the slow envelope needs a while to fall below
    // the presence floor, so measure the slew once it has.
    run.feed(48000, c.level);
    const double before = run.stage.currentDelaySamples();
    run.feed(4800, c.level);
    EXPECT_NEAR(before - run.stage.currentDelaySamples(), c.slew * 4800.0, 1e-6);
    run.feed(300000, c.level);
    EXPECT_EQ(run.stage.currentDelayMs(), 0.0f);
  }
}

TEST(TimingHumanizer, SettingsAreSanitised) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    TimingHumanizerSettings in, out;
  } cases[] = {
      {{0.5, 120.0, 0.8}, {0.5, 120.0, 0.8}},
      {{nan, nan, nan}, {0.0, 0.0, 0.0}},
      {{-1.0, -10.0, -0.5}, {0.0, 0.0, 0.0}},
      {{2.0, 400.0, 3.0}, {1.0, 300.0, 1.0}},
  };
  for (const auto& c : cases) {
    TimingHumanizer stage;
    stage.setSettings(c.in);
    const auto s = stage.settings();
    EXPECT_FLOAT_EQ(float(s.amount), float(c.out.amount));
    EXPECT_FLOAT_EQ(float(s.tempoBpm), float(c.out.tempoBpm));
    EXPECT_FLOAT_EQ(float(s.confidence), float(c.out.confidence));
  }
}

TEST(TimingHumanizer, PrepareSizesTheRing) {
  const struct {
    double rate;
    int maxBlock;
    std::size_t length;  // ceil(0.03·rate) + max(maxBlock, 16) + 8
  } cases[] = {{48000.0, 512, 1440 + 512 + 8},
               {44100.0, 4, 1323 + 16 + 8},
               {std::numeric_limits<double>::quiet_NaN(), 0, 1440 + 16 + 8},
               {1000.0, 100, 240 + 100 + 8},
               {1e6, 64, 23040 + 64 + 8}};
  for (const auto& c : cases) {
    TimingHumanizer stage;
    stage.prepare(c.rate, c.maxBlock);
    EXPECT_EQ(stage.ringLength(), c.length) << c.rate;
  }
}

// Only the left channel is processed when the right span is empty or of another length; a
// non-finite sample that is not delayed is written as 0.
TEST(TimingHumanizer, ChannelsAndNonFiniteSamples) {
  TimingHumanizer stage;
  stage.prepare(kRate, 64);
  std::vector<float> left(64, 0.25f), right(32, std::numeric_limits<float>::quiet_NaN());
  left[3] = std::numeric_limits<float>::infinity();
  stage.process(left, right);
  EXPECT_EQ(left[3], 0.0f);
  EXPECT_EQ(left[4], 0.25f);
  for (float v : right) EXPECT_TRUE(std::isnan(v));
  std::vector<float> r2(64, std::numeric_limits<float>::quiet_NaN());
  stage.process(left, r2);
  for (float v : r2) EXPECT_EQ(v, 0.0f);
}

TEST(TimingHumanizer, ProcessAndSettingsAllocateNothing) {
  TimingHumanizer stage;
  stage.prepare(kRate, 512);
  std::vector<float> left(512, 0.5f), right(512, 0.5f);
  AllocationTrap trap;
  for (int i = 0; i < 200; ++i) {
    stage.setSettings({1.0, 100.0 + i, 1.0});
    stage.process(left, right);
    stage.process(left, {});
  }
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
