// The width-match stage's block passes (the measuring band-passes in lanes; the nine peaking filters
// as a wavefront, one band per lane; the input's correlations in a batch; the output run ahead while
// the guard holds at 1) against the per-sample loop they replaced. That loop is kept here over a
// second stage's own state, set-up and settings, with the stage's own refresh of the corrections.
// Every lane does the scalar arithmetic, so the output and every readout must be bit-identical: the
// decisions (a filter redesigned once its gain has glided 0.01 dB, the guard falling below the floor
// and rising above it plus 0.02, the run-ahead ending at the guard's first fall) then fall on the
// same samples; a sweep of floors across the material's own correlation checks the guard's ties.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/CpuFeatures.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/master/WidthMatchStage.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop and its guard as they ran before the block passes, over the private state of
    the stage it is handed, and the choice of vector width. */
struct WidthMatchStageTestAccess {
  using Stage = WidthMatchStage;

  static void setWide(Stage& st, bool wide) { st.kernels_.limitTo(wide ? SimdLevel::avx2 : SimdLevel::baseline); }

  /** As after a long run that settled on `db` in every band above the bass: targets, glided gains
      and filters there. */
  static void settledOn(Stage& st, double db) {
    for (std::size_t b = 2; b < kBandCount; ++b) {
      st.targetDb_[b] = st.smoothDb_[b] = db;
      st.designPeak(b, db);
    }
  }

  /** Every state of the peaking filters on the side. */
  static std::vector<double> peakStates(const Stage& st) {
    std::vector<double> states(st.peaks_.s1.begin(), st.peaks_.s1.end());
    states.insert(states.end(), st.peaks_.s2.begin(), st.peaks_.s2.end());
    return states;
  }

