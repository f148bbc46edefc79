// The loudness-range stage's block passes (both channels' K-weighting and low band as the lanes of
// one vector, at both vector widths, then powers, histogram and ride frame by frame) against the
// per-sample loop they replaced, run on a second stage's own filters, state and histogram
// bookkeeping. The arithmetic is the same step for step, so the output and every readout must
// agree to the bit, with the settings moving (the ride switched off and on, the crossover moved)
// and the gains' 0.001 dB recomputation edge and the gates crossed as the level alternates.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/LoudnessRangeStage.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop as it was, over the private state of the stage it is handed; the hop and
    histogram bookkeeping it calls is the stage's own, which the block passes left as it was. */
struct LoudnessRangeStageTestAccess {
  static double kStep(Biquad& b, double x) {
    const double y = b.processFlushed(x, 1e-20);
    if (std::isfinite(y) && std::isfinite(b.s1) && std::isfinite(b.s2)) return y;
    b.reset();
    return 0.0;
  }

  static void perSample(LoudnessRangeStage& st, float* left, float* right, std::size_t frames) {
    const int channels = right != nullptr ? 2 : 1;
    float* io[2] = {left, right};
    auto& s = st.state_;
    for (std::size_t n = 0; n < frames; ++n) {
      double x[2] = {finiteSample(left[n]), right != nullptr ? finiteSample(right[n]) : 0.0};
      double power = 0.0;
      for (int ch = 0; ch < channels; ++ch) {
        const double y = kStep(st.highPass_[ch], kStep(st.shelf_[ch], std::clamp(x[ch], -32.0, 32.0)));
        power += y * y;
      }
      s.hopSum += power;
      s.slowPower = st.c2s_ * s.slowPower + (1.0 - st.c2s_) * power;
      if (!(std::isfinite(s.slowPower) && s.slowPower > 1e-30)) s.slowPower = 0.0;
      if (++s.hopSamples >= st.hopLength_) st.finishPowerHop();
      if (!st.settings_.enabled) {
        s.currentRide = 0.0;
        for (int ch = 0; ch < channels; ++ch) io[ch][n] = static_cast<float>(x[ch]);
        continue;
      }
      s.currentRide = st.cRide_ * s.currentRide + (1.0 - st.cRide_) * s.targetRide;
      if (std::abs(s.currentRide) < 1e-12) s.currentRide = 0.0;
      if (s.gainsDirty || std::abs(s.currentRide - s.lastRide) > 0.001) {
        s.gain = std::pow(10.0, s.currentRide / 20.0);
        s.lowDifference = std::pow(10.0, st.settings_.lowShare * s.currentRide / 20.0) - s.gain;
        s.lastRide = s.currentRide;
        s.gainsDirty = false;
      }
      for (int ch = 0; ch < channels; ++ch) {
        auto& sections = st.lowPass_[ch];
        double low = sections[1].processFlushed(sections[0].processFlushed(x[ch], 1e-20), 1e-20);
        if (!std::isfinite(low)) {
          sections[0].reset();
          sections[1].reset();
          low = 0.0;
        }
        const double y = x[ch] * s.gain + low * s.lowDifference;
        io[ch][n] = std::isfinite(y) ? static_cast<float>(y) : 0.0f;
      }
    }
  }

  /** A K-weighting and a low-band state blown up, as a fault would leave them: the filters must
      restart from silence the same way in both forms. */
  static void poison(LoudnessRangeStage& st) {
    st.shelf_[0].s1 = std::numeric_limits<double>::infinity();
    st.lowPass_[0][1].s2 = std::numeric_limits<double>::quiet_NaN();
  }

  /** Every filter state of both stages, bit for bit. */
  static void expectSameFilters(const LoudnessRangeStage& a, const LoudnessRangeStage& b) {
    for (std::size_t ch = 0; ch < 2; ++ch) {
      for (const auto& [x, y] :
           {std::pair{&a.shelf_[ch], &b.shelf_[ch]}, std::pair{&a.highPass_[ch], &b.highPass_[ch]},
            std::pair{&a.lowPass_[ch][0], &b.lowPass_[ch][0]}, std::pair{&a.lowPass_[ch][1], &b.lowPass_[ch][1]}}) {
        ASSERT_EQ(x->s1, y->s1) << "channel " << ch;
        ASSERT_EQ(x->s2, y->s2) << "channel " << ch;
      }
    }
  }
};

