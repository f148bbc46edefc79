/*
 * Runs the bass stage on synthetic signals and checks its audio and readouts against values worked
 * out beforehand. Apart from the clamping test, which only writes settings and reads them back,
 * each test applies settings, prepares the stage at 48 kHz and processes buffers in place, so a
 * copy of the input is kept wherever input and output are compared. The tests mostly start from
 * settings with shelves and kick ride at zero and turn up just the part under test.
 */
#include "dsp/master/MasterBassStage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

// Enabled stays true so that the processing path runs instead of the bypass. Fields not set here,
// such as the frequency and the low side share, keep the struct's defaults, which is why the side
// test can use these settings too.
MasterBassStageSettings neutral() {
  MasterBassStageSettings s;
  s.enabled = true;
  s.weightDb = 0.0;
  s.tiltDb = 0.0;
  s.amount = 0.0;
  return s;
}

// Skips the first samples so that filter settling does not count. The start index must be below
// the size, because the divisor is their unsigned difference.
double rmsOf(const std::vector<float>& x, std::size_t from) {
  double sum = 0.0;
  for (std::size_t n = from; n < x.size(); ++n) sum += double(x[n]) * x[n];
  return std::sqrt(sum / static_cast<double>(x.size() - from));
}

TEST(MasterBassStage, NeutralSettingsLeaveMonoMaterialUnchanged) {
  MasterBassStage stage;
  stage.setSettings(neutral());
  stage.prepare(kRate);
  auto x = test::whiteNoise(48000, 0.9, 5);
  const auto in = x;
  {
    // The trap covers the processing loop alone; the noise and its copy are allocated before it.
    // The 48000 samples split into exactly 100 blocks of 480, so no span runs past the end.
    test::AllocationTrap trap;
    for (std::size_t s = 0; s < x.size(); s += 480) stage.process(std::span<float>(x.data() + s, 480));
    EXPECT_EQ(trap.count(), 0u);
  }
  for (std::size_t n = 0; n < x.size(); ++n) ASSERT_NEAR(x[n], in[n], 1e-6) << n;
}

TEST(MasterBassStage, DisabledStagePassesAndOnlyRemovesNonFiniteSamples) {
  MasterBassStage stage;
  auto s = neutral();
  s.enabled = false;
  // A weight of 6 dB would be plainly audible if the disabled stage still ran its shelves.
  s.weightDb = 6.0;
  stage.setSettings(s);
  stage.prepare(kRate);
  auto x = test::whiteNoise(1000, 40.0, 6);
  x[10] = NAN;
  const auto in = x;
  stage.process(x);
  // Exact equality is intended: the NaN at index 10 becomes zero and its neighbours keep their
  // bits, so it leaves no trace in later samples.
  for (std::size_t n = 0; n < x.size(); ++n) ASSERT_EQ(x[n], n == 10 ? 0.0f : in[n]) << n;
  EXPECT_EQ(stage.referenceDb(), -120.0f);
  EXPECT_EQ(stage.hitCount(), 0);
}

struct ShelfCase {
  // The two gains add in decibels: weight 2 with a hit-map value of 1 gives 2 + 1.85 = 3.85.
  double weightDb, hitMapValue, expectedDb;
};

TEST(MasterBassStage, WeightAndHitMapShelvesLiftTheLowEnd) {
  // A 30 Hz tone sits far under both shelf corners, so it takes nearly the shelf's full gain:
  // the weight shelf's dB, and 1.85 dB per unit of hit-map correction.
  const ShelfCase cases[] = {{4.0, 0.0, 4.0},     {-3.0, 0.0, -3.0}, {0.0, 1.0, 1.85},
                             {0.0, -1.5, -2.775}, {0.0, 0.5, 0.925}, {2.0, 1.0, 3.85}};
  for (const auto& c : cases) {
    MasterBassStage stage;
    auto s = neutral();
    s.weightDb = c.weightDb;
    stage.setSettings(s);
    stage.prepare(kRate);
    auto x = test::sine(30.0, kRate, 96000, 0.25);
    const auto in = x;
    // The hit map carries one value per audio sample; holding it constant makes the expected shelf
    // gain constant as well.
    const std::vector<float> hitMap(x.size(), static_cast<float>(c.hitMapValue));
    stage.processWithHitMap(x, hitMap);
    // Measures the second of two seconds, which holds 30 whole cycles of the tone, so the phase
    // does not affect the ratio.
    EXPECT_NEAR(20.0 * std::log10(rmsOf(x, 48000) / rmsOf(in, 48000)), c.expectedDb, 0.15)
        << c.weightDb << " " << c.hitMapValue;
  }
}