  static void perSample(Stage& st, float* left, float* right, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double l = finiteSample(left[i]);
      const double r = finiteSample(right[i]);
      const double mid = (l + r) * 0.5;
      double side = (l - r) * 0.5;
      measure(st, mid, side);
      if (++st.windowCount_ >= st.windowLength_) {
        for (std::size_t b = 0; b < kBandCount; ++b) {
          st.totalMid_[b] += st.measuring_.energy[2 * b];
          st.totalSide_[b] += st.measuring_.energy[2 * b + 1];
          st.measuring_.energy[2 * b] = st.measuring_.energy[2 * b + 1] = 0.0;
        }
        st.totalSamples_ += double(st.windowLength_);
        st.windowCount_ = 0;
        st.refreshCorrection();
      }
      if (!st.settings_.enabled) {
        updateGuard(st, l, r, l, r);
        continue;
      }
      auto& p = st.peaks_;
      for (std::size_t b = 0; b < kBandCount; ++b) {
        smoothTowards(st.smoothDb_[b], st.targetDb_[b], st.c4_);
        if (std::abs(st.smoothDb_[b] - p.designedDb[b]) > 0.01) {
          const BiquadCoefficients c = bandPeakingForBand(b, st.smoothDb_[b], st.rate_);
          p.b0[b] = c.b0;
          p.b1[b] = c.b1;
          p.b2[b] = c.b2;
          p.a1[b] = c.a1;
          p.a2[b] = c.a2;
          p.designedDb[b] = st.smoothDb_[b];
        }
        Biquad peak{{p.b0[b], p.b1[b], p.b2[b], p.a1[b], p.a2[b]}, p.s1[b], p.s2[b]};
        side = peak.processFlushed(side, 1e-20);
        p.s1[b] = peak.s1;
        p.s2[b] = peak.s2;
      }
      side *= st.guard_;
      const double outL = finiteOr(mid + side, 0.0);
      const double outR = finiteOr(mid - side, 0.0);
      updateGuard(st, l, r, outL, outR);
      left[i] = clampOutput(outL, std::numeric_limits<float>::max());
      right[i] = clampOutput(outR, std::numeric_limits<float>::max());
    }
  }

  /** Each band's mid and side through its measuring band-pass (twice for profile 2). */
  static void measure(Stage& st, double mid, double side) {
    auto& m = st.measuring_;
    for (std::size_t lane = 0; lane < 2 * kBandCount; ++lane) {
      lanes::BandPassSection<double> first{m.b0[lane], m.a1[lane], m.a2[lane], m.s1[lane], m.s2[lane]};
      double y = first.process(lane % 2 == 0 ? mid : side);
      m.s1[lane] = first.s1;
      m.s2[lane] = first.s2;
      if (st.settings_.profile == 2) {
        lanes::BandPassSection<double> second{m.b0[lane], m.a1[lane], m.a2[lane], m.t1[lane], m.t2[lane]};
        y = second.process(y);
        m.t1[lane] = second.s1;
        m.t2[lane] = second.s2;
      }
      m.energy[lane] += y * y;
    }
  }

  static void updateGuard(Stage& st, double inL, double inR, double outL, double outR) {
    const auto flush = [](double x) { return std::abs(x) < 1e-20 ? 0.0 : x; };
    const auto correlation = [](double cross, double powerL, double powerR) {
      if (!(powerL + powerR > 1e-9)) return 1.0;
      return std::clamp(cross / std::sqrt(std::max(powerL * powerR, 1e-30)), -1.0, 1.0);
    };
    const double c = st.c04_;
    st.eInL_ = flush(c * st.eInL_ + (1.0 - c) * inL * inL);
    st.eInR_ = flush(c * st.eInR_ + (1.0 - c) * inR * inR);
    st.xIn_ = flush(c * st.xIn_ + (1.0 - c) * inL * inR);
    st.eOutL_ = flush(c * st.eOutL_ + (1.0 - c) * outL * outL);
    st.eOutR_ = flush(c * st.eOutR_ + (1.0 - c) * outR * outR);
    st.xOut_ = flush(c * st.xOut_ + (1.0 - c) * outL * outR);
    st.inCorrelation_ = correlation(st.xIn_, st.eInL_, st.eInR_);
    st.outCorrelation_ = correlation(st.xOut_, st.eOutL_, st.eOutR_);
    const double floor = std::min(st.settings_.minCorrelation, st.inCorrelation_);
    if (st.outCorrelation_ < floor)
      st.guard_ = std::max(0.0, st.guard_ - std::min(floor - st.outCorrelation_, 2.0) * st.guardFallStep_);
    else if (st.outCorrelation_ > floor + 0.02)
      st.guard_ = std::min(1.0, st.guard_ + st.guardRiseStep_);
  }
};

namespace {

using Access = WidthMatchStageTestAccess;

/** A stage driven through the per-sample loop: the side-by-side runner's reference. It watches
    the guard sample by sample: how many samples it held below 1, and how often it came back to
    exactly 1 (where the stage's run-ahead starts again). */
struct PerSampleForm {
  WidthMatchStage& stage;
  std::size_t guardedSamples = 0, returnsToOne = 0;

