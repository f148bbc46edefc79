#include "dsp/master/OutputProtector.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

// The required gain aims 0.12 dB under the ceiling, so the interpolated estimate's small
// underestimate between its four phases rarely reaches the hard clamp.
constexpr double kTargetBelowCeiling = 0.9862794856312105;
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 768000.0;
constexpr double kSampleLimit = 16.0;
// Gains of 1, 2 and 3 dB reduction: 10^(-n/20).
constexpr double kGainAt1Db = 0.8912509381337456;
constexpr double kGainAt2Db = 0.7943282347242815;
constexpr double kGainAt3Db = 0.7079457843841379;
// The release's depth term, 0.35·clamp(-20·log10(g)/3, 0, 1), is at its cap below 3 dB of
// reduction, and at most 0.35·20/(3·ln 10)·(1 - g)/g: both with a margin of 1e-9.
constexpr double kDepthCapGain = kGainAt3Db * (1.0 - 1e-9);
constexpr double kDepthBound = 0.35 * 20.0 / (3.0 * std::numbers::ln10) * (1.0 + 1e-9);
// Keeps the quiet test on the safe side of the rounding in the interpolation sums.
constexpr double kQuietMargin = 1.0 - 1e-9;

double coefficientFor(double seconds, double rate) noexcept { return smoothingCoefficientFloored(seconds, rate); }

double reductionDb(double gain) noexcept {
  if (gain >= 1.0) return 0.0;  // spares a logarithm per sample while nothing is reduced
  return std::clamp(-20.0 * std::log10(std::max(gain, 1e-12)), 0.0, 60.0);
}

}  // namespace

OutputProtector::OutputProtector() { buildTruePeakCoefficients(); }

double OutputProtector::ceilingToLinear(double ceilingDb) noexcept {
  if (ceilingDb < -3.0) return 0.7079457843841379;
  return std::pow(10.0, std::min(ceilingDb, -0.1) / 20.0);
}

OutputProtector::ReleaseTimes OutputProtector::releaseTimes(double releaseMs) noexcept {
  const double r = std::isfinite(releaseMs) ? std::clamp(releaseMs, 20.0, 500.0) : 120.0;
  const double medium = std::clamp(r, 55.0, 250.0);
  const double fast = r / 2.0 < 55.0 ? 55.0 : std::min(medium, r / 2.0);
  const double slow = 2.1 * r < medium ? medium : std::min(2.1 * r, 250.0);
  return {fast, medium, slow};
}

void OutputProtector::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, kMinRate, kMaxRate);
  lookaheadSamples_ = std::max(4, static_cast<int>(std::ceil(0.0015 * sampleRate_)));
  holdSamples_ = lookaheadSamples_ < 13 ? 0 : lookaheadSamples_ - 12;
  delayLeft_.assign(static_cast<std::size_t>(lookaheadSamples_), 0.0);
  delayRight_.assign(static_cast<std::size_t>(lookaheadSamples_), 0.0);
  buildTruePeakCoefficients();
  c3ms_ = coefficientFor(0.003, sampleRate_);
  c50ms_ = coefficientFor(0.050, sampleRate_);
  c15ms_ = coefficientFor(0.015, sampleRate_);
  c350ms_ = coefficientFor(0.350, sampleRate_);
  prepared_ = true;
  reset();
}

void OutputProtector::reset() noexcept {
  std::fill(delayLeft_.begin(), delayLeft_.end(), 0.0);
  std::fill(delayRight_.begin(), delayRight_.end(), 0.0);
  writeIndex_ = 0;
  history_ = {};
  gain_ = 1.0;
  enableMix_ = storedEnabled_ >= 0.5f ? 1.0 : 0.0;
  ceiling_ = ceilingToLinear(storedCeilingDbtp_);
  holdCounter_ = 0;
  activity_ = 0.0;
  statMinGain_ = statGainProduct_ = 1.0;
  statGainExponent_ = 0;
  statCount_ = statOver1_ = statOver2_ = statOver3_ = statClamped_ = 0;
  currentReductionDb_ = maxReductionDb_ = meanReductionDb_ = 0.0f;
  samplesOver1Db_ = samplesOver2Db_ = samplesOver3Db_ = clampedSamples_ = 0;
}

