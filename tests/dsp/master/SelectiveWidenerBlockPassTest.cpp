// The selective widener's block passes (the mid/side measuring band-passes and the decorrelated
// mid's band-passes in lanes, four wide with AVX2; the gains' glide with the bands and the mid in
// lanes, each band's injection in a batch and added to the side in band order) against the
// per-sample loop they replaced. That loop is kept here over a second widener's own state, set-up
// and settings, with the stage's own refresh of the gains. Every lane does the scalar arithmetic,
// so output and readouts must be bit-identical: a band's injection is skipped where its glided gain
// is not above 0 (the batch adds -0 there, which leaves every value as it was), and the refresh's
// decisions read the same totals; a band's skip threshold swept an ulp at a time across its tie
// checks that.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/CpuFeatures.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/master/SelectiveWidener.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop as it ran before the block passes, over the private state of the widener it
    is handed, and the choice of vector width. */
struct SelectiveWidenerTestAccess {
  using Stage = SelectiveWidener;

  static void setWide(Stage& st, bool wide) { st.kernels_.limitTo(wide ? SimdLevel::avx2 : SimdLevel::baseline); }

  /** The side share band b has measured since the reset. */
  static double share(const Stage& st, std::size_t b) {
    return st.totalSide_[b] / (st.totalMid_[b] + st.totalSide_[b]);
  }

  static void perSample(Stage& st, float* left, float* right, std::size_t frames) {
    const auto flushTiny = [](double x) { return std::abs(x) < 1e-30 ? 0.0 : x; };
    for (std::size_t i = 0; i < frames; ++i) {
      const double l = finiteSample(left[i]);
      const double r = finiteSample(right[i]);
      const double mid = (l + r) * 0.5;
      double side = (l - r) * 0.5;
      st.lowPassState_ = flushTiny(st.lowPassState_ + (mid - st.lowPassState_) * st.lowPassCoeff_);
      double dec = mid - st.lowPassState_;
      for (auto& stage : st.allpass_) {
        const double d = stage.ring[(stage.write + Stage::kRingSize - stage.delay) & (Stage::kRingSize - 1)];
        const double u = flushTiny(dec + 0.62 * d);
        stage.ring[stage.write] = u;
        stage.write = (stage.write + 1) & (Stage::kRingSize - 1);
        dec = flushTiny(d - 0.62 * u);
      }
      std::array<double, kBandCount> bandDec{};
      for (std::size_t lane = 0; lane < 2 * kBandCount; ++lane)
        twoSections(st.measuring_, lane, lane % 2 == 0 ? mid : side);
      for (std::size_t b = 0; b < kBandCount; ++b) bandDec[b] = twoSections(st.decorrelated_, b, dec);

      if (++st.windowCount_ >= st.windowLength_) {
        for (std::size_t b = 0; b < kBandCount; ++b) {
          st.totalMid_[b] += st.measuring_.energy[2 * b];
          st.totalSide_[b] += st.measuring_.energy[2 * b + 1];
          st.totalDec_[b] += st.decorrelated_.energy[b];
          st.measuring_.energy[2 * b] = st.measuring_.energy[2 * b + 1] = st.decorrelated_.energy[b] = 0.0;
        }
        st.totalSamples_ += double(st.windowLength_);
        st.windowCount_ = 0;
        st.refreshInjection();
      }
      if (!st.settings_.enabled) continue;
      smoothTowards(st.glide_[Stage::kMidLane], st.targetMidGain_, st.c4_);
      for (std::size_t b = 0; b < kBandCount; ++b) {
        smoothTowards(st.glide_[b], st.targetGain_[b], st.c4_);
        if (st.glide_[b] > 0.0) side += st.glide_[b] * bandDec[b];
      }
      const double scaledMid = mid * st.glide_[Stage::kMidLane];
      left[i] = clampOutput(scaledMid + side, std::numeric_limits<float>::max());
      right[i] = clampOutput(scaledMid - side, std::numeric_limits<float>::max());
    }
  }

  /** One lane of a bank through its two sections; adds the squared output to the lane's sum. */
  template <std::size_t N>
  static double twoSections(lanes::BandPassBank<N>& bank, std::size_t lane, double x) {
    lanes::BandPassSection<double> first{bank.b0[lane], bank.a1[lane], bank.a2[lane], bank.s1[lane], bank.s2[lane]};
    lanes::BandPassSection<double> second{bank.b0[lane], bank.a1[lane], bank.a2[lane], bank.t1[lane], bank.t2[lane]};
    const double y = second.process(first.process(x));
    bank.s1[lane] = first.s1;
    bank.s2[lane] = first.s2;
    bank.t1[lane] = second.s1;
    bank.t2[lane] = second.s2;
    bank.energy[lane] += y * y;
    return y;
  }
};

