// The output protector's release spares the depth term's logarithm where its bounds already decide
// it. Against the per-sample loop as it was (every depth through the C library's logarithm), kept
// here as the reference over the stage's own prepared coefficients and settings, the output and
// every readout must stay the same to the bit: over rates, block sizes, mono and linked stereo,
// with the ceiling and release moving mid-run and levels that limit lightly and deeply.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <span>
#include <vector>

#include "dsp/DspConventions.h"
#include "dsp/master/OutputProtector.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The protector's prepared state and stored settings, read (never written) by the reference. */
struct OutputProtectorTestAccess {
  static double rate(const OutputProtector& p) noexcept { return p.sampleRate_; }
  // The order matters: the reference unpacks these by position as the 3, 50, 15 and 350 ms
  // coefficients.
  static std::array<double, 4> coefficients(const OutputProtector& p) noexcept {
    return {p.c3ms_, p.c50ms_, p.c15ms_, p.c350ms_};
  }
  // Also read by position: enabled as a float, then ceiling, then release.
  static std::array<float, 3> stored(const OutputProtector& p) noexcept {
    return {p.storedEnabled_, p.storedCeilingDbtp_, p.storedReleaseMs_};
  }
  static double interpolatedPeak(const OutputProtector& p, const double* newestFirst) noexcept {
    return p.interpolatedPeak(newestFirst);
  }
  static double tapMagnitudeSum(const OutputProtector& p) noexcept { return p.tapMagnitudeSum_; }
};

namespace {

using Access = OutputProtectorTestAccess;
constexpr int kTaps = OutputProtector::kTaps;
// Gain aims about 0.12 dB under the ceiling, leaving the final clamp little to do.
constexpr double kTargetBelowCeiling = 0.9862794856312105;
constexpr double kSampleLimit = 16.0;
// Linear gains for 1, 2 and 3 dB of reduction, so the counters can compare gains without a
// logarithm per sample.
constexpr double kGainAt1Db = 0.8912509381337456;
constexpr double kGainAt2Db = 0.7943282347242815;
constexpr double kGainAt3Db = 0.7079457843841379;
constexpr double kQuietMargin = 1.0 - 1e-9;

// Returns a positive number of decibels: a gain of 0.5 gives about 6.02. The floor inside the
// logarithm keeps a zero gain finite, and the result then stops at 60.
double reductionDb(double gain) noexcept {
  if (gain >= 1.0) return 0.0;
  return std::clamp(-20.0 * std::log10(std::max(gain, 1e-12)), 0.0, 60.0);
}

/** The protector's per-sample loop as it was, with its own delay lines, histories and statistics. */
class PerSampleOutputProtector {
 public:
  // The stage must already have its settings and be prepared, since the lookahead length and
  // starting values are read here. Mix and ceiling start settled, without a fade. The stage is
  // held by reference and must outlive this object.
  explicit PerSampleOutputProtector(const OutputProtector& stage)
      : stage_(stage),
        lookahead_(static_cast<std::size_t>(stage.lookaheadSamples())),
        delayLeft_(lookahead_, 0.0),
        delayRight_(lookahead_, 0.0) {
    const auto s = Access::stored(stage);
    enableMix_ = s[0] >= 0.5f ? 1.0 : 0.0;
    ceiling_ = OutputProtector::ceilingToLinear(s[1]);
  }
  void process(std::span<float> block) noexcept { run(block.data(), nullptr, block.size()); }
  void processLinked(std::span<float> left, std::span<float> right) noexcept {
    run(left.data(), right.data(), std::min(left.size(), right.size()));
  }

  float currentReductionDb = 0.0f, maxReductionDb = 0.0f, meanReductionDb = 0.0f;
  std::uint64_t over1 = 0, over2 = 0, over3 = 0, clamped = 0;

 private:
  struct History {
    WindowedSinc::History<int> samples;
    int loudCountdown = 0;
  };

  double push(int channel, double x, double quietLevel) noexcept {
    History& h = history_[static_cast<std::size_t>(channel)];
    // Quiet samples are pushed as well, so the window is complete when a loud one arrives.
    const double* newestFirst = h.samples.push(x);
    // A loud sample stays in the window for kTaps samples. Once the countdown reaches zero,
    // everything in the window is at or below the quiet level, the interpolated peak cannot reach
    // the target, and the plain magnitude is enough.
    if (std::abs(x) > quietLevel)
      h.loudCountdown = kTaps;
    else if (h.loudCountdown > 0)
      --h.loudCountdown;
    if (h.loudCountdown == 0) return std::abs(x);
    return Access::interpolatedPeak(stage_, newestFirst);
  }