  void processLinked(std::span<float> l, std::span<float> r) {
    for (std::size_t i = 0; i < std::min(l.size(), r.size()); ++i) {
      const bool wasGuarded = stage.guardGain() < 1.0;
      Access::perSample(stage, &l[i], &r[i], 1);
      guardedSamples += stage.guardGain() < 1.0 ? 1 : 0;
      returnsToOne += wasGuarded && stage.guardGain() == 1.0 ? 1 : 0;
    }
  }
};

/** Every readout of the two stages, exactly. */
void expectSameReadouts(const WidthMatchStage& stage, const WidthMatchStage& reference) {
  ASSERT_EQ(stage.targetCorrectionDb(), reference.targetCorrectionDb());
  ASSERT_EQ(stage.appliedCorrectionDb(), reference.appliedCorrectionDb());
  ASSERT_EQ(stage.guardGain(), reference.guardGain());
  ASSERT_EQ(stage.inputCorrelation(), reference.inputCorrelation());
  ASSERT_EQ(stage.outputCorrelation(), reference.outputCorrelation());
}

/** Material whose width wanders: a voice in the middle, a second one and noise split between the
    channels with a slowly turning spread, so bands move, side shares differ and the correlation
    drifts. `mono` makes both channels the same. */
void wanderingStereo(double rate, std::size_t frames, bool mono, std::vector<float>& left, std::vector<float>& right) {
  const auto centre = test::sibilantVoice(rate, frames, 0.8, 3);
  const auto other = test::sibilantVoice(rate, frames, 0.6, 4);
  const auto noise = test::whiteNoise(frames, 0.15, 5);
  left.resize(frames);
  right.resize(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double spread = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
    const double s = spread * (other[i] + noise[i]);
    left[i] = static_cast<float>(centre[i] + s);
    right[i] = mono ? left[i] : static_cast<float>(centre[i] - 0.6 * s);
  }
}

/** Settings over the run: widening with a guard floor near the material's correlation, every
    profile, targets given, the stage disabled (it keeps measuring) and enabled again. */
WidthMatchStage::Settings settingsAt(double t) {
  WidthMatchStage::Settings s;
  s.enabled = true;
  s.boostOnly = false;
  s.profile = 2;
  s.minCorrelation = 0.55;
  if (t >= 0.45) {
    s.profile = 0;
    s.useTargets = true;
    s.targetShare.fill(0.6);
    s.maxBoostDb = 12.0;
  }
  if (t >= 0.8) s.enabled = false;
  if (t >= 1.05) {
    s.profile = 1;
    s.amount = 0.7;
    s.minCorrelation = 0.2;
  }
  if (t >= 1.35) {
    s.profile = 2;
    s.boostOnly = true;
    s.minCorrelation = 0.8;
  }
  return s;
}

TEST(WidthMatchStageBlockPasses, AreBitIdenticalToThePerSampleLoopWithSettingsMoving) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "four lanes" : "two lanes");
    test::forEachRateBlockAndLayout([&](double rate, std::size_t block, bool stereo) {
      const auto frames = static_cast<std::size_t>(1.7 * rate);
      std::vector<float> left, right;
      wanderingStereo(rate, frames, !stereo, left, right);
      WidthMatchStage stage, reference;
      Access::setWide(stage, wide);
      for (WidthMatchStage* s : {&stage, &reference}) {
        s->prepare(rate);
        Access::settledOn(*s, 4.0);
      }
      PerSampleForm perSample{reference};
      std::size_t correctedBlocks = 0;
      const double worst = test::largestDifferenceSideBySide(
          stage, perSample, left, right, true, block,
          [&](std::size_t start) {
            const auto settings = settingsAt(static_cast<double>(start) / rate);
            for (WidthMatchStage* s : {&stage, &reference}) s->setSettings(settings);
          },
          [&](std::size_t) {
            expectSameReadouts(stage, reference);
            correctedBlocks += stage.appliedCorrectionDb()[5] != 0.0 ? 1 : 0;
          });
      EXPECT_EQ(worst, 0.0);
      if (stereo) {
        EXPECT_GT(perSample.guardedSamples, 0u) << "the guard moved, so its path was compared";
        EXPECT_GT(correctedBlocks, 0u) << "the filters glided, so their redesigns were compared";
      }
    });
  }
}

/** Floors stepped across the correlations the widened material passes through: at each step the
    guard falls and rises on its own samples, near its ties again and again, and the run-ahead with
    the guard at 1 must stop on the same sample as the per-sample loop's first fall. */