namespace {

using Access = SelectiveWidenerTestAccess;

/** A widener driven through the per-sample loop: the side-by-side runner's reference. */
struct PerSampleForm {
  SelectiveWidener& stage;
  void processLinked(std::span<float> l, std::span<float> r) {
    Access::perSample(stage, l.data(), r.data(), std::min(l.size(), r.size()));
  }
};

void expectSameReadouts(const SelectiveWidener& stage, const SelectiveWidener& reference) {
  ASSERT_EQ(stage.targetInjectionGains(), reference.targetInjectionGains());
  ASSERT_EQ(stage.targetMidGain(), reference.targetMidGain());
}

/** A voice in the middle with a second voice and noise a little to one side, narrow enough that the
    bands above the bass ask for width; `mono` makes both channels the same. */
void narrowStereo(double rate, std::size_t frames, bool mono, std::vector<float>& left, std::vector<float>& right) {
  const auto centre = test::sibilantVoice(rate, frames, 0.8, 6);
  const auto other = test::sibilantVoice(rate, frames, 0.5, 7);
  const auto noise = test::whiteNoise(frames, 0.1, 8);
  left.resize(frames);
  right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double s = (0.3 + 0.2 * std::sin(2.0 * std::numbers::pi * 0.9 * t)) * (other[i] + noise[i]);
    left[i] = static_cast<float>(centre[i] + other[i] + s);
    right[i] = mono ? left[i] : static_cast<float>(centre[i] + other[i] - s);
  }
}

/** Settings over the run: the defaults, targets given with a smaller amount and less compensation,
    the stage disabled (it keeps measuring) and enabled again with a low share cap. */
SelectiveWidener::Settings settingsAt(double t) {
  SelectiveWidener::Settings s;
  s.enabled = true;
  if (t >= 0.6) {
    s.useTargets = true;
    s.targetShare.fill(0.35);
    s.amount = 0.6;
    s.compensation = 0.5;
    s.maxCompensationDb = 1.5;
  }
  if (t >= 1.1) s.enabled = false;
  if (t >= 1.3) {
    s.maxShare = 0.2;
    s.skipRatio = 0.7;
  }
  return s;
}

TEST(SelectiveWidenerBlockPasses, AreBitIdenticalToThePerSampleLoopWithSettingsMoving) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "four lanes" : "two lanes");
    test::forEachRateBlockAndLayout([&](double rate, std::size_t block, bool stereo) {
      const auto frames = static_cast<std::size_t>(1.7 * rate);
      std::vector<float> left, right;
      narrowStereo(rate, frames, !stereo, left, right);
      auto stage = std::make_unique<SelectiveWidener>();
      auto reference = std::make_unique<SelectiveWidener>();
      Access::setWide(*stage, wide);
      for (SelectiveWidener* s : {stage.get(), reference.get()}) s->prepare(rate);
      PerSampleForm perSample{*reference};
      std::size_t injectingBlocks = 0;
      const double worst = test::largestDifferenceSideBySide(
          *stage, perSample, left, right, true, block,
          [&](std::size_t start) {
            const auto settings = settingsAt(static_cast<double>(start) / rate);
            for (SelectiveWidener* s : {stage.get(), reference.get()}) s->setSettings(settings);
          },
          [&](std::size_t) {
            expectSameReadouts(*stage, *reference);
            injectingBlocks += stage->targetInjectionGains()[5] > 0.0 ? 1 : 0;
          });
      EXPECT_EQ(worst, 0.0);
      EXPECT_GT(injectingBlocks, 0u) << "a band was widened, so the injection was compared";
    });
  }
}

/** A band is skipped once its share reaches skipRatio × its target. With the skip ratio stepped an
    ulp at a time across the share band 5 measured, the refresh skips it on one side of the tie and
    widens it on the other, and both forms agree at every step. */
TEST(SelectiveWidenerBlockPasses, SkipThresholdSweptAcrossABandsShareGivesTheSameOutput) {
  constexpr double kRate = 48000.0;
  const auto frames = static_cast<std::size_t>(0.6 * kRate);  // one refresh, at 0.5 s
  std::vector<float> left, right;
  narrowStereo(kRate, frames, false, left, right);
  SelectiveWidener::Settings s;
  s.enabled = true;
  s.useTargets = true;
  s.targetShare.fill(0.9);  // capped by maxShare: u = 0.4
  auto probe = std::make_unique<SelectiveWidener>();
  probe->prepare(kRate);
  probe->setSettings(s);
  {
    auto l = left, r = right;
    probe->processLinked(l, r);
  }
  const double tie = Access::share(*probe, 5) / 0.4;
  ASSERT_LT(tie, 1.0);
  int widened = 0;
  for (int step = -12; step <= 12; ++step) {
    SCOPED_TRACE(testing::Message() << "ulp step " << step);
    s.skipRatio = tie * (1.0 + step * 0x1p-52);
    for (const bool wide : {false, true}) {
      auto stage = std::make_unique<SelectiveWidener>();
      auto reference = std::make_unique<SelectiveWidener>();
      Access::setWide(*stage, wide);
      for (SelectiveWidener* w : {stage.get(), reference.get()}) {
        w->prepare(kRate);
        w->setSettings(s);
      }
      PerSampleForm perSample{*reference};
      const double worst = test::largestDifferenceSideBySide(
          *stage, perSample, left, right, true, 512, [](std::size_t) {},
          [&](std::size_t) { expectSameReadouts(*stage, *reference); });
      ASSERT_EQ(worst, 0.0);
      if (!wide) widened += reference->targetInjectionGains()[5] > 0.0 ? 1 : 0;
    }
  }
  EXPECT_GT(widened, 0);
  EXPECT_LT(widened, 25);
}

}  // namespace
}  // namespace corvane::dsp
