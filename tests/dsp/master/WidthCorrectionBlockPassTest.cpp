// The width correction's block passes (band by band over a chunk, the side peaks' amplitudes in
// batches through the vector maths) against the per-sample form they replaced, kept here as the
// reference: on a stereo image whose side share jumps from second to second (so corrections run)
// at several rates and block sizes, the output must stay within 1e-7 of it and the readouts (the
// corrections, shares, balance and instability) within 1e-9.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>
#include <vector>

#include "analysis/ReferenceChart.h"
#include "dsp/DspConventions.h"
#include "dsp/master/HarshnessGuard.h"
#include "dsp/master/WidthCorrectionStage.h"
#include "tests/support/SideBySide.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

/** The stage as it computed sample by sample, every power through the C library. */
class PerSampleWidthCorrection {
 public:
  static constexpr std::size_t kHistory = 16;

  void prepare(double sampleRate) noexcept;
  void reset() noexcept;
  void setSettings(const WidthCorrectionStageSettings& settings) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] double instability() const noexcept { return instability_; }
  [[nodiscard]] double balance() const noexcept { return balance_; }
  [[nodiscard]] std::size_t historyCount() const noexcept { return historyCount_; }
  [[nodiscard]] const std::array<double, kBandCount>& targetCorrectionDb() const noexcept { return targetDb_; }
  [[nodiscard]] const std::array<double, kBandCount>& smoothedCorrectionDb() const noexcept { return smoothedDb_; }
  [[nodiscard]] const std::array<double, kBandCount>& lastSideSharePercent() const noexcept { return lastShare_; }
  [[nodiscard]] const WidthCorrectionStageSettings& settings() const noexcept { return settings_; }

 private:
  struct BandState {
    Biquad mid, side, peak;
    double centreHz = 1000.0;
    double cosw = 1.0, alpha = 0.0;  // of the side peak, which is redesigned per sample
    double midSum = 0.0, sideSum = 0.0;
  };

  void updateWindow() noexcept;
  void designPeak(BandState& band, double gainDb) noexcept;

  WidthCorrectionStageSettings settings_{};
  WidthStabilityController controller_;
  std::array<BandState, kBandCount> bands_{};
  std::array<double, kBandCount> targetDb_{}, smoothedDb_{}, lastShare_{};
  std::array<double, kHistory> history_{};
  std::size_t historyCount_ = 0;
  std::size_t historyWrite_ = 0;
  double fullMid_ = 0.0, fullSide_ = 0.0;
  double sampleRate_ = 48000.0;
  double smoothing_ = 0.0;
  std::size_t windowLength_ = 48000;
  std::size_t windowCount_ = 0;
  double balance_ = 1.0;
  double instability_ = 0.0;
  bool prepared_ = false;
};

/** Where a value sits between the chart's median and 90th percentile of feature k, 0 … 1. */
double chartScore(double value, std::size_t k) noexcept {
  const double p50 = analysis::chartFeatureP50()[k];
  const double p90 = analysis::chartFeatureP90()[k];
  if (p50 >= p90) return 0.0;
  return std::clamp((value - p50) / (p90 - p50), 0.0, 1.0);
}

void PerSampleWidthCorrection::prepare(double sampleRate) noexcept {
  sampleRate_ = referenceStageRate(sampleRate);
  const double r = sampleRate_;
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double lo = kBands[b].lo, hi = kBands[b].hi;
    const double f0 = std::sqrt(lo * hi);
    const double centre = f0 < 10.0 ? 10.0 : std::min(f0, 0.45 * r);
    const double q = std::max(f0 / std::max(hi - lo, 1.0), 0.1);
    BandState& band = bands_[b];
    band.mid.c = band.side.c = cookbook::bandPass(centre, q, r);
    band.centreHz = centre;
    const double w = 2.0 * std::numbers::pi * centre / r;
    band.cosw = std::cos(w);
    band.alpha = std::sin(w) / 2.0;  // Q 1
    designPeak(band, 0.0);
  }
  windowLength_ = static_cast<std::size_t>(std::max(std::floor(r), 1.0));
  smoothing_ = smoothingCoefficient(0.05, r);
  prepared_ = true;
  reset();
}

void PerSampleWidthCorrection::reset() noexcept {
  for (BandState& band : bands_) {
    band.mid.reset();
    band.side.reset();
    band.peak.reset();
    band.midSum = band.sideSum = 0.0;
  }
  fullMid_ = fullSide_ = 0.0;
  targetDb_ = {};
  smoothedDb_ = {};
  controller_.reset();
  windowCount_ = 0;
  balance_ = 1.0;
}

void PerSampleWidthCorrection::setSettings(const WidthCorrectionStageSettings& settings) noexcept {
  settings_ = settings;
  controller_.setSettings({settings.neighbourWeight, settings.fluxTarget, settings.maxBoostDb, settings.maxCutDb,
                           settings.minBalance, settings.protectedLowBands});
}

void PerSampleWidthCorrection::designPeak(BandState& band, double gainDb) noexcept {
  const double a = std::pow(10.0, gainDb / 40.0);
  const double a0 = 1.0 + band.alpha / a;
  band.peak.c = {(1.0 + band.alpha * a) / a0, -2.0 * band.cosw / a0, (1.0 - band.alpha * a) / a0, -2.0 * band.cosw / a0,
                 (1.0 - band.alpha / a) / a0};
}

