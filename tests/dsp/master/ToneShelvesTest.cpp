/*
 * Checks the three tone bands against their mathematics: steady tones against the analytic
 * response, noise against a plain difference-equation model, then the limits on settings and
 * samples. A stage is prepared first and given its settings afterwards, and its gains then ramp
 * from flat, so tests that need the final gains let that ramp pass before they compare.
 */
#include "dsp/master/ToneShelves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

double rmsDb(const std::vector<float>& x) { return 20.0 * std::log10(test::rms(x)); }

ToneShelves preparedShelves(double rate, const ToneShelvesSettings& settings) {
  ToneShelves shelves;
  shelves.prepare(rate);
  shelves.setSettings(settings);
  return shelves;
}

TEST(ToneShelves, SteadyTonesFollowTheOnePoleResponses) {
  // The expected gain is the filter's analytic response at the tone's frequency,
  // |1 + (g - 1)·H(f)| for the low shelf and |1 + (g - 1)·(1 - H(f))| for the two high bands, with
  // H the one-pole low-pass a / (1 - (1 - a)·e^{-jω}).
  constexpr double rate = 48000.0;
  // Returns the complex value because phase matters once it is added to the direct signal. At the
  // cutoff H is about 0.5 - 0.5j, so a gain of 2 gives |1.5 - 0.5j|, about 4 dB; using the
  // magnitude 0.707 would wrongly give 4.6 dB.
  const auto lowPass = [&](double cutoff, double frequency) {
    const double a = 1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / rate);
    const auto z = std::polar(1.0, -2.0 * std::numbers::pi * frequency / rate);
    return a / (1.0 - (1.0 - a) * z);
  };
  // Settings are low, high and air; low and high rest at 50, air at 0, so each row moves one band.
  // The 8000 Hz row expects only about 0.08 dB, showing that the low shelf leaves the treble
  // alone.
  const struct {
    ToneShelvesSettings settings;
    double frequency;
    double cutoff;
    double gainDb;
    bool lowShelf;
  } cases[] = {
      {{100.0, 50.0, 0.0}, 30.0, 140.0, 6.0, true},     {{0.0, 50.0, 0.0}, 60.0, 140.0, -6.0, true},
      {{100.0, 50.0, 0.0}, 8000.0, 140.0, 6.0, true},   {{50.0, 100.0, 0.0}, 15000.0, 5200.0, 6.0, false},
      {{50.0, 25.0, 0.0}, 1000.0, 5200.0, -3.0, false}, {{50.0, 50.0, 100.0}, 16000.0, 12000.0, 6.0, false},
      {{50.0, 50.0, 50.0}, 100.0, 12000.0, 3.0, false},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(testing::Message() << row.frequency << " Hz, " << row.gainDb << " dB");
    auto shelves = preparedShelves(rate, row.settings);
    // 400 ms in all. The 4800 samples compared at the end hold whole cycles of every frequency in
    // the table, three of them at 30 Hz, so the RMS has no error from a cut cycle.
    const auto tone = test::sine(row.frequency, rate, 4 * 4800, 0.25);
    std::vector<float> left(tone), right(tone);
    shelves.processLinked(left, right);
    // The last 4800 samples, well after the 20 ms gain ramp and the filters have settled.
    const std::vector<float> inTail(tone.end() - 4800, tone.end());
    const std::vector<float> outTail(left.end() - 4800, left.end());
    const double g = std::pow(10.0, row.gainDb / 20.0);
    const auto h = lowPass(row.cutoff, row.frequency);
    const double expected =
        20.0 * std::log10(std::abs(row.lowShelf ? 1.0 + (g - 1.0) * h : 1.0 + (g - 1.0) * (1.0 - h)));
    EXPECT_NEAR(rmsDb(outTail) - rmsDb(inTail), expected, 0.02);
    EXPECT_EQ(left, right);
  }
}

// y = x + (gLow - 1)·lp140 + (gHigh - 1)·(x - lp5200) + (gAir - 1)·(x - lp12000), each lp the direct
// difference equation s[n] = s[n-1] + a·(x[n] - s[n-1]), with the gains already at their targets.
std::vector<float> directShelves(const std::vector<float>& x, double rate, double lowDb, double highDb, double airDb) {
  const auto a = [&](double hz) { return 1.0 - std::exp(-2.0 * std::numbers::pi * hz / rate); };
  // The upper cutoffs are held below half the rate. Among the rates tested this matters only at
  // 22050 Hz, where the air band moves from 12000 to 0.44 · 22050 = 9702 Hz.
  const double a0 = a(140.0), a1 = a(std::min(0.42 * rate, 5200.0)), a2 = a(std::min(0.44 * rate, 12000.0));
  const double gLow = std::pow(10.0, lowDb / 20.0), gHigh = std::pow(10.0, highDb / 20.0),
               gAir = std::pow(10.0, airDb / 20.0);
  double s0 = 0.0, s1 = 0.0, s2 = 0.0;
  std::vector<float> y(x.size());
  for (std::size_t n = 0; n < x.size(); ++n) {
    // Each state takes in the current sample before it is used, and all three filters read the
    // input itself, not each other's output.
    s0 = s0 + a0 * (x[n] - s0);
    s1 = s1 + a1 * (x[n] - s1);
    s2 = s2 + a2 * (x[n] - s2);
    y[n] = static_cast<float>(x[n] + (gLow - 1.0) * s0 + (gHigh - 1.0) * (x[n] - s1) + (gAir - 1.0) * (x[n] - s2));
  }
  return y;
}

