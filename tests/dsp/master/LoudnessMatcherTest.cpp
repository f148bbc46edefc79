#include "dsp/master/LoudnessMatcher.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;
constexpr std::size_t kBlock = 480;  // 10 ms

/** Runs reference and output (output scaled by `outputDb` relative to the reference) block by
    block into `out`; calls `observe(blockIndex, out)` after each block. */
template <typename Observe>
void runMatched(LoudnessMatcher& m, const std::vector<float>& reference, double outputDb, std::vector<float>& out,
                Observe observe) {
  const float scale = static_cast<float>(std::pow(10.0, outputDb / 20.0));
  for (std::size_t b = 0; (b + 1) * kBlock <= reference.size(); ++b) {
    for (std::size_t n = 0; n < kBlock; ++n) out[n] = reference[b * kBlock + n] * scale;
    m.process(std::span<const float>(reference.data() + b * kBlock, kBlock), out);
    observe(b, out);
  }
}

template <typename Observe>
void runMatched(LoudnessMatcher& m, const std::vector<float>& reference, double outputDb, Observe observe) {
  std::vector<float> out(kBlock);
  runMatched(m, reference, outputDb, out, observe);
}

TEST(LoudnessMatcher, RisesAtMostThreeDecibelsPerSecondAndStopsAtSix) {
  LoudnessMatcher m;
  m.prepare(kRate);
  const auto reference = test::sine(1000.0, kRate, static_cast<std::size_t>(12 * kRate), 0.3);
  double previous = 0.0, largestStep = 0.0;
  std::vector<float> out(kBlock);
  {
    test::AllocationTrap trap;
    runMatched(m, reference, -10.0, out, [&](std::size_t, const std::vector<float>&) {
      largestStep = std::max(largestStep, m.gainDb() - previous);
      previous = m.gainDb();
    });
    EXPECT_EQ(trap.count(), 0u);
  }
  EXPECT_LE(largestStep, 3.0 * 0.01 + 1e-9);  // 3 dB/s over a 10 ms block
  EXPECT_GT(largestStep, 3.0 * 0.01 * 0.9);   // and the limit is what binds here
  EXPECT_NEAR(m.gainDb(), 6.0, 0.0101);       // within the 0.01 dB dead zone of the +6 dB stop
  EXPECT_LE(m.gainDb(), 6.0);
}

TEST(LoudnessMatcher, SettlesOnTheLevelDifference) {
  for (const double outputDb : {-3.0, 2.0, -0.5}) {
    LoudnessMatcher m;
    m.prepare(kRate);
    const auto reference = test::whiteNoise(static_cast<std::size_t>(20 * kRate), 0.2, 4);
    double outRms = 0.0, refRms = 0.0;
    runMatched(m, reference, outputDb, [&](std::size_t b, const std::vector<float>& out) {
      if (b < 1900) return;  // the last second
      for (std::size_t n = 0; n < kBlock; ++n) {
        outRms += double(out[n]) * out[n];
        refRms += double(reference[b * kBlock + n]) * reference[b * kBlock + n];
      }
    });
    EXPECT_NEAR(m.gainDb(), -outputDb, 0.1) << outputDb;
    EXPECT_NEAR(10.0 * std::log10(outRms / refRms), 0.0, 0.1) << outputDb;
  }
}

TEST(LoudnessMatcher, FreezesWhileTheReferenceIsBelowTheGate) {
  LoudnessMatcher m;
  m.prepare(kRate);
  auto reference = test::sine(1000.0, kRate, static_cast<std::size_t>(6 * kRate), 0.3);
  // After 2 s the reference drops to -80 dB (under the -55 dB gate); the output stays loud-ish.
  for (std::size_t n = static_cast<std::size_t>(2 * kRate); n < reference.size(); ++n) reference[n] *= 1e-4f;
  double atDrop = 0.0;
  std::vector<float> out(kBlock);
  for (std::size_t b = 0; (b + 1) * kBlock <= reference.size(); ++b) {
    for (std::size_t n = 0; n < kBlock; ++n)
      out[n] = b < 200 ? reference[b * kBlock + n] * 0.5f : 0.2f * std::sin(0.1f * static_cast<float>(n));
    m.process(std::span<const float>(reference.data() + b * kBlock, kBlock), out);
    if (b == 300) atDrop = m.gainDb();  // the 50 ms gate estimate has fallen 80 dB by then
  }
  EXPECT_GT(atDrop, 3.0);
  EXPECT_EQ(m.gainDb(), atDrop);
  EXPECT_FALSE(m.gateOpen());
}

TEST(LoudnessMatcher, OffsetAddsToTheMatchedGain) {
  LoudnessMatcher m;
  m.prepare(kRate);
  m.setSettings({3.0, 0.85, 3.0, -55.0, 2.0});
  const auto reference = test::whiteNoise(static_cast<std::size_t>(2 * kRate), 0.2, 8);
  double firstRatioDb = 0.0;
  runMatched(m, reference, 0.0, [&](std::size_t b, const std::vector<float>& out) {
    if (b == 0) firstRatioDb = 20.0 * std::log10(std::abs(out[100] / reference[100]));
  });
  // The offset is in place from the first block after a reset.
  EXPECT_NEAR(firstRatioDb, 2.0, 1e-3);
}

TEST(LoudnessMatcher, SettingsAreClampedAndNonFiniteTakesTheDefault) {
  LoudnessMatcher m;
  m.setSettings({NAN, 100.0, -1.0, NAN, 9.0});
  EXPECT_EQ(m.settings().windowS, 3.0);
  EXPECT_EQ(m.settings().attackS, 20.0);
  EXPECT_EQ(m.settings().maxRateDbPerS, 0.1);
  EXPECT_EQ(m.settings().gateDb, -55.0);
  EXPECT_EQ(m.settings().offsetDb, 3.0);
}

}  // namespace
}  // namespace corvane::dsp
