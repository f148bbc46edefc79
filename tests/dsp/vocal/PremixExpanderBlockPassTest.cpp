// The pre-mix expander's block pass (the detector over a chunk, its levels' logarithms and the
// closed samples' gains in vector batches) against the per-sample loop it replaced, kept here as the
// reference over the expander's own coefficients and settings: over rates, block sizes, mono and
// stereo with the threshold and depth moving, the output must stay within 1e-7 of it and the
// envelope and gain on the same values; levels swept through both ends of the knee an ulp at a time.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

#include "dsp/vocal/PremixExpander.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The expander's coefficients, read (never written) by the reference below. */
struct PremixExpanderTestAccess {
  struct Coefficients {
    double attack, release, detector;
  };
  static Coefficients of(const PremixExpander& e) noexcept {
    return {e.coefficients_.attack, e.coefficients_.release, e.coefficients_.detector};
  }
};

namespace {

/** The per-sample loop as it was, every logarithm and power through the C library, over the
    expander's own coefficients and settings, starting from its state. */
class PerSamplePremixExpander {
 public:
  explicit PerSamplePremixExpander(const PremixExpander& expander) noexcept
      : expander_(expander), envelope_(expander.envelope()), gainDb_(expander.gainDb()) {}
  void process(std::span<float> block) noexcept { run(block.data(), nullptr, block.size()); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept {
    run(left.data(), right.data(), std::min(left.size(), right.size()));
  }
  [[nodiscard]] double envelope() const noexcept { return envelope_; }
  [[nodiscard]] double gainDb() const noexcept { return gainDb_; }
  /** The deepest gain so far, dB. */
  [[nodiscard]] double lowestGainDb() const noexcept { return lowestGainDb_; }

 private:
  void run(float* left, float* right, std::size_t frames) noexcept {
    const auto& settings = expander_.settings();
    if (!(settings.depthDb > 0.0)) {
      gainDb_ = 0.0;
      return;
    }
    const auto c = PremixExpanderTestAccess::of(expander_);
    for (std::size_t i = 0; i < frames; ++i) {
      const double peak = std::max(std::abs(static_cast<double>(left[i])),
                                   right != nullptr ? std::abs(static_cast<double>(right[i])) : 0.0);
      envelope_ = c.detector * envelope_ + (1.0 - c.detector) * peak;
      const double levelDb = 20.0 * std::log10(std::max(envelope_, 1e-9));
      const double target = PremixExpander::staticGainDb(levelDb, settings);
      const double k = target <= gainDb_ ? c.release : c.attack;
      gainDb_ = k * gainDb_ + (1.0 - k) * target;
      lowestGainDb_ = std::min(lowestGainDb_, gainDb_);
      if (gainDb_ > -0.0001) {
        gainDb_ = 0.0;
        continue;
      }
      const auto gain = static_cast<float>(std::pow(10.0, gainDb_ / 20.0));
      left[i] *= gain;
      if (right != nullptr) right[i] *= gain;
    }
  }

  const PremixExpander& expander_;
  double envelope_, gainDb_;
  double lowestGainDb_ = 0.0;
};

/** The settings at a frame of the run: a threshold the voice's pauses fall under, a deeper one the
    hiss falls under too, the expander off for a while (the gain snaps open), then back on. */
PremixExpanderSettings settingsAt(std::size_t start, std::size_t frames) {
  if (start < frames / 3) return {-40.0, 12.0};
  if (start < frames / 2) return {-20.0, 16.0};
  if (start < 5 * frames / 8) return {-20.0, 0.0};
  return {-30.0, 6.0};
}

TEST(PremixExpanderBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameGain) {
  test::forEachRateBlockAndLayout([](double rate, std::size_t block, bool stereo) {
    const auto frames = static_cast<std::size_t>(rate * 2.4);
    PremixExpander expander;
    expander.prepare(rate);
    expander.setSettings(settingsAt(0, frames));
    PerSamplePremixExpander reference(expander);
    const double worst = test::largestDifferenceSideBySide(
        expander, reference, test::sibilantVoice(rate, frames, 0.3, 1), test::sibilantVoice(rate, frames, 0.2, 2),
        stereo, block, [&](std::size_t start) { expander.setSettings(settingsAt(start, frames)); },
        [&](std::size_t index) {
          ASSERT_EQ(expander.envelope(), reference.envelope()) << "block " << index;
          ASSERT_NEAR(expander.gainDb(), reference.gainDb(), 1e-9) << "block " << index;
        });
    EXPECT_LE(worst, 1e-7);
    EXPECT_LT(reference.lowestGainDb(), -3.0) << "the run should close the gain";
  });
}

/** At either end of the knee (3 dB under and over the threshold) the curve changes branch, and a
    vector logarithm an ulp off the C library's could take the other one: a steady level held a few
    ulp either side of each end, with the threshold stepped an ulp at a time, must match. */
TEST(PremixExpanderBlockPasses, LevelsAnUlpFromTheKneeEndsMatchThePerSampleForm) {
  constexpr double kRate = 48000.0;
  for (const double end : {-3.0, 3.0}) {
    bool below = false, above = false;
    // A constant input settles the envelope within half a second on a level found here by the
    // detector's own recursion; the threshold moves instead, by ulps around that level.
    const std::vector<float> steady(24000, 0.01f);
    PremixExpander prepared;
    prepared.prepare(kRate);
    const double detector = PremixExpanderTestAccess::of(prepared).detector;
    double envelope = 0.0;
    for (const float x : steady) envelope = detector * envelope + (1.0 - detector) * double(x);
    double threshold = 20.0 * std::log10(envelope) - end;
    for (int step = 0; step < 8; ++step) threshold = std::nextafter(threshold, -HUGE_VAL);
    for (int step = 0; step < 16; ++step, threshold = std::nextafter(threshold, HUGE_VAL)) {
      SCOPED_TRACE(testing::Message() << "knee end " << end << ", step " << step);
      PremixExpander expander;
      expander.prepare(kRate);
      expander.setSettings({threshold, 16.0});
      PerSamplePremixExpander reference(expander);
      const double worst = test::largestDifferenceSideBySide(
          expander, reference, steady, {}, false, 512, [](std::size_t) {},
          [&](std::size_t) { ASSERT_NEAR(expander.gainDb(), reference.gainDb(), 1e-9); });
      ASSERT_LE(worst, 1e-7);
      const double over = 20.0 * std::log10(std::max(reference.envelope(), 1e-9)) - threshold;
      (over < end ? below : above) = true;
    }
    EXPECT_TRUE(below && above) << "the sweep should carry the settled level across the knee end " << end;
  }
}

}  // namespace
}  // namespace corvane::dsp