  void run(float* left, float* right, std::size_t frames) noexcept {
    // Settings are read once per call, so a change takes effect from the next block.
    const auto s = Access::stored(stage_);
    const auto [c3ms, c50ms, c15ms, c350ms] = Access::coefficients(stage_);
    const double rate = Access::rate(stage_);
    const double enableTarget = std::clamp(finiteOr(s[0], 0.0), 0.0, 1.0);
    const double ceilingTarget = OutputProtector::ceilingToLinear(s[1]);
    const auto release = OutputProtector::releaseTimes(s[2]);
    const double cFast = smoothingCoefficientFloored(release.fastMs / 1000.0, rate);
    const double cMedium = smoothingCoefficientFloored(release.mediumMs / 1000.0, rate);
    const double cSlow = smoothingCoefficientFloored(release.slowMs / 1000.0, rate);
    for (std::size_t n = 0; n < frames; ++n) {
      // Switching on is immediate, while switching off fades. The snap to exactly zero ends the
      // fade and with it the statistics, which run only while the mix is above zero.
      if (enableTarget > enableMix_) {
        enableMix_ = enableTarget;
      } else {
        enableMix_ = c3ms * enableMix_ + (1.0 - c3ms) * enableTarget;
        if (enableMix_ < 1e-6 && enableTarget <= 0.0) enableMix_ = 0.0;
      }
      // A lower ceiling applies at once, a higher one is approached gradually. Samples that were
      // quiet under the old ceiling may be loud under the new one, so the countdown restarts to
      // force interpolation for a full window.
      if (ceilingTarget < ceiling_) {
        ceiling_ = ceilingTarget;
        for (auto& h : history_) h.loudCountdown = kTaps;
      } else {
        ceiling_ = ceilingTarget + (ceiling_ - ceilingTarget) * c50ms;
      }
      if (!(std::isfinite(ceiling_) && ceiling_ > 0.0)) ceiling_ = ceilingTarget;
      // Dividing by the sum of tap magnitudes bounds the worst case, in which all taps add up with
      // the same sign. The margin keeps rounding from crossing the target.
      const double quietLevel = kTargetBelowCeiling * ceiling_ * kQuietMargin / Access::tapMagnitudeSum(stage_);
      const double inL = std::clamp(finiteSample(left[n]), -kSampleLimit, kSampleLimit);
      double peak = std::max(push(0, inL, quietLevel), 0.0);
      double inR = 0.0;
      if (right != nullptr) {
        inR = std::clamp(finiteSample(right[n]), -kSampleLimit, kSampleLimit);
        peak = std::max(peak, push(1, inR, quietLevel));
      }
      const double target = kTargetBelowCeiling * ceiling_;
      // With a ceiling of 0.5 the target is about 0.493, so a peak of 0.986 requires a gain of
      // 0.5. Silence takes the other branch and never divides by zero.
      const double required = std::clamp(peak > target ? target / peak : 1.0, 0.0, 1.0);
      if (required < 0.999999999999)
        activity_ = c15ms * activity_ + (1.0 - c15ms) * 1.0;
      else
        activity_ = c350ms * activity_;
      activity_ = std::isfinite(activity_) ? std::clamp(activity_, 0.0, 1.0) : 0.0;
      // Gain drops in a single sample and restarts the hold; the delay line gives it time to act
      // before the peak comes out. Release begins only after the hold has run out.
      if (required < gain_) {
        gain_ = required;
        holdCounter_ = stage_.holdSamples();
      } else if (holdCounter_ > 0) {
        --holdCounter_;
      } else {
        double q = activity_;
        // The depth term is capped at 0.35, so it cannot win once activity reaches that value.
        // Below it, a gain of 0.891 is 1 dB deep and gives 1/3 * 0.35, about 0.117; 3 dB or more
        // gives the full 0.35.
        if (activity_ < 0.35) {
          const double depth = gain_ >= 1.0 ? 0.0 : -20.0 * std::log10(std::max(gain_, 1e-12)) / 3.0;
          q = std::max(std::clamp(depth, 0.0, 1.0) * 0.35, activity_);
        }
        // Blends the coefficients in two straight pieces: fast at 0, medium at 0.5, slow at 1. A
        // value of 0.25 lies halfway between fast and medium.
        const double sc =
            q <= 0.5 ? cFast + (cMedium - cFast) * 2.0 * q : cMedium + (cSlow - cMedium) * 2.0 * (q - 0.5);
        gain_ = sc * gain_ + (1.0 - sc) * required;
      }
      if (!std::isfinite(gain_)) gain_ = 1.0;
      gain_ = std::clamp(gain_, 0.0, 1.0);
      const double effective = (gain_ - 1.0) * enableMix_ + 1.0;
      if (enableMix_ > 0.0) {
        const double g = std::clamp(effective, 1e-3, 1.0);
        minGain_ = std::min(minGain_, g);
        product_ *= g;
        // The running product would underflow to zero in a long run, so its binary exponent is
        // moved into an integer. Each factor is at least 1e-3, so one step cannot jump from this
        // threshold to zero.
        if (product_ < 1e-200) {
          int e = 0;
          product_ = std::frexp(product_, &e);
          exponent_ += e;
        }
        ++count_;
        // The counters are nested: a gain of 0.75 counts as over 1 dB and over 2 dB, but not over
        // 3.
        if (g < kGainAt1Db) ++over1;
        if (g < kGainAt2Db) ++over2;
        if (g < kGainAt3Db) ++over3;
      }
      auto emit = [&](std::vector<double>& delay, double in, float& out) {
        // The slot is read before it is overwritten, which delays the audio by the lookahead
        // length.
        double y = delay[slot_] * effective;
        if (!std::isfinite(y)) y = 0.0;
        delay[slot_] = in;
        const double c = std::clamp(y, -ceiling_, ceiling_);
        if (enableMix_ > 0.0 && c != y) ++clamped;
        if (enableMix_ >= 1.0) {
          float f = static_cast<float>(c);
          // Rounding to float can land just above the double ceiling, so the value steps one float
          // towards zero.
          if (std::abs(double(f)) > ceiling_) f = std::nextafter(f, 0.0f);
          out = f;
          return;
        }
        y = y + enableMix_ * (c - y);
        out = static_cast<float>(std::clamp(y, -kSampleLimit, kSampleLimit));
      };
      emit(delayLeft_, inL, left[n]);
      if (right != nullptr) emit(delayRight_, inR, right[n]);
      // Both channels share the slot, so it advances only after both have used it.
      slot_ = slot_ + 1 == lookahead_ ? 0 : slot_ + 1;
    }
    currentReductionDb = static_cast<float>(reductionDb((gain_ - 1.0) * enableMix_ + 1.0));
    maxReductionDb = static_cast<float>(reductionDb(minGain_));
    // The logarithm of a product is the sum of the logarithms, so one evaluation per block yields
    // the mean reduction in decibels.
    const double sumDb =
        -20.0 * (std::log10(product_) + static_cast<double>(exponent_) * std::numbers::ln2 / std::numbers::ln10);
    meanReductionDb = count_ > 0 ? static_cast<float>(std::max(sumDb, 0.0) / static_cast<double>(count_)) : 0.0f;
  }

