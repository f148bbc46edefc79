/*
 * Runs the side harmonic enhancer over fixed noise and judges it by what it adds to the input:
 * nothing when off, a side-only difference in the active modes, and a gradual change when the mode
 * switches. The signal tests prepare the stage at 48 kHz and push two channels through it in
 * blocks. Processing overwrites its buffers, so a test that compares with the input copies it
 * first.
 */
#include "dsp/master/SideHarmonicEnhancer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;
using Mode = SideHarmonicEnhancer::Mode;

// Works in place, with a shorter last block for the remainder: 48000 frames at 512 make 93 full
// blocks and one of 384. r must be at least as long as l, and block above 0 or the loop never
// advances.
void runBlocks(SideHarmonicEnhancer& e, std::vector<float>& l, std::vector<float>& r, std::size_t block = 512) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    e.process({l.data() + i, n}, {r.data() + i, n});
  }
}

struct Stereo {
  std::vector<float> l, r;
};

Stereo programme(std::size_t frames) {
  const auto m = test::whiteNoise(frames, 0.3, 21);
  const auto s = test::whiteNoise(frames, 0.06, 22);
  Stereo out{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t i = 0; i < frames; ++i) {
    out.l[i] = m[i] + s[i];
    out.r[i] = m[i] - s[i];
  }
  return out;
}

TEST(SideHarmonicEnhancer, OffIsBitExactIdentity) {
  SideHarmonicEnhancer e;
  e.prepare(kRate);
  auto p = programme(48000);
  // These two samples survive only if the stage leaves the buffer alone: replacing non-finite
  // values or clamping to a working range would show here.
  p.l[3] = std::numeric_limits<float>::quiet_NaN();
  p.r[9] = 20.0f;
  auto in = p;
  runBlocks(e, p.l, p.r);
  EXPECT_TRUE(std::isnan(p.l[3]));
  // NaN is unequal to itself, so it is zeroed on both sides before the vectors are compared.
  p.l[3] = in.l[3] = 0.0f;
  EXPECT_EQ(p.l, in.l);
  EXPECT_EQ(p.r, in.r);
}

// Low is the same effect 9 dB lower: what it adds to the programme is 10^(-9/20) of what High adds,
// sample for sample, and neither touches the mid.
TEST(SideHarmonicEnhancer, LowAddsNineDecibelsLessThanHigh) {
  const auto in = programme(48000);
  auto run = [&](Mode mode) {
    SideHarmonicEnhancer e;
    e.prepare(kRate);
    e.setMode(mode);
    auto p = in;
    runBlocks(e, p.l, p.r);
    return p;
  };
  const auto high = run(Mode::High), low = run(Mode::Low);
  double highAdded = 0.0, lowAdded = 0.0, maxMidChange = 0.0;
  // The first 100 ms are skipped because the fade-in is still running there, and the fixed ratio
  // is expected of the settled modes.
  for (std::size_t i = 4800; i < in.l.size(); ++i) {
    const double dh = double(high.l[i]) - in.l[i], dl = double(low.l[i]) - in.l[i];
    highAdded += dh * dh;
    lowAdded += dl * dl;
    // Left plus right is twice the mid, and a pure side change cancels in it, so only float
    // rounding may remain.
    maxMidChange = std::max(maxMidChange, std::abs((double(high.l[i]) + high.r[i]) - (double(in.l[i]) + in.r[i])));
  }
  EXPECT_GT(highAdded, 0.0);
  EXPECT_NEAR(10.0 * std::log10(lowAdded / highAdded), -9.0, 0.01);
  EXPECT_LT(maxMidChange, 1e-6);
}

TEST(SideHarmonicEnhancer, HighFadesInOverTwelveMilliseconds) {
  SideHarmonicEnhancer e;
  e.prepare(kRate);
  e.setMode(Mode::High);
  auto p = programme(4800);
  const auto in = p;
  runBlocks(e, p.l, p.r);
  auto addedRms = [&](std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += std::pow(double(p.l[i]) - in.l[i], 2);
    return std::sqrt(sum / double(to - from));
  };
  // The mix reaches 1 after 576 samples; the first 48 carry at most 1/12 of it.
  EXPECT_LT(addedRms(0, 48), 0.15 * addedRms(1200, 4800));
  // The mix is already at 300/576 = 0.52 here and still rising, so a fade that came in late would
  // fail.
  EXPECT_GT(addedRms(300, 576), 0.2 * addedRms(1200, 4800));
}

// A mono programme has no side: only the mid-derived part is added, and the level guard keeps the
// new side under 1.084·input power - mid power, i.e. under 0.084 of the mid power.
TEST(SideHarmonicEnhancer, MonoInputGainsOnlyAGuardedSide) {
  SideHarmonicEnhancer e;
  e.prepare(kRate);
  e.setMode(Mode::High);
  std::vector<float> l = test::whiteNoise(96000, 0.3, 23), r = l;
  runBlocks(e, l, r);
  double side = 0.0, mid = 0.0;
  for (std::size_t i = 48000; i < l.size(); ++i) {
    side += std::pow((double(l[i]) - r[i]) * 0.5, 2);
    mid += std::pow((double(l[i]) + r[i]) * 0.5, 2);
  }
  EXPECT_GT(side / mid, 1e-4);
  EXPECT_LT(side / mid, 0.0839269140212036 * 1.1);
}

TEST(SideHarmonicEnhancer, SwitchingOffFadesOutAndThenPassesUntouched) {
  SideHarmonicEnhancer e;
  e.prepare(kRate);
  e.setMode(Mode::High);
  auto p = programme(9600);
  runBlocks(e, p.l, p.r);
  e.setMode(Mode::Off);
  auto fade = programme(1024);
  // 1024 frames outlast the 576-sample fade, so the mix reaches 0 within this call and the next
  // one meets a stage at rest.
  runBlocks(e, fade.l, fade.r, 1024);
  auto after = programme(2048);
  const auto in = after;
  runBlocks(e, after.l, after.r);
  EXPECT_EQ(after.l, in.l);
  EXPECT_EQ(after.r, in.r);
}

TEST(SideHarmonicEnhancer, ModeOutsideTheRangeIsClamped) {
  SideHarmonicEnhancer e;
  e.setMode(static_cast<Mode>(7));
  EXPECT_EQ(e.mode(), Mode::High);
  e.setMode(static_cast<Mode>(-3));
  EXPECT_EQ(e.mode(), Mode::Off);
}

TEST(SideHarmonicEnhancer, ProcessDoesNotAllocate) {
  SideHarmonicEnhancer e;
  e.prepare(kRate);
  e.setMode(Mode::Low);
  auto p = programme(48000);
  // Starts after prepare and the programme, whose vectors allocate; the later mode change falls
  // inside the counted stretch.
  test::AllocationTrap trap;
  runBlocks(e, p.l, p.r);
  e.setMode(Mode::High);
  runBlocks(e, p.l, p.r);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