void PerSampleWidthCorrection::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!prepared_ || !settings_.enabled || left.data() == right.data()) return;
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    const double l = left[i], r = right[i];
    double s = (l - r) / 2.0;
    const double m = (l + r) / 2.0;
    for (BandState& band : bands_) {
      const double bm = band.mid.process(m);
      const double bs = band.side.process(s);
      band.midSum += bm * bm;
      band.sideSum += bs * bs;
    }
    fullMid_ += m * m;
    fullSide_ += s * s;
    for (std::size_t b = 0; b < kBandCount; ++b) {
      double& v = smoothedDb_[b];
      v = smoothing_ * v + (1.0 - smoothing_) * targetDb_[b];
      if (std::abs(v) > 1e-6) {
        designPeak(bands_[b], v);
        s = bands_[b].peak.process(s);
      }
    }
    left[i] = static_cast<float>(m + s);
    right[i] = static_cast<float>(m - s);
    if (++windowCount_ >= windowLength_) {
      windowCount_ = 0;
      updateWindow();
    }
  }
}

void PerSampleWidthCorrection::updateWindow() noexcept {
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double sum = bands_[b].midSum + bands_[b].sideSum;
    lastShare_[b] = sum > 0.0 ? bands_[b].sideSum / sum * 100.0 : 0.0;
  }
  const double full = fullMid_ + fullSide_;
  balance_ = full > 0.0 ? (fullMid_ - fullSide_) / full : 1.0;
  history_[historyWrite_] = full > 0.0 ? fullSide_ / full * 100.0 : 0.0;
  historyWrite_ = (historyWrite_ + 1) % kHistory;
  historyCount_ = std::min(historyCount_ + 1, kHistory);

  if (historyCount_ >= 3) {
    // The seconds in the order they happened: once the ring has wrapped, the oldest sits at the
    // write index, and storage order would put the newest second next to the oldest.
    const std::size_t n = historyCount_;
    const std::size_t oldest = n < kHistory ? 0 : historyWrite_;
    const auto at = [&](std::size_t i) { return history_[(oldest + i) % kHistory]; };
    double change = 0.0, mean = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) change += std::abs(at(i) - at(i - 1));
      mean += at(i);
    }
    mean /= static_cast<double>(n);
    double squares = 0.0;
    for (std::size_t i = 0; i < n; ++i) squares += (at(i) - mean) * (at(i) - mean);
    const double flux = change / static_cast<double>(n - 1);
    const double spread = std::sqrt(squares / static_cast<double>(n));
    double jagged = 0.0;
    for (std::size_t b = 0; b + 1 < kBandCount; ++b) jagged += std::abs(lastShare_[b + 1] - lastShare_[b]);
    jagged *= 0.125;
    instability_ = std::max({chartScore(spread, 1), chartScore(jagged, 2), chartScore(flux, 0)});
  }

  const auto corrections = controller_.update(lastShare_, settings_.targetSharePercent, balance_, 1.0);
  const double depth = std::clamp(settings_.depth, 0.0, 1.0);
  for (std::size_t b = 0; b < kBandCount; ++b) targetDb_[b] = corrections[b] * depth * instability_;
  for (BandState& band : bands_) band.midSum = band.sideSum = 0.0;
  fullMid_ = fullSide_ = 0.0;
}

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
};

TEST(WidthCorrectionBlockPasses, StayWithin1e7OfThePerSampleFormWithTheSameReadouts) {
  WidthCorrectionStageSettings settings;
  settings.enabled = true;
  settings.targetSharePercent.fill(25.0);
  settings.fluxTarget = 2.0;
  settings.depth = 1.0;
  settings.protectedLowBands = 0;
  settings.minBalance = -1.0;
  const Case cases[] = {{48000.0, 512}, {44100.0, 1}, {96000.0, 17}, {48000.0, 4096}, {32000.0, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
    WidthCorrectionStage stage;
    PerSampleWidthCorrection reference;
    stage.prepare(c.rate);
    reference.prepare(c.rate);
    stage.setSettings(settings);
    reference.setSettings(settings);
    auto [left, right] = jumpingImage(c.rate, 7);
    bool corrected = false;
    const double worst = test::largestDifferenceSideBySide(
        stage, reference, left, right, true, c.block, [](std::size_t) {},
        [&](std::size_t block) {
          for (std::size_t b = 0; b < kBandCount; ++b) {
            ASSERT_NEAR(stage.smoothedCorrectionDb()[b], reference.smoothedCorrectionDb()[b], 1e-9) << block;
            ASSERT_NEAR(stage.targetCorrectionDb()[b], reference.targetCorrectionDb()[b], 1e-9) << block;
            ASSERT_NEAR(stage.lastSideSharePercent()[b], reference.lastSideSharePercent()[b], 1e-9) << block;
            corrected = corrected || stage.targetCorrectionDb()[b] != 0.0;
          }
          ASSERT_NEAR(stage.instability(), reference.instability(), 1e-9) << block;
          ASSERT_NEAR(stage.balance(), reference.balance(), 1e-9) << block;
        });
    EXPECT_TRUE(corrected) << "the image should have been unstable enough to correct";
    EXPECT_LE(worst, 1e-7);
  }
}

}  // namespace
}  // namespace corvane::dsp