  const OutputProtector& stage_;
  std::size_t lookahead_;
  std::vector<double> delayLeft_, delayRight_;
  std::array<History, 2> history_{};
  std::size_t slot_ = 0;
  double enableMix_ = 1.0, ceiling_ = 1.0, activity_ = 0.0, gain_ = 1.0;
  int holdCounter_ = 0;
  double minGain_ = 1.0, product_ = 1.0;
  int exponent_ = 0;
  std::uint64_t count_ = 0;
};

/** Ceiling and release moving through the run, switched off for a stretch and back. */
OutputProtectorSettings settingsAt(std::size_t start, std::size_t frames) {
  // The ceiling drops at a quarter of the run, processing goes off at half, and it returns at five
  // eighths with a higher ceiling and a longer release, so both immediate and gradual changes are
  // covered.
  if (start < frames / 4) return {true, -1.0, 120.0};
  if (start < frames / 2) return {true, -3.0, 20.0};
  if (start < 5 * frames / 8) return {false, -3.0, 20.0};
  return {true, -0.1, 500.0};
}

TEST(OutputProtectorReleaseDepth, SparedLogarithmsLeaveOutputAndReadoutsBitForBit) {
  for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{512}, std::size_t{4096}})
      for (const bool stereo : {false, true})
        for (const double level : {1.0, 2.5}) {
          SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block << (stereo ? " stereo" : " mono")
                                          << " level " << level);
          const auto frames = static_cast<std::size_t>(rate * 1.2);
          OutputProtector stage;
          stage.setSettings(settingsAt(0, frames));
          stage.prepare(rate);
          // Built after prepare, because it copies the lookahead and starting state from the
          // stage.
          PerSampleOutputProtector reference(stage);
          // The callback changes the stage's settings only; the reference reads the same stored
          // values at its next block, so both follow the same schedule.
          const double worst = test::largestDifferenceSideBySide(
              stage, reference, test::sibilantVoice(rate, frames, level, 1),
              test::sibilantVoice(rate, frames, 0.8 * level, 2), stereo, block,
              [&](std::size_t start) { stage.setSettings(settingsAt(start, frames)); },
              [&](std::size_t index) {
                // Exact comparison, since a tolerance would hide a release that took a slightly
                // different path.
                ASSERT_EQ(stage.currentReductionDb(), reference.currentReductionDb) << "block " << index;
                ASSERT_EQ(stage.maxReductionDb(), reference.maxReductionDb) << "block " << index;
                ASSERT_EQ(stage.meanReductionDb(), reference.meanReductionDb) << "block " << index;
                ASSERT_EQ(stage.samplesOver1Db(), reference.over1);
                ASSERT_EQ(stage.samplesOver2Db(), reference.over2);
                ASSERT_EQ(stage.samplesOver3Db(), reference.over3);
                ASSERT_EQ(stage.clampedSamples(), reference.clamped);
              });
          EXPECT_EQ(worst, 0.0);
        }
}

}  // namespace
}  // namespace corvane::dsp
