/*
 * Runs the widener on noise, tones and silence and checks the injection gains it aims for, its mid
 * gain and the audio it returns. Most inputs have identical channels, which carry no side signal,
 * so a positive gain or a changed sample comes from the widener's own decision. makeWidener
 * supplies a prepared stage with its settings applied, and runBlocks feeds it in place, block by
 * block. Gains are decided only after enough audio has been measured, so the signals last a second
 * or more wherever injection is expected.
 */
#include "dsp/master/SelectiveWidener.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "BandMeasure.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

constexpr double kRate = 48000.0;

SelectiveWidener::Settings chainSettings() {
  SelectiveWidener::Settings s;
  s.enabled = true;
  s.amount = 1.0;
  s.maxShare = 0.4;
  s.skipRatio = 0.95;
  s.compensation = 1.0;
  s.maxCompensationDb = 3.0;
  return s;
}

std::unique_ptr<SelectiveWidener> makeWidener(const SelectiveWidener::Settings& s) {
  auto w = std::make_unique<SelectiveWidener>();
  w->prepare(kRate);
  w->setSettings(s);
  return w;
}

// Both channels are overwritten. The right one must be at least as long as the left, whose size
// alone drives the loop, and a block of 0 would never advance.
void runBlocks(SelectiveWidener& w, std::vector<float>& l, std::vector<float>& r, std::size_t block = 512) {
  for (std::size_t i = 0; i < l.size(); i += block) {
    const std::size_t n = std::min(block, l.size() - i);
    w.processLinked({l.data() + i, n}, {r.data() + i, n});
  }
}