TEST(WidthMatchStageBlockPasses, GuardFloorSweptAcrossTheOutputCorrelationGivesTheSameOutput) {
  constexpr double kRate = 48000.0;
  const auto frames = static_cast<std::size_t>(2.5 * kRate);
  std::vector<float> left, right;
  wanderingStereo(kRate, frames, false, left, right);
  std::size_t neverGuarded = 0, guardedAndBack = 0;
  for (int step = -10; step <= 10; ++step) {
    SCOPED_TRACE(testing::Message() << "floor step " << step);
    for (const bool wide : {false, true}) {
      WidthMatchStage stage, reference;
      Access::setWide(stage, wide);
      WidthMatchStage::Settings s = settingsAt(0.5);
      s.minCorrelation = 0.25 + 0.03 * step;
      for (WidthMatchStage* w : {&stage, &reference}) {
        w->prepare(kRate);
        w->setSettings(s);
        Access::settledOn(*w, 6.0);
      }
      PerSampleForm perSample{reference};
      const double worst = test::largestDifferenceSideBySide(
          stage, perSample, left, right, true, 64, [](std::size_t) {},
          [&](std::size_t) { expectSameReadouts(stage, reference); });
      ASSERT_EQ(worst, 0.0);
      if (!wide) {
        neverGuarded += perSample.guardedSamples == 0 ? 1 : 0;
        guardedAndBack += perSample.returnsToOne > 0 ? 1 : 0;
      }
    }
  }
  // The sweep straddles the material: some floors never call the guard, others let it fall and
  // come back to exactly 1, where the run-ahead starts again.
  EXPECT_GT(neverGuarded, 0u);
  EXPECT_GT(guardedAndBack, 0u);
}

// The block pass flushes the peaking filters' states below 1e-20 once a run where the per-sample
// loop flushed every step: sound that stops and leaves the states decaying to the floor is where
// the two part. The output stays within 1e-7 and the readouts within 1e-9 of the per-sample loop,
// and the states reach exact zeros without passing through subnormals, so the side falls silent.
TEST(WidthMatchStageBlockPasses, SideFiltersRingDownToSilenceWithoutSubnormalsAfterSoundStops) {
  constexpr double kRate = 48000.0;
  const auto sounding = static_cast<std::size_t>(0.6 * kRate);
  std::vector<float> left, right;
  wanderingStereo(kRate, sounding, false, left, right);
  left.resize(4 * sounding, 0.0f);
  right.resize(4 * sounding, 0.0f);
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "four lanes" : "two lanes");
    WidthMatchStage stage, reference;
    Access::setWide(stage, wide);
    for (WidthMatchStage* w : {&stage, &reference}) {
      w->prepare(kRate);
      w->setSettings(settingsAt(0.0));
      Access::settledOn(*w, 6.0);
    }
    PerSampleForm perSample{reference};
    std::size_t subnormalStates = 0;
    const double worst = test::largestDifferenceSideBySide(
        stage, perSample, left, right, true, 256, [](std::size_t) {},
        [&](std::size_t) {
          for (std::size_t b = 0; b < kBandCount; ++b) {
            EXPECT_NEAR(stage.targetCorrectionDb()[b], reference.targetCorrectionDb()[b], 1e-9);
            EXPECT_NEAR(stage.appliedCorrectionDb()[b], reference.appliedCorrectionDb()[b], 1e-9);
          }
          EXPECT_NEAR(stage.guardGain(), reference.guardGain(), 1e-9);
          EXPECT_NEAR(stage.inputCorrelation(), reference.inputCorrelation(), 1e-9);
          EXPECT_NEAR(stage.outputCorrelation(), reference.outputCorrelation(), 1e-9);
          for (const double s : Access::peakStates(stage))
            subnormalStates += std::fpclassify(s) == FP_SUBNORMAL ? 1 : 0;
        });
    EXPECT_LE(worst, 1e-7);
    EXPECT_EQ(subnormalStates, 0u);
    for (const double s : Access::peakStates(stage)) EXPECT_EQ(s, 0.0) << "a state still decaying";
    std::vector<float> l(1024, 0.0f), r(1024, 0.0f);
    stage.processLinked(l, r);
    for (std::size_t i = 0; i < l.size(); ++i) ASSERT_TRUE(l[i] == 0.0f && r[i] == 0.0f) << "sample " << i;
  }
}

}  // namespace
}  // namespace corvane::dsp
