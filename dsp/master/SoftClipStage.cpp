#include "dsp/master/SoftClipStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"
#include "dsp/master/OutputProtector.h"

namespace corvane::dsp {

namespace {

constexpr double kLimit = 32.0;

/** ln cosh(z) for z ≥ 0 without overflow: z + log1p(e^-2z) - ln 2. */
double logCosh(double z) noexcept { return z + std::log1p(std::exp(-2.0 * z)) - std::numbers::ln2; }

/** The input as the clip sees it: finite, within ±kLimit. */
double clipInput(float sample) noexcept { return std::clamp(finiteSample(sample), -kLimit, kLimit); }

/** Whether every sample of the block, and the one before it, lies inside the knee of ceiling c
    (|x/c| ≤ 1, the test the per-sample loop makes). */
bool insideKnee(const float* x, std::size_t frames, double previous, double c) noexcept {
  int inside = std::abs(previous / c) <= 1.0;
  for (std::size_t n = 0; n < frames; ++n) inside &= std::abs(clipInput(x[n]) / c) <= 1.0;
  return inside != 0;
}

/** The excess of the knee over the straight line. */
double excess(double u) noexcept { return SoftClipStage::knee(u) - u; }

/** Antiderivative of the excess (0 inside ±1). */
double excessIntegral(double u) noexcept {
  const double a = std::abs(u);
  if (a <= 1.0) return 0.0;
  return (a - 1.0) - (u * u - 1.0) / 2.0 + logCosh(4.0 * (a - 1.0)) / 16.0;
}

}  // namespace

double SoftClipStage::knee(double u) noexcept {
  const double a = std::abs(u);
  if (a <= 1.0) return u;
  return std::copysign(1.0 + std::tanh(4.0 * (a - 1.0)) / 4.0, u);
}

double SoftClipStage::storedCeilingLinear() const noexcept {
  return OutputProtector::ceilingToLinear(storedCeilingDb_);
}

void SoftClipStage::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  c5ms_ = smoothingCoefficientFloored(0.005, sampleRate_);
  reset();
}

void SoftClipStage::reset() noexcept {
  enable_ = storedEnabled_ >= 0.5f ? 1.0 : 0.0;
  ceiling_ = storedCeilingLinear();
  amount_ = storedAmount_;
  previous_ = {};
  integral_ = {};
  integralCeiling_ = {-1.0, -1.0};
  clipReductionDb_ = 0.0f;
}

void SoftClipStage::setSettings(const SoftClipStageSettings& settings) noexcept {
  storedEnabled_ = settings.enabled ? 1.0f : 0.0f;
  storedCeilingDb_ = static_cast<float>(sanitise(settings.ceilingDb, -3.0, -0.1, -1.0));
  storedAmount_ = static_cast<float>(sanitise(settings.amount, 0.0, 1.0, 0.0));
}

bool SoftClipStage::runInsideKnee(float* left, float* right, std::size_t frames) noexcept {
  const double enableTarget = storedEnabled_ >= 0.5f ? 1.0 : 0.0;
  // At rest a smoother's step leaves it where it is, so the ceiling and the mix hold for the block.
  const auto rests = [this](double value, double target) {
    double next = value;
    smoothTowards(next, target, c5ms_);
    return next == value;
  };
  if (!(rests(enable_, enableTarget) && rests(ceiling_, storedCeilingLinear()) && rests(amount_, storedAmount_)))
    return false;
  const double c = std::max(ceiling_, 1e-4);
  if (enable_ * amount_ == 0.0) return false;
  if (!insideKnee(left, frames, previous_[0], c)) return false;
  if (right != nullptr && !insideKnee(right, frames, previous_[1], c)) return false;

  // Inside the knee the excess is 0: each sample leaves as x + 0 (which turns -0 into +0), the
  // antiderivatives are 0 and no sample is reduced.
  const auto pass = [&](float* x, std::size_t channel) {
    double last = previous_[channel];
    for (std::size_t n = 0; n < frames; ++n) {
      last = clipInput(x[n]);
      x[n] = static_cast<float>(last + 0.0);
    }
    previous_[channel] = last;
    integral_[channel] = 0.0;
    integralCeiling_[channel] = c;
  };
  pass(left, 0);
  if (right != nullptr) pass(right, 1);
  clipReductionDb_ = 0.0f;
  return true;
}

void SoftClipStage::run(float* left, float* right, std::size_t frames) noexcept {
  if (runInsideKnee(left, right, frames)) return;
  const double enableTarget = storedEnabled_ >= 0.5f ? 1.0 : 0.0;
  const double ceilingTarget = storedCeilingLinear();
  const double amountTarget = storedAmount_;
  double maxRatio = 1.0;

  auto clipOne = [&](float& sample, std::size_t channel, double c, double mix) {
    double& previous = previous_[channel];
    const double x = clipInput(sample);
    if (mix == 0.0) {  // nothing of the excess is applied: the clamped input leaves as it is
      integralCeiling_[channel] = -1.0;
      previous = x;
      sample = static_cast<float>(x);
      return;
    }
    const double u = x / c;
    const double u0 = previous / c;
    double delta = 0.0;
    if (std::abs(u) <= 1.0 && std::abs(u0) <= 1.0) {
      integral_[channel] = 0.0;  // inside the knee the antiderivative is 0
      integralCeiling_[channel] = c;
    } else {
      // The previous sample's antiderivative is reused while the ceiling holds still: it halves
      // the transcendental work when clipping hard.
      const double integral0 = c == integralCeiling_[channel] ? integral_[channel] : excessIntegral(u0);
      const double integral = excessIntegral(u);
      integral_[channel] = integral;
      integralCeiling_[channel] = c;
      if (std::abs(u - u0) < 1e-5)
        delta = excess((u + u0) / 2.0);
      else
        delta = (integral - integral0) / (u - u0);
      if (!std::isfinite(delta)) delta = excess(u);
    }
    const double y = std::clamp(finiteOr(x + delta * c * mix, 0.0), -kLimit, kLimit);
    // The largest reduction is the largest ratio |x|/|y|: one logarithm per block, not two per sample.
    if (mix > 1e-4 && std::abs(x) > c)
      maxRatio = std::max(maxRatio, std::max(std::abs(x), 1e-12) / std::max(std::abs(y), 1e-12));
    previous = x;
    sample = static_cast<float>(y);
  };

  for (std::size_t n = 0; n < frames; ++n) {
    smoothTowards(enable_, enableTarget, c5ms_);
    smoothTowards(ceiling_, ceilingTarget, c5ms_);
    smoothTowards(amount_, amountTarget, c5ms_);
    const double c = std::max(ceiling_, 1e-4);
    const double mix = enable_ * amount_;
    clipOne(left[n], 0, c, mix);
    if (right != nullptr) clipOne(right[n], 1, c, mix);
  }
  clipReductionDb_ = static_cast<float>(std::clamp(20.0 * std::log10(maxRatio), 0.0, 24.0));
}

void SoftClipStage::process(std::span<float> block) noexcept {
  if (block.empty()) return;
  run(block.data(), nullptr, block.size());
}

void SoftClipStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;
  run(left.data(), right.data(), frames);
}

}  // namespace corvane::dsp