void OutputProtector::setSettings(const OutputProtectorSettings& settings) noexcept {
  storedEnabled_ = settings.enabled ? 1.0f : 0.0f;
  storedCeilingDbtp_ = static_cast<float>(sanitise(settings.ceilingDbtp, -3.0, -0.1, -1.0));
  storedReleaseMs_ = static_cast<float>(sanitise(settings.releaseMs, 20.0, 500.0, 120.0));
}

void OutputProtector::buildTruePeakCoefficients() noexcept {
  for (int p = 0; p < kPhases; ++p) taps_[static_cast<std::size_t>(p)] = WindowedSinc::phase(0.25 * p);
  tapMagnitudeSum_ = 1.0;
  for (std::size_t p = 1; p < kPhases; ++p) {
    double sum = 0.0;
    for (double h : taps_[p]) sum += std::abs(h);
    tapMagnitudeSum_ = std::max(tapMagnitudeSum_, sum);
  }
  for (std::size_t k = 0; k < kTaps; ++k) {
    lanedTaps_[k][0] = lanes::Lanes2{taps_[1][k], taps_[2][k]};
    lanedTaps_[k][1] = lanes::Lanes2{taps_[3][k], 0.0};
  }
}

double OutputProtector::pushTruePeakSample(int channel, double x, double quietLevel) noexcept {
  History& h = history_[static_cast<std::size_t>(channel)];
  const double* newestFirst = h.samples.push(x);  // x[n - k] = newestFirst[-k], all in one straight run

  // While every sample in the history is quiet, no phase can reach the required-gain threshold
  // (|y| ≤ Σ|h|·max|x|), so the estimate cannot change the gain and the dot products are spared.
  if (std::abs(x) > quietLevel)
    h.loudCountdown = kTaps;
  else if (h.loudCountdown > 0)
    --h.loudCountdown;
  if (h.loudCountdown == 0) return std::abs(x);

  return interpolatedPeak(newestFirst);
}

double OutputProtector::interpolatedPeak(const double* newestFirst) const noexcept {
  double peak = std::abs(newestFirst[0]);
  peak = std::max(peak, std::abs(newestFirst[-12]));  // phase 0: the sample 12 back
  // The four phases run side by side as two-lane vectors ({1, 2} and {3, 0}), each split over
  // even and odd taps, so the sums form four short independent chains instead of one long one.
  lanes::Lanes2 evenA{0.0, 0.0}, oddA{0.0, 0.0}, evenB{0.0, 0.0}, oddB{0.0, 0.0};
  std::size_t k = 0;
  for (; k + 1 < kTaps; k += 2) {
    const double x0 = newestFirst[-static_cast<std::ptrdiff_t>(k)];
    const double x1 = newestFirst[-static_cast<std::ptrdiff_t>(k + 1)];
    evenA += lanedTaps_[k][0] * x0;
    evenB += lanedTaps_[k][1] * x0;
    oddA += lanedTaps_[k + 1][0] * x1;
    oddB += lanedTaps_[k + 1][1] * x1;
  }
  const double xLast = newestFirst[-static_cast<std::ptrdiff_t>(k)];
  const lanes::Lanes2 sumA = evenA + oddA + lanedTaps_[k][0] * xLast;
  const lanes::Lanes2 sumB = evenB + oddB + lanedTaps_[k][1] * xLast;
  for (const double y : {sumA[0], sumA[1], sumB[0]})
    if (std::isfinite(y)) peak = std::max(peak, std::abs(y));
  if (!std::isfinite(peak)) return 0.0;
  return std::min(peak, 32.0);
}