std::vector<float> mix(const std::vector<float>& a, const std::vector<float>& b) {
  std::vector<float> out(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = a[i] + b[i];
  return out;
}

TEST(SelectiveWidener, SilenceIsPassedUnchangedAndInjectsNothing) {
  auto w = makeWidener(chainSettings());
  std::vector<float> l(96000, 0.0f), r(96000, 0.0f);
  runBlocks(*w, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << i;
  for (double g : w->targetInjectionGains()) EXPECT_EQ(g, 0.0);
  EXPECT_EQ(w->targetMidGain(), 1.0);
}

// Identical channels carry no side at all; the widener must make them stereo in the bands above
// 120 Hz, toward the target shares, and leave the two bass bands without injection.
TEST(SelectiveWidener, IdenticalChannelsGainSideContentAboveTheBass) {
  auto w = makeWidener(chainSettings());
  const std::size_t frames = static_cast<std::size_t>(16 * kRate);
  std::vector<float> l = test::whiteNoise(frames, 0.25, 7), r = l;
  runBlocks(*w, l, r);

  const auto& gains = w->targetInjectionGains();
  EXPECT_EQ(gains[0], 0.0);
  EXPECT_EQ(gains[1], 0.0);
  for (std::size_t b = 2; b < 9; ++b) EXPECT_GT(gains[b], 0.0) << b;
  EXPECT_GT(w->targetMidGain(), 1.0);
  // The default ceiling of 3 dB is a factor of about 1.4125; the small margin only covers
  // rounding.
  EXPECT_LE(w->targetMidGain(), std::pow(10.0, 3.0 / 20.0) + 1e-12);

  const auto measured = test::measureBandSide(l, r, kRate, frames - static_cast<std::size_t>(4 * kRate));
  for (std::size_t b = 3; b < 9; ++b) {
    // Driven toward min(maxShare, target); after 16 s of four-second gliding most of the way
    // there, and never past it.
    const double target = std::min(0.4, SelectiveWidener::kTargetShare[b]);
    EXPECT_GT(measured.share(b), 0.6 * target) << b;
    EXPECT_LT(measured.share(b), 1.05 * target) << b;
  }
  // The bass bands get no injection of their own, so band 0 may show only a trace of side: less
  // than a tenth of band 4's share.
  EXPECT_LT(measured.share(0), 0.1 * measured.share(4));
}

// A band far below the loudest would only be widened noise; it must stay untouched.
TEST(SelectiveWidener, BandFiftyDecibelsDownIsNeverInjected) {
  auto w = makeWidener(chainSettings());
  const std::size_t frames = static_cast<std::size_t>(4 * kRate);
  // Fifty decibels below 0.5 is an amplitude of about 0.0016. Both tones are the same in left and
  // right, so the quiet one has no side either and only its low level keeps bands 7 and 8 from
  // being widened.
  const double quiet = 0.5 * std::pow(10.0, -50.0 / 20.0);
  std::vector<float> l = mix(test::sine(177.0, kRate, frames, 0.5), test::sine(11314.0, kRate, frames, quiet));
  std::vector<float> r = l;
  runBlocks(*w, l, r);
  const auto& gains = w->targetInjectionGains();
  EXPECT_GT(gains[2], 0.0);
  EXPECT_EQ(gains[7], 0.0);
  EXPECT_EQ(gains[8], 0.0);
}

// maxShare 0.49 bounds the drive: asking for 0.95 gives the same gains as asking for 0.49.
TEST(SelectiveWidener, MaxShareCapsGivenTargets) {
  auto s = chainSettings();
  s.maxShare = 0.49;
  // Without this flag the shares filled in below would not be used. The 0.95 is a valid setting in
  // itself, so it is maxShare that brings it down to 0.49 and makes the two runs equal to the last
  // bit.
  s.useTargets = true;
  s.targetShare.fill(0.95);
  auto high = makeWidener(s);
  s.targetShare.fill(0.49);
  auto capped = makeWidener(s);
  const std::size_t frames = static_cast<std::size_t>(2 * kRate);
  std::vector<float> l1 = test::whiteNoise(frames, 0.25, 3), r1 = l1, l2 = l1, r2 = l1;
  runBlocks(*high, l1, r1);
  runBlocks(*capped, l2, r2);
  for (std::size_t b = 0; b < 9; ++b) EXPECT_EQ(high->targetInjectionGains()[b], capped->targetInjectionGains()[b]);
  EXPECT_GT(high->targetInjectionGains()[4], 0.0);
}

// The mid is raised only to keep the centre in proportion to what was injected, and never past
// its ceiling: no compensation or a 0 dB ceiling leave it at 1.
TEST(SelectiveWidener, MidCompensationFollowsItsSettings) {
  struct Case {
    double compensation, ceilingDb;
    bool raised;
  };
  // The first two cases each switch off one factor, and either alone must leave the mid at exactly
  // 1. In the others the gain lies above 1 and at most at the ceiling: about 1.995 for 6 dB and
  // 1.122 for 1 dB.
  for (const Case c : {Case{0.0, 3.0, false}, Case{1.0, 0.0, false}, Case{1.0, 6.0, true}, Case{0.5, 1.0, true}}) {
    auto s = chainSettings();
    s.compensation = c.compensation;
    s.maxCompensationDb = c.ceilingDb;
    auto w = makeWidener(s);
    std::vector<float> l = test::whiteNoise(static_cast<std::size_t>(kRate), 0.25, 17), r = l;
    runBlocks(*w, l, r);
    if (c.raised)
      EXPECT_GT(w->targetMidGain(), 1.0) << c.compensation << " " << c.ceilingDb;
    else
      EXPECT_EQ(w->targetMidGain(), 1.0) << c.compensation << " " << c.ceilingDb;
    EXPECT_LE(w->targetMidGain(), std::pow(10.0, c.ceilingDb / 20.0) + 1e-12);
  }
}

TEST(SelectiveWidener, DisabledKeepsAudioButMeasures) {
  auto s = chainSettings();
  s.enabled = false;
  auto w = makeWidener(s);
  std::vector<float> l = test::whiteNoise(48000, 0.25, 5), r = l;
  l[100] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> original = l;
  runBlocks(*w, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) {
    // Sample 100 is left out because NaN compares unequal to itself. It is still NaN afterwards,
    // since a disabled stage writes nothing back; only the measurement takes it as 0.
    if (i != 100) {
      ASSERT_EQ(l[i], original[i]) << i;
    }
  }
  EXPECT_TRUE(std::isnan(l[100]));
  EXPECT_GT(w->targetInjectionGains()[4], 0.0);
}

TEST(SelectiveWidener, NonFiniteInputIsSilenceAndOutputStaysFinite) {
  auto w = makeWidener(chainSettings());
  std::vector<float> l = test::whiteNoise(72000, 0.25, 9), r = l;
  // Bad samples are spread over the whole run, before and after injection begins. They have to be
  // replaced before the filters, whose recursive state would otherwise carry an infinity into
  // later samples.
  for (std::size_t i = 0; i < l.size(); i += 997) l[i] = std::numeric_limits<float>::infinity();
  r[5] = std::numeric_limits<float>::quiet_NaN();
  runBlocks(*w, l, r);
  for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << i;
}

TEST(SelectiveWidener, SettingsAreClampedAndNonFiniteBecomesTheLowerBound) {
  SelectiveWidener::Settings s;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  s.amount = nan;
  s.maxShare = 0.9;
  s.skipRatio = -1.0;
  s.compensation = 7.0;
  s.maxCompensationDb = nan;
  // Shares are held between 0 and 0.95 and NaN becomes 0, so the first three entries read back as
  // 0, 0.95 and 0.
  s.targetShare = {nan, 2.0, -1.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
  auto w = makeWidener(s);
  EXPECT_EQ(w->settings().amount, 0.0);
  EXPECT_EQ(w->settings().maxShare, 0.49);
  EXPECT_EQ(w->settings().skipRatio, 0.0);
  EXPECT_EQ(w->settings().compensation, 1.0);
  EXPECT_EQ(w->settings().maxCompensationDb, 0.0);
  EXPECT_EQ(w->settings().targetShare[0], 0.0);
  EXPECT_EQ(w->settings().targetShare[1], 0.95);
  EXPECT_EQ(w->settings().targetShare[2], 0.0);
}

TEST(SelectiveWidener, OnlyTheShorterSpanIsProcessed) {
  auto w = makeWidener(chainSettings());
  std::vector<float> l = test::whiteNoise(60000, 0.25, 11), r = l;
  runBlocks(*w, l, r);  // injecting by now
  std::vector<float> left = test::whiteNoise(256, 0.25, 12), right = left;
  // The left channel is now 56 samples longer. Those samples have no partner to form mid and side
  // with and must come back unchanged, while the first 200 must show that the stage was really
  // working.
  right.resize(200);
  const std::vector<float> original = left;
  w->processLinked(left, right);
  for (std::size_t i = 200; i < 256; ++i) EXPECT_EQ(left[i], original[i]);
  bool changed = false;
  for (std::size_t i = 0; i < 200; ++i) changed |= left[i] != original[i];
  EXPECT_TRUE(changed);
}

// Chunks inside the stage follow the measuring windows, not the caller's blocks: any block size gives
// the same samples.
TEST(SelectiveWidener, OutputDoesNotDependOnBlockSize) {
  const std::vector<float> inL = test::whiteNoise(static_cast<std::size_t>(2.2 * kRate), 0.25, 18);
  const std::vector<float> inR = test::whiteNoise(inL.size(), 0.1, 19);
  std::vector<float> refL = inL, refR = inR;
  // The temporary widener lives until the end of the full statement, so the reference passed to
  // runBlocks stays valid throughout the call.
  runBlocks(*makeWidener(chainSettings()), refL, refR, 4096);
  for (std::size_t block : {1u, 37u, 128u, 1000u}) {
    std::vector<float> l = inL, r = inR;
    runBlocks(*makeWidener(chainSettings()), l, r, block);
    EXPECT_EQ(l, refL) << block;
    EXPECT_EQ(r, refR) << block;
  }
}

TEST(SelectiveWidener, ProcessDoesNotAllocate) {
  auto w = makeWidener(chainSettings());
  std::vector<float> l = test::whiteNoise(60000, 0.25, 13), r = l;
  // Set after the widener and the buffers are built, so only processing and the settings change
  // are counted.
  test::AllocationTrap trap;
  runBlocks(*w, l, r);
  w->setSettings(chainSettings());
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