namespace {

using Access = LoudnessRangeStageTestAccess;

/** A voice whose level alternates between loud and soft every 2.5 s (the range exceeds the target
    and the ride moves), a quiet passage far under the programme (the target freezes), a burst far
    over full scale and a non-finite sample now and then. */
std::vector<float> rangingVoice(double rate, std::size_t frames, std::uint32_t seed) {
  auto x = test::sibilantVoice(rate, frames, 1.0, seed);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    double level = std::fmod(t, 5.0) < 2.5 ? 0.9 : 0.06;
    if (t > 6.0 && t < 6.6) level = 0.001;
    x[i] = static_cast<float>(x[i] * level);
    if (i % 50021 == 777) x[i] = seed % 2 == 0 ? 1.0e6f : std::numeric_limits<float>::quiet_NaN();
  }
  return x;
}

LoudnessRangeStage::Settings settingsAt(std::size_t start, std::size_t frames) {
  LoudnessRangeStage::Settings s{true, 3.0, 1.0, 6.0, 6.0, 0.8, 1.0, 120.0, 0.4};
  if (start > frames / 3) s.lowCrossoverHz = 60.0;
  if (start > frames / 2 && start < 3 * frames / 5) s.enabled = false;
  if (start > 4 * frames / 5) s = {true, 1.0, 0.7, 12.0, 12.0, 0.9, 2.0, 200.0, 0.0};
  return s;
}

TEST(LoudnessRangeStageBlockPasses, ReadTheBitsOfThePerSampleLoopWithSettingsMoving) {
  test::forEachRateBlockAndLayout([](double rate, std::size_t block, bool stereo) {
    for (const SimdLevel widest : {SimdLevel::baseline, SimdLevel::avx2}) {
      SCOPED_TRACE(widest == SimdLevel::avx2 ? "wide" : "baseline");
      const auto frames = static_cast<std::size_t>(rate * 9.0);
      LoudnessRangeStage stage(widest), reference;
      for (LoudnessRangeStage* s : {&stage, &reference}) {
        s->prepare(rate);
        s->setSettings(settingsAt(0, frames));
      }
      test::PerSampleForm<Access, LoudnessRangeStage> referenceForm{reference};
      bool rode = false;
      double reached = 0.0;
      const double worst = test::largestDifferenceSideBySide(
          stage, referenceForm, rangingVoice(rate, frames, 1), rangingVoice(rate, frames, 2), stereo, block,
          [&](std::size_t start) {
            stage.setSettings(settingsAt(start, frames));
            reference.setSettings(settingsAt(start, frames));
            if (start <= frames / 4 && start + block > frames / 4) {
              Access::poison(stage);
              Access::poison(reference);
            }
          },
          [&](std::size_t) {
            ASSERT_EQ(stage.loudnessRangeLu(), reference.loudnessRangeLu());
            ASSERT_EQ(stage.integratedLufs(), reference.integratedLufs());
            ASSERT_EQ(stage.rideRatio(), reference.rideRatio());
            ASSERT_EQ(stage.targetRideDb(), reference.targetRideDb());
            ASSERT_EQ(stage.currentRideDb(), reference.currentRideDb());
            ASSERT_EQ(stage.rideActive(), reference.rideActive());
            reached = std::max(reached, std::abs(stage.currentRideDb()));
            rode = rode || std::abs(stage.currentRideDb()) > 0.2;
          });
      EXPECT_EQ(worst, 0.0);
      Access::expectSameFilters(stage, reference);
      EXPECT_TRUE(rode) << "the ride should have moved; it reached " << reached;
    }
  });
}

}  // namespace
}  // namespace corvane::dsp