TEST(MasterBassStage, StrongLowSideIsLoweredByAtMostThreeDecibels) {
  MasterBassStage stage;
  stage.setSettings(neutral());
  stage.prepare(kRate);
  // 50 Hz with a side share far above 0.3 %: left full, right a fifth, so side/mid = 2/3.
  auto l = test::sine(50.0, kRate, static_cast<std::size_t>(20 * kRate), 0.5);
  auto r = l;
  for (auto& v : r) v *= 0.2f;
  const auto inL = l, inR = r;
  stage.processLinked(l, r);
  EXPECT_GE(stage.sideReductionDb(), -3.0);
  EXPECT_LT(stage.sideReductionDb(), -2.9);
  std::vector<float> midIn, midOut, sideIn, sideOut;
  // Compares just the last of the 20 seconds, after the reduction has had time to settle.
  for (std::size_t n = l.size() - 48000; n < l.size(); ++n) {
    midIn.push_back((inL[n] + inR[n]) / 2);
    midOut.push_back((l[n] + r[n]) / 2);
    sideIn.push_back((inL[n] - inR[n]) / 2);
    sideOut.push_back((l[n] - r[n]) / 2);
  }
  const double sideDb = 20.0 * std::log10(test::rms(sideOut) / test::rms(sideIn));
  EXPECT_LT(sideDb, -2.0);
  EXPECT_GE(sideDb, -3.0 - 1e-3);
  // The reduction must act on the side signal alone; a plain gain change on left and right would
  // move the mid too.
  EXPECT_NEAR(20.0 * std::log10(test::rms(midOut) / test::rms(midIn)), 0.0, 0.01);
}

TEST(MasterBassStage, KickRideCountsHitsAndStaysWithinItsLimits) {
  MasterBassStage stage;
  auto s = neutral();
  s.amount = 1.0;
  s.maxBoostDb = 3.0;
  s.maxCutDb = 3.0;
  s.targetDb = -12.0;
  stage.setSettings(s);
  stage.prepare(kRate);
  // Twenty kicks (55 Hz, 250 ms, 500 ms apart) at about -6 dB: well above the -12 dB target.
  std::vector<float> x(static_cast<std::size_t>(11 * kRate), 0.0f);
  for (int k = 0; k < 20; ++k)
    for (std::size_t n = 0; n < 12000; ++n) {
      const double t = static_cast<double>(n) / kRate;
      x[static_cast<std::size_t>((0.5 + 0.5 * k) * kRate) + n] = static_cast<float>(
          0.7 * std::min(t / 0.002, 1.0) * std::exp(-t / 0.08) * std::sin(2.0 * std::numbers::pi * 55.0 * t));
    }
  float lowestRide = 0.0f;
  for (std::size_t start = 0; start < x.size(); start += 480) {
    stage.process(std::span<float>(x.data() + start, std::min<std::size_t>(480, x.size() - start)));
    lowestRide = std::min(lowestRide, stage.rideDb());
    // Checked after each 10 ms block, because a brief excursion past the limits would not show in
    // the final reading.
    ASSERT_GE(stage.rideDb(), -3.0f);
    ASSERT_LE(stage.rideDb(), 3.0f);
  }
  // One count per kick: neither a missed hit nor a second trigger on the decaying tail is
  // accepted.
  EXPECT_EQ(stage.hitCount(), 20);
  EXPECT_EQ(stage.referenceDb(), -12.0f);
  EXPECT_GT(stage.lastHitDb(), -12.0f);
  EXPECT_LT(lowestRide, -1.0f);  // loud kicks are ridden down
}

