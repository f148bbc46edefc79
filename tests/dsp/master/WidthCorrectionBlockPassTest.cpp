// The width correction's block passes (the measuring filters and smoothings side by side as lanes,
// the side peaks' amplitudes in batches of exponentials through the vector maths and their redesigns
// with one division in vectors of samples, on both the two- and four-lane kernels) against the
// per-sample loop they replaced, every amplitude a C-library power and every redesign divided out,
// kept here as the reference over a copy of the prepared stage: on a stereo image whose side share
// jumps from second to second (so corrections run) at rates from 8 to 192 kHz and block sizes from 1
// to 4096, with protected bands that never correct and with every correction decaying out through its
// 1e-6 threshold, the output must stay within 1e-7 of it and the readouts (the corrections, shares,
// balance and instability) within 1e-9. The amplitudes and redesigns reach nothing but the side
// peaks: the bands are measured before the peaks, and whether a band corrects is decided on its
// smoothed correction in dB, so no decision of the stage can turn on their last ulp.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/WidthCorrectionStage.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop the block passes replaced, every power through the C library, run over a
    copy of the prepared stage: the copy holds the loop's filters, sums and corrections, and closes
    each measuring window with the stage's own window update (which the block passes left as it
    was). The stage under test is only copied, never written. */
struct WidthCorrectionStageTestAccess {
  /** Keeps the stage on its two-lane kernels even where the processor has the four-lane ones. */
  static void useBaselineKernels(WidthCorrectionStage& stage) noexcept { stage.kernels_.limitTo(SimdLevel::baseline); }
  static void perSampleLoop(WidthCorrectionStage& own, std::span<float> left, std::span<float> right) noexcept {
    if (!own.prepared_ || !own.settings_.enabled || left.data() == right.data()) return;
    const auto designPeak = [](WidthCorrectionStage::BandState& band, double gainDb) {
      const double a = std::pow(10.0, gainDb / 40.0);
      const double a0 = 1.0 + band.alpha / a;
      band.peak.c = {(1.0 + band.alpha * a) / a0, -2.0 * band.cosw / a0, (1.0 - band.alpha * a) / a0,
                     -2.0 * band.cosw / a0, (1.0 - band.alpha / a) / a0};
    };
    const std::size_t n = std::min(left.size(), right.size());
    for (std::size_t i = 0; i < n; ++i) {
      const double l = left[i], r = right[i];
      double s = (l - r) / 2.0;
      const double m = (l + r) / 2.0;
      for (auto& band : own.bands_) {
        const double bm = band.mid.process(m);
        const double bs = band.side.process(s);
        band.midSum += bm * bm;
        band.sideSum += bs * bs;
      }
      own.fullMid_ += m * m;
      own.fullSide_ += s * s;
      for (std::size_t b = 0; b < kBandCount; ++b) {
        double& v = own.smoothedDb_[b];
        v = own.smoothing_ * v + (1.0 - own.smoothing_) * own.targetDb_[b];
        if (std::abs(v) > 1e-6) {
          designPeak(own.bands_[b], v);
          s = own.bands_[b].peak.process(s);
        }
      }
      left[i] = static_cast<float>(m + s);
      right[i] = static_cast<float>(m - s);
      if (++own.windowCount_ >= own.windowLength_) {
        own.windowCount_ = 0;
        own.updateWindow();
      }
    }
  }
};

namespace {

/** The reference: a copy of the prepared stage, run by the per-sample loop; its readouts are the copy's. */
class PerSampleWidthCorrection {
 public:
  explicit PerSampleWidthCorrection(const WidthCorrectionStage& stage) : own_(stage) {}
  void processLinked(std::span<float> left, std::span<float> right) noexcept {
    WidthCorrectionStageTestAccess::perSampleLoop(own_, left, right);
  }
  [[nodiscard]] WidthCorrectionStage& readouts() noexcept { return own_; }

