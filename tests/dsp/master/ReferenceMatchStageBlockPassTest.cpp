// The spectral match's block pass (the gains' glides over the chunk first, then the nine filters in
// series over the stretches their designs hold) against the per-sample loop it replaced, kept here
// as the reference over the stage's own smoothing coefficient, rate and glide state: over rates,
// block sizes, mono and stereo, with the settings moving and the correction switched off and on,
// the output must stay within 1e-7 of it and the readouts and glides on the same values.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <span>
#include <vector>

#include "dsp/BandTable.h"
#include "dsp/DspConventions.h"
#include "dsp/LaneVectors.h"
#include "dsp/master/ReferenceMatchStage.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The stage's glide coefficient, rate and per-band glide state, read (never written) by the
    reference below. */
struct ReferenceMatchStageTestAccess {
  struct Glide {
    double c4, rate;
    std::array<double, kBandCount> currentDb, builtDb;
  };
  static Glide of(const ReferenceMatchStage& s) noexcept {
    Glide g{s.c4_, s.rate_, {}, {}};
    for (std::size_t b = 0; b < kBandCount; ++b) {
      g.currentDb[b] = s.bands_[b].currentDb;
      g.builtDb[b] = s.bands_[b].builtDb;
    }
    return g;
  }
};

namespace {

constexpr double kFloatMax = std::numeric_limits<float>::max();

/** The per-sample loop as it was: each sample's nine glides and rebuilds interleaved with its nine
    filters. The measurement and the solve are not what the block pass changed, so a second stage
    with its filters off measures and solves sample by sample, and its targets drive the glides. */
class PerSampleReferenceMatch {
 public:
  using Access = ReferenceMatchStageTestAccess;

  PerSampleReferenceMatch(const ReferenceMatchStage& stage, double rate) noexcept : stage_(stage) {
    measuring_.prepare(rate);
    if (stage.isFrozen()) measuring_.restoreFrozenCorrectionForRender(stage.targetCorrectionDb());
    const auto g = Access::of(stage);
    c4_ = g.c4;
    rate_ = g.rate;
    for (std::size_t b = 0; b < kBandCount; ++b) {
      current_[b] = g.currentDb[b];
      built_[b] = g.builtDb[b];
      peaks_[b].c = bandPeakingForBand(b, built_[b], rate_);
    }
  }
  void process(std::span<float> samples) noexcept { run(samples, {}); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept { run(left, right); }
  [[nodiscard]] const ReferenceMatchStage& measuring() const noexcept { return measuring_; }
  [[nodiscard]] const std::array<double, kBandCount>& currentDb() const noexcept { return current_; }

 private:
  void run(std::span<float> left, std::span<float> right) noexcept {
    const bool stereo = !right.empty();
    auto measuringSettings = stage_.settings();
    const bool enabled = measuringSettings.enabled;
    measuringSettings.enabled = false;
    measuring_.setSettings(measuringSettings);
    for (std::size_t i = 0; i < left.size(); ++i) {
      lanes::Lanes2 x{finiteSample(left[i]), stereo ? finiteSample(right[i]) : 0.0};
      float l = left[i], r = stereo ? right[i] : 0.0f;
      if (stereo)
        measuring_.processLinked({&l, 1}, {&r, 1});
      else
        measuring_.process({&l, 1});
      if (enabled || measuring_.isFrozen()) {
        const auto targets = measuring_.targetCorrectionDb();
        for (std::size_t b = 0; b < kBandCount; ++b) {
          smoothTowards(current_[b], targets[b], c4_);
          if (std::abs(current_[b] - built_[b]) > 0.01) {
            peaks_[b].c = bandPeakingForBand(b, current_[b], rate_);
            built_[b] = current_[b];
          }
          x = peaks_[b].processFlushed(x, 1e-20);
        }
      }
      left[i] = clampOutput(x[0], kFloatMax);
      if (stereo) right[i] = clampOutput(x[1], kFloatMax);
    }
  }

  const ReferenceMatchStage& stage_;
  ReferenceMatchStage measuring_;
  double c4_ = 0.0, rate_ = 48000.0;
  std::array<double, kBandCount> current_{}, built_{};
  std::array<lanes::StereoBiquad, kBandCount> peaks_{};
};

/** The settings at a frame of the run: the full correction on curve A, then a wider and weaker one
    on curve B without sub cut (the gains glide to new targets across many chunks), off for a while
    (the glides pause while the measurement runs on), then on again. */
ReferenceMatchStage::Settings settingsAt(std::size_t start, std::size_t frames) {
  if (start < frames / 3) return {true, 1.0, 4.0, 3.0, false, 0};
  if (start < 5 * frames / 8) return {true, 0.6, 9.0, 8.0, true, 1};
  if (start < 3 * frames / 4) return {false, 0.6, 9.0, 8.0, true, 1};
  return {true, 1.0, 2.0, 6.0, false, 0};
}

void expectSameAsPerSample(double rate, std::size_t block, bool stereo, bool frozen) {
  const auto frames = static_cast<std::size_t>(rate * 1.6);
  ReferenceMatchStage stage;
  stage.prepare(rate);
  stage.setSettings(settingsAt(0, frames));
  if (frozen) stage.restoreFrozenCorrectionForRender({1.5, -2.0, 0.5, 3.0, 0.0, -4.0, 2.5, -1.0, 6.0});
  PerSampleReferenceMatch reference(stage, rate);
  bool rebuilt = false;
  const double worst = test::largestDifferenceSideBySide(
      stage, reference, test::sibilantVoice(rate, frames, 1.0, 1), test::sibilantVoice(rate, frames, 0.6, 2), stereo,
      block, [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); },
      [&](std::size_t index) {
        const auto glide = ReferenceMatchStageTestAccess::of(stage);
        ASSERT_EQ(glide.currentDb, reference.currentDb()) << "block " << index;
        ASSERT_EQ(stage.targetCorrectionDb(), reference.measuring().targetCorrectionDb()) << "block " << index;
        ASSERT_EQ(stage.bandLevelsDb(), reference.measuring().bandLevelsDb()) << "block " << index;
        for (const double db : glide.builtDb) rebuilt = rebuilt || db != 0.0;
      });
  EXPECT_LE(worst, 1e-7);
  EXPECT_TRUE(rebuilt) << "the run should rebuild the filters";
}

TEST(ReferenceMatchStageBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameGlides) {
  test::forEachRateBlockAndLayout(
      [](double rate, std::size_t block, bool stereo) { expectSameAsPerSample(rate, block, stereo, false); });
}

TEST(ReferenceMatchStageBlockPasses, FrozenCorrectionMatchesThePerSampleForm) {
  for (const double rate : {8000.0, 48000.0, 192000.0})
    for (const std::size_t block : {std::size_t{17}, std::size_t{4096}}) {
      SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
      expectSameAsPerSample(rate, block, true, true);
    }
}

}  // namespace
}  // namespace corvane::dsp