// Settings arrive from the message thread (state load, preset, reset) while the audio thread runs.
TEST(MasterBassStage, SettingsWrittenFromAnotherThreadWhileProcessing) {
  MasterBassStage stage;
  stage.setSettings(neutral());
  stage.prepare(kRate);
  std::atomic<bool> stop{false};
  std::atomic<int> writes{0};
  std::thread writer([&] {
    for (int i = 0; !stop.load(); ++i) {
      auto s = neutral();
      // The moduli 2, 3 and 5 make weight, frequency and amount change out of step, giving 30
      // different combinations.
      s.weightDb = (i % 2 == 0) ? 6.0 : -3.0;
      s.freqHz = (i % 3 == 0) ? 60.0 : 200.0;
      s.amount = (i % 5) / 4.0;
      stage.setSettings(s);
      writes.fetch_add(1);
    }
  });
  // However the two threads are scheduled, processing starts only once settings are arriving, and
  // the final check below has a written value to find.
  while (writes.load() == 0) std::this_thread::yield();
  auto x = test::whiteNoise(96000, 0.5, 9);
  for (std::size_t start = 0; start < x.size(); start += 64) stage.process(std::span<float>(x.data() + start, 64));
  // On a busy machine the writer may not have been scheduled yet; the final check needs one write.
  while (writes.load() == 0) std::this_thread::yield();
  stop = true;
  // Joining before the settings are read means the last write is complete, and it ends the
  // thread's use of the captured locals.
  writer.join();
  for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::abs(v) <= 32.0f);
  const auto last = stage.settings();
  // The starting weight is 0, so finding 6 or -3 shows that a written value arrived.
  EXPECT_TRUE(last.weightDb == 6.0 || last.weightDb == -3.0);
}

TEST(MasterBassStage, SettingsAreClampedAndNonFiniteTakesTheDefault) {
  MasterBassStage stage;
  // Infinities take the default rather than the nearest limit: the weight becomes 2.2, not its
  // maximum of 6.5, and the tilt 0, not -3.
  stage.setSettings({true, NAN, INFINITY, -INFINITY, NAN, NAN, NAN, true, NAN, NAN});
  auto s = stage.settings();
  EXPECT_EQ(s.freqHz, 120.0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.weightDb), 2.2f);
  EXPECT_EQ(s.tiltDb, 0.0);
  EXPECT_EQ(s.amount, 1.0);
  EXPECT_EQ(s.maxBoostDb, 3.0);
  EXPECT_EQ(s.maxCutDb, 3.0);
  EXPECT_EQ(s.targetDb, -12.0);
  EXPECT_FLOAT_EQ(static_cast<float>(s.lowSideSharePct), 0.3f);
  // Finite values outside the range go to the nearest limit instead, so 1000 Hz becomes 240 and a
  // maximum cut of -1 becomes 0.
  stage.setSettings({true, 1000.0, 10.0, -10.0, 2.0, 20.0, -1.0, false, 0.0, 80.0});
  s = stage.settings();
  EXPECT_EQ(s.freqHz, 240.0);
  EXPECT_EQ(s.weightDb, 6.5);
  EXPECT_EQ(s.tiltDb, -3.0);
  EXPECT_EQ(s.amount, 1.0);
  EXPECT_EQ(s.maxBoostDb, 12.0);
  EXPECT_EQ(s.maxCutDb, 0.0);
  EXPECT_EQ(s.targetDb, -1.0);
  EXPECT_EQ(s.lowSideSharePct, 50.0);
}

TEST(MasterBassStage, NonFiniteInputNeverReachesTheOutput) {
  MasterBassStage stage;
  auto s = neutral();
  s.amount = 1.0;
  s.weightDb = 6.0;
  stage.setSettings(s);
  stage.prepare(kRate);
  auto l = test::whiteNoise(4800, 1.0, 1), r = test::whiteNoise(4800, 1.0, 2);
  l[100] = NAN;
  r[200] = INFINITY;
  // This value is finite, so a check for NaN and infinity alone lets it through, yet its square
  // overflows a float.
  l[300] = 1e30f;
  stage.processLinked(l, r);
  for (std::size_t n = 0; n < l.size(); ++n) ASSERT_TRUE(std::isfinite(l[n]) && std::isfinite(r[n])) << n;
}

}  // namespace
}  // namespace corvane::dsp