 private:
  WidthCorrectionStage own_;
};

/** Mono-compatible voice plus a side signal whose share of the image jumps every second. */
std::pair<std::vector<float>, std::vector<float>> jumpingImage(double rate, std::size_t seconds) {
  const auto frames = static_cast<std::size_t>(rate) * seconds;
  const auto centre = test::sibilantVoice(rate, frames, 0.6, 3);
  const auto spread = test::whiteNoise(frames, 0.3, 4);
  const double gains[] = {0.1, 0.9, 0.05, 1.2, 0.3, 0.8};
  std::vector<float> l(frames), r(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double g = gains[(i / static_cast<std::size_t>(rate)) % std::size(gains)];
    l[i] = static_cast<float>(centre[i] + g * spread[i]);
    r[i] = static_cast<float>(centre[i] - g * spread[i]);
  }
  return {l, r};
}

struct Case {
  double rate;
  std::size_t block;
  int protectedLowBands;  // bands that never correct, so the others' peaks run without them
  bool dropDepth;         // depth to 0 after four seconds: the corrections decay through 1e-6
};

TEST(WidthCorrectionBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameReadouts) {
  const Case cases[] = {{48000.0, 512, 0, false},  {44100.0, 1, 0, false}, {96000.0, 17, 2, false},
                        {48000.0, 4096, 0, false}, {32000.0, 64, 3, true}, {8000.0, 17, 2, true},
                        {192000.0, 512, 1, true},  {48000.0, 1, 2, true},  {22050.0, 4096, 0, true}};
  for (const Case& c : cases) {
    for (const bool baseline : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block << ", " << c.protectedLowBands
                                      << " protected" << (c.dropDepth ? ", depth dropped" : "")
                                      << (baseline ? ", two-lane kernels" : ""));
      WidthCorrectionStageSettings settings;
      settings.enabled = true;
      settings.targetSharePercent.fill(25.0);
      settings.fluxTarget = 2.0;
      settings.depth = 1.0;
      settings.protectedLowBands = c.protectedLowBands;
      settings.minBalance = -1.0;
      WidthCorrectionStage stage;
      stage.prepare(c.rate);
      stage.setSettings(settings);
      if (baseline) WidthCorrectionStageTestAccess::useBaselineKernels(stage);
      PerSampleWidthCorrection perSample(stage);
      WidthCorrectionStage& reference = perSample.readouts();
      auto [left, right] = jumpingImage(c.rate, 7);
      bool corrected = false, someSilent = false, decayed = false;
      const auto dropAt = static_cast<std::size_t>(c.rate) * 4;
      const double worst = test::largestDifferenceSideBySide(
          stage, perSample, left, right, true, c.block,
          [&](std::size_t start) {
            if (!c.dropDepth || start < dropAt || settings.depth == 0.0) return;
            settings.depth = 0.0;
            stage.setSettings(settings);
            reference.setSettings(settings);
          },
          [&](std::size_t block) {
            bool anyActive = false;
            for (std::size_t b = 0; b < kBandCount; ++b) {
              ASSERT_NEAR(stage.smoothedCorrectionDb()[b], reference.smoothedCorrectionDb()[b], 1e-9) << block;
              ASSERT_NEAR(stage.targetCorrectionDb()[b], reference.targetCorrectionDb()[b], 1e-9) << block;
              ASSERT_NEAR(stage.lastSideSharePercent()[b], reference.lastSideSharePercent()[b], 1e-9) << block;
              corrected = corrected || stage.targetCorrectionDb()[b] != 0.0;
              const bool active = std::abs(stage.smoothedCorrectionDb()[b]) > 1e-6;
              anyActive = anyActive || active;
              someSilent = someSilent || (!active && corrected);
            }
            decayed = decayed || (corrected && !anyActive);
            ASSERT_NEAR(stage.instability(), reference.instability(), 1e-9) << block;
            ASSERT_NEAR(stage.balance(), reference.balance(), 1e-9) << block;
          });
      EXPECT_TRUE(corrected) << "the image should have been unstable enough to correct";
      EXPECT_TRUE(c.protectedLowBands == 0 || someSilent) << "protected bands should have had no peak";
      EXPECT_TRUE(!c.dropDepth || decayed) << "every correction should have decayed past 1e-6";
      EXPECT_LE(worst, 1e-7);
    }
  }
}

}  // namespace
}  // namespace corvane::dsp