TEST(ToneShelves, MatchesTheDirectDifferenceEquationsAtEveryRateAndBlockSize) {
  // The gains ramp from flat over 20 ms: a silent block lets them arrive and the filters are then
  // cleared, so from the first sample on the stage must be the direct filter bank.
  const ToneShelvesSettings settings{80.0, 30.0, 70.0};
  // Gives 3.6, -2.4 and 4.2 dB: low and high move 0.12 dB per step either side of 50, air 0.06 dB
  // per step up from 0.
  const double lowDb = (80.0 - 50.0) * 0.12, highDb = (30.0 - 50.0) * 0.12, airDb = 70.0 * 0.06;
  for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0}) {
    const auto x = test::whiteNoise(6000, 0.5, 7);
    const auto expected = directShelves(x, rate, lowDb, highDb, airDb);
    for (const std::size_t block : {1u, 64u, 1000u, 6000u}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz in blocks of " << block);
      auto shelves = preparedShelves(rate, settings);
      // 30 ms outlasts the 20 ms ramp, 1440 samples against 960 at 48 kHz. The reset that follows
      // must keep the gains reached, or the first samples would not match.
      std::vector<float> warm(static_cast<std::size_t>(0.03 * rate), 0.0f);
      shelves.process(warm);
      shelves.reset();
      auto y = x;
      for (std::size_t start = 0; start < y.size(); start += block)
        shelves.process(std::span<float>(y).subspan(start, std::min(block, y.size() - start)));
      for (std::size_t n = 0; n < y.size(); ++n) ASSERT_NEAR(y[n], expected[n], 2e-6) << n;
    }
  }
}

TEST(ToneShelves, RestSettingsPassTheBlockUnchanged) {
  auto shelves = preparedShelves(48000.0, {});
  auto x = test::whiteNoise(4096, 0.9, 3);
  // Compared exactly, so default settings must be the rest position and must not even add
  // rounding.
  const auto original = x;
  shelves.process(x);
  EXPECT_EQ(x, original);
}

TEST(ToneShelves, SettingsOutsideTheRangeAreHeldAtItsEndsAndNonFiniteOnesAtRest) {
  // Without the limits, 250 would give 24 dB. Infinity goes to rest like NaN, not to the 6 dB end.
  const struct {
    double setting;
    float shelfDb;
    float airDb;
  } cases[] = {{-10.0, -6.0f, 0.0f}, {0.0, -6.0f, 0.0f}, {50.0, 0.0f, 3.0f},    {100.0, 6.0f, 6.0f},
               {250.0, 6.0f, 6.0f},  {NAN, 0.0f, 0.0f},  {INFINITY, 0.0f, 0.0f}};
  for (const auto& c : cases) {
    EXPECT_NEAR(ToneShelves::shelfGainDb(c.setting), c.shelfDb, 1e-5f) << c.setting;
    EXPECT_NEAR(ToneShelves::airGainDb(c.setting), c.airDb, 1e-5f) << c.setting;
  }
}

TEST(ToneShelves, NonFiniteSamplesBecomeSilenceAndLoudOnesAreClamped) {
  auto shelves = preparedShelves(48000.0, {100.0, 100.0, 100.0});
  std::vector<float> x(2048, 0.0f);
  x[10] = NAN;
  x[11] = INFINITY;
  // A constant 30 passes the low shelf at nearly twice its level, about 60, so the last sample
  // must sit exactly on the limit of 32.
  for (std::size_t n = 100; n < 2048; ++n) x[n] = 30.0f;
  shelves.process(x);
  EXPECT_EQ(x[10], 0.0f);
  EXPECT_EQ(x[11], 0.0f);
  for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 32.0f);
  EXPECT_EQ(x.back(), 32.0f);
}

TEST(ToneShelves, ProcessingAllocatesNothing) {
  auto shelves = preparedShelves(48000.0, {70.0, 20.0, 50.0});
  std::vector<float> left = test::sine(200.0, 48000.0, 512), right = left;
  test::AllocationTrap trap;
  // New settings inside the trap keep the gains ramping through all 512 samples, so that path is
  // covered too.
  shelves.setSettings({10.0, 90.0, 0.0});
  shelves.processLinked(left, right);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
