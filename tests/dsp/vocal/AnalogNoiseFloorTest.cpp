#include "dsp/vocal/AnalogNoiseFloor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

struct Noise {
  std::vector<float> left, right;
};

Noise runSilence(double rate, AnalogNoiseFloor::Mode mode, std::size_t frames) {
  AnalogNoiseFloor stage;
  stage.prepare(rate);
  stage.setMode(mode);
  Noise out{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  for (std::size_t start = 0; start < frames; start += 512) {
    const std::size_t n = std::min<std::size_t>(512, frames - start);
    stage.processLinked({out.left.data() + start, n}, {out.right.data() + start, n});
  }
  return out;
}

double rmsOver(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += double(x[i]) * double(x[i]);
  return std::sqrt(sum / double(to - from));
}

struct LevelCase {
  double rate;
  AnalogNoiseFloor::Mode mode;
  double expectedRms;
};

TEST(AnalogNoiseFloor, CarriesItsCalibratedLevelOnSilence) {
  // The generators restart from their seeds after calibration, so the noise on silence is the very
  // sequence that was calibrated: over the calibration window (from a quarter of
  // min(max(2·rate, 32768), 400000) samples to its end, long after the 12 ms ramp) each channel's
  // RMS is exactly the mode's level, up to the float rounding of the output.
  const LevelCase cases[] = {{48000.0, AnalogNoiseFloor::Mode::High, 0.0009660508789898141},
                             {48000.0, AnalogNoiseFloor::Mode::Low, 0.00025118864315095795},
                             {44100.0, AnalogNoiseFloor::Mode::High, 0.0009660508789898141},
                             {8000.0, AnalogNoiseFloor::Mode::High, 0.0009660508789898141}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, mode " << static_cast<int>(c.mode));
    const auto window = static_cast<std::size_t>(std::min(std::max(std::lround(2.0 * c.rate), 32768L), 400000L));
    const Noise noise = runSilence(c.rate, c.mode, window);
    EXPECT_NEAR(rmsOver(noise.left, window / 4, window) / c.expectedRms, 1.0, 1e-5);
    EXPECT_NEAR(rmsOver(noise.right, window / 4, window) / c.expectedRms, 1.0, 1e-5);
  }
}

TEST(AnalogNoiseFloor, CalibrationMatchesTheFilteredGeneratorsTheoreticalRms) {
  // Uniform white noise on [-1, 1) has variance 1/3; the pink filter, the removal of the part under
  // 25 Hz and the 16 kHz low-pass are linear, so the noise's variance is 1/3 times the energy of
  // their joint impulse response. The calibration measures 72000 samples of strongly correlated
  // pink noise, so it may stray from the ideal by a few per cent.
  const double rate = 48000.0;
  const double kHp = 1.0 - std::exp(-2.0 * std::numbers::pi * 25.0 / rate);
  const double kLp = 1.0 - std::exp(-2.0 * std::numbers::pi * 16000.0 / rate);
  double p0 = 0.0, p1 = 0.0, p2 = 0.0, h = 0.0, o = 0.0, energy = 0.0;
  for (int n = 0; n < 400000; ++n) {
    const double w = n == 0 ? 1.0 : 0.0;
    p0 = 0.99765 * p0 + 0.099046 * w;
    p1 = 0.963 * p1 + 0.2965164 * w;
    p2 = 0.57 * p2 + 1.0526913 * w;
    const double pink = p0 + p1 + p2 + 0.1848 * w;
    h += (pink - h) * kHp;
    o += (pink - h - o) * kLp;
    energy += o * o;
  }
  const double idealFactor = 1.0 / std::sqrt(energy / 3.0);
  AnalogNoiseFloor stage;
  stage.prepare(rate);
  EXPECT_NEAR(stage.calibration(0) / idealFactor, 1.0, 0.05);
  EXPECT_NEAR(stage.calibration(1) / idealFactor, 1.0, 0.05);
  EXPECT_NE(stage.calibration(0), stage.calibration(1));
}

TEST(AnalogNoiseFloor, ChannelsAreUncorrelatedAndRunsRepeat) {
  const Noise a = runSilence(48000.0, AnalogNoiseFloor::Mode::High, 96000);
  const Noise b = runSilence(48000.0, AnalogNoiseFloor::Mode::High, 96000);
  EXPECT_EQ(a.left, b.left);
  EXPECT_EQ(a.right, b.right);
  double lr = 0.0, ll = 0.0, rr = 0.0;
  for (std::size_t i = 24000; i < 96000; ++i) {
    lr += double(a.left[i]) * a.right[i];
    ll += double(a.left[i]) * a.left[i];
    rr += double(a.right[i]) * a.right[i];
  }
  EXPECT_LT(std::abs(lr / std::sqrt(ll * rr)), 0.05);
}

TEST(AnalogNoiseFloor, MonoCarriesChannelOnesNoise) {
  AnalogNoiseFloor stage;
  stage.prepare(48000.0);
  stage.setMode(AnalogNoiseFloor::Mode::Low);
  std::vector<float> mono(4800, 0.0f);
  stage.process(mono);
  EXPECT_EQ(mono, runSilence(48000.0, AnalogNoiseFloor::Mode::Low, 4800).left);
}

TEST(AnalogNoiseFloor, OffRampsOutThenLeavesAudioUntouchedAndRestartsTheSameNoise) {
  AnalogNoiseFloor stage;
  stage.prepare(48000.0);
  stage.setMode(AnalogNoiseFloor::Mode::High);
  std::vector<float> l(4800, 0.0f), r(4800, 0.0f);
  stage.processLinked(l, r);
  stage.setMode(AnalogNoiseFloor::Mode::Off);
  std::vector<float> l2(4800, 0.0f), r2(4800, 0.0f);
  stage.processLinked(l2, r2);  // the 12 ms ramp down
  EXPECT_EQ(stage.level(), 0.0);
  const auto input = test::whiteNoise(4800, 0.5, 3);
  auto x = input, y = input;
  stage.processLinked(x, y);
  EXPECT_EQ(x, input);
  EXPECT_EQ(y, input);

  stage.setMode(AnalogNoiseFloor::Mode::High);
  std::vector<float> again(4800, 0.0f), againR(4800, 0.0f);
  stage.processLinked(again, againR);
  EXPECT_EQ(again, l);
  EXPECT_EQ(againR, r);
}

TEST(AnalogNoiseFloor, SetModeClampsAnyInt) {
  AnalogNoiseFloor stage;
  stage.setMode(-5);
  EXPECT_EQ(stage.mode(), AnalogNoiseFloor::Mode::Off);
  stage.setMode(9);
  EXPECT_EQ(stage.mode(), AnalogNoiseFloor::Mode::High);
}

TEST(AnalogNoiseFloor, ProcessDoesNotAllocate) {
  AnalogNoiseFloor stage;
  stage.prepare(48000.0);
  stage.setMode(AnalogNoiseFloor::Mode::High);
  std::vector<float> l(512, 0.0f), r(512, 0.0f);
  test::AllocationTrap trap;
  stage.process(l);
  stage.processLinked(l, r);
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