void OutputProtector::run(float* left, float* right, std::size_t frames, bool latencyOnly) noexcept {
  const double enableTarget = std::clamp(finiteOr(storedEnabled_, 0.0), 0.0, 1.0);
  const double ceilingTarget = ceilingToLinear(storedCeilingDbtp_);
  const ReleaseTimes release = releaseTimes(storedReleaseMs_);
  const double cFast = coefficientFor(release.fastMs / 1000.0, sampleRate_);
  const double cMedium = coefficientFor(release.mediumMs / 1000.0, sampleRate_);
  const double cSlow = coefficientFor(release.slowMs / 1000.0, sampleRate_);
  const auto lookahead = static_cast<std::uint64_t>(lookaheadSamples_);

  for (std::size_t n = 0; n < frames; ++n) {
    // 1. Enable: on at once, off over 3 ms.
    if (enableTarget > enableMix_) {
      enableMix_ = enableTarget;
    } else {
      enableMix_ = c3ms_ * enableMix_ + (1.0 - c3ms_) * enableTarget;
      if (enableMix_ < 1e-6 && enableTarget <= 0.0) enableMix_ = 0.0;
    }
    // 2. Ceiling: down at once, up over 50 ms.
    if (ceilingTarget < ceiling_) {
      ceiling_ = ceilingTarget;
      // A lower ceiling may make history samples loud that were quiet: evaluate them again.
      for (auto& h : history_) h.loudCountdown = kTaps;
    } else {
      ceiling_ = ceilingTarget + (ceiling_ - ceilingTarget) * c50ms_;
    }
    if (!(std::isfinite(ceiling_) && ceiling_ > 0.0)) ceiling_ = ceilingTarget;

    // 3. Sanitised input and its true-peak estimate.
    const double quietLevel = kTargetBelowCeiling * ceiling_ * kQuietMargin / tapMagnitudeSum_;
    const double inL = std::clamp(finiteSample(left[n]), -kSampleLimit, kSampleLimit);
    double peak = std::max(pushTruePeakSample(0, inL, quietLevel), 0.0);
    double inR = 0.0;
    if (right != nullptr) {
      inR = std::clamp(finiteSample(right[n]), -kSampleLimit, kSampleLimit);
      peak = std::max(peak, pushTruePeakSample(1, inR, quietLevel));
    }

    // 4. Required gain.
    const double target = kTargetBelowCeiling * ceiling_;
    const double required = std::clamp(peak > target ? target / peak : 1.0, 0.0, 1.0);

    // 5. Limiting activity steers the release towards its slow end under sustained limiting.
    if (required < 0.999999999999)
      activity_ = c15ms_ * activity_ + (1.0 - c15ms_) * 1.0;
    else
      activity_ = c350ms_ * activity_;
    activity_ = std::isfinite(activity_) ? std::clamp(activity_, 0.0, 1.0) : 0.0;

    // 6. Gain: instant attack, hold, program-dependent release.
    if (required < gain_) {
      gain_ = required;
      holdCounter_ = holdSamples_;
    } else if (holdCounter_ > 0) {
      --holdCounter_;
    } else {
      // The depth term is at most 0.35, so under sustained limiting the activity decides alone and
      // the logarithm is spared.
      double q = activity_;
      if (activity_ < 0.35) {
        // The depth term is spared its logarithm where its bounds already decide: past 3 dB of
        // reduction it is at its cap, and since -ln g ≤ (1 - g)/g it stays under an activity
        // above that bound. Both tests keep a margin of 1e-9 and leave the edges to the logarithm.
        if (gain_ < kDepthCapGain) {
          q = 0.35;
        } else if (!(activity_ >= kDepthBound * (1.0 - gain_) / gain_)) {
          const double depth = gain_ >= 1.0 ? 0.0 : -20.0 * std::log10(std::max(gain_, 1e-12)) / 3.0;
          q = std::max(std::clamp(depth, 0.0, 1.0) * 0.35, activity_);
        }
      }
      const double s = q <= 0.5 ? cFast + (cMedium - cFast) * 2.0 * q : cMedium + (cSlow - cMedium) * 2.0 * (q - 0.5);
      gain_ = s * gain_ + (1.0 - s) * required;
    }
    if (!std::isfinite(gain_)) gain_ = 1.0;
    gain_ = std::clamp(gain_, 0.0, 1.0);

    // 7. Effective gain.
    const double effective = latencyOnly ? 1.0 : (gain_ - 1.0) * enableMix_ + 1.0;

    // 8. Statistics. The reduction in dB is -20·log10 of the gain, so the sum of reductions is
    // kept as the product of the gains (mantissa and binary exponent) and the thresholds as gains:
    // no logarithm per sample. Gains are at least 1e-3 here, the 60 dB bound of a reading.
    if (!latencyOnly && enableMix_ > 0.0) {
      const double g = std::clamp(effective, 1e-3, 1.0);
      statMinGain_ = std::min(statMinGain_, g);
      statGainProduct_ *= g;
      if (statGainProduct_ < 1e-200) {
        int exponent = 0;
        statGainProduct_ = std::frexp(statGainProduct_, &exponent);
        statGainExponent_ += exponent;
      }
      ++statCount_;
      if (g < kGainAt1Db) ++statOver1_;
      if (g < kGainAt2Db) ++statOver2_;
      if (g < kGainAt3Db) ++statOver3_;
    }

    // 9. The gain found for the entering sample is applied to the one leaving, look-ahead later.
    const auto slot = static_cast<std::size_t>(writeIndex_);
    auto emit = [&](std::vector<double>& delay, double in, float& out) {
      double y = delay[slot] * effective;
      if (!std::isfinite(y)) y = 0.0;
      delay[slot] = in;
      if (latencyOnly) {
        out = static_cast<float>(std::clamp(y, -kSampleLimit, kSampleLimit));
        return;
      }
      const double clamped = std::clamp(y, -ceiling_, ceiling_);
      if (enableMix_ > 0.0 && clamped != y) ++statClamped_;
      if (enableMix_ >= 1.0) {
        // Fully engaged the ceiling is a promise about the written float, so the rounding to single
        // precision must not carry a sample past it either.
        float f = static_cast<float>(clamped);
        if (std::abs(double(f)) > ceiling_) f = std::nextafter(f, 0.0f);
        out = f;
        return;
      }
      y = y + enableMix_ * (clamped - y);
      out = static_cast<float>(std::clamp(y, -kSampleLimit, kSampleLimit));
    };
    emit(delayLeft_, inL, left[n]);
    if (right != nullptr) emit(delayRight_, inR, right[n]);

    // 10.
    writeIndex_ = writeIndex_ + 1 == lookahead ? 0 : writeIndex_ + 1;
  }

  currentReductionDb_ = static_cast<float>(reductionDb((gain_ - 1.0) * enableMix_ + 1.0));
  maxReductionDb_ = static_cast<float>(reductionDb(statMinGain_));
  const double sumDb = -20.0 * (std::log10(statGainProduct_) +
                                static_cast<double>(statGainExponent_) * std::numbers::ln2 / std::numbers::ln10);
  meanReductionDb_ = statCount_ > 0 ? static_cast<float>(std::max(sumDb, 0.0) / static_cast<double>(statCount_)) : 0.0f;
  samplesOver1Db_ = statOver1_;
  samplesOver2Db_ = statOver2_;
  samplesOver3Db_ = statOver3_;
  clampedSamples_ = statClamped_;
}

void OutputProtector::process(std::span<float> block) noexcept {
  if (!prepared_ || block.empty()) return;
  run(block.data(), nullptr, block.size(), false);
}

void OutputProtector::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (!prepared_ || frames == 0) return;
  run(left.data(), right.data(), frames, false);
}

void OutputProtector::processLatencyOnly(std::span<float> block) noexcept {
  if (!prepared_ || block.empty()) return;
  run(block.data(), nullptr, block.size(), true);
}

void OutputProtector::processLinkedLatencyOnly(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (!prepared_ || frames == 0) return;
  run(left.data(), right.data(), frames, true);
}

}  // namespace corvane::dsp
