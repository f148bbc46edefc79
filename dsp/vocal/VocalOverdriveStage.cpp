#include "dsp/vocal/VocalOverdriveStage.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace corvane::dsp {

namespace {

constexpr double kKnee = 0.6;    // linear up to here
constexpr double kWidth = 0.35;  // soft region; the ceiling is kKnee + kWidth = 0.95

double logCosh(double y) noexcept {
  const double a = std::abs(y);
  return a + std::log1p(std::exp(-2.0 * a)) - std::numbers::ln2;
}

double clipResidual(double r) noexcept {
  const double a = std::abs(r);
  if (a <= kKnee) return 0.0;
  return std::copysign(kKnee + kWidth * std::tanh((a - kKnee) / kWidth), r) - r;
}

// Antiderivative of the clipper's residual f(r) - r (0 inside the linear region).
double clipAntiderivative(double r) noexcept {
  const double a = std::abs(r);
  if (a <= kKnee) return 0.0;
  return -(r * r - kKnee * kKnee) / 2.0 + kKnee * (a - kKnee) + kWidth * kWidth * logCosh((a - kKnee) / kWidth);
}

// The filter sections clear a state that decays below 1e-30 and have no other guard.
constexpr double kStateFloor = 1e-30;

}  // namespace

void VocalOverdriveStage::setSettings(VocalOverdriveSettings s) noexcept {
  mode_.store(s.mode, std::memory_order_relaxed);
  drive_.store(sanitise(s.drive, 0.0, 1.0, 0.0), std::memory_order_relaxed);
}

double VocalOverdriveStage::driveTarget() const noexcept {
  const double drive = drive_.load(std::memory_order_relaxed);
  return mode_.load(std::memory_order_relaxed) == 1 && drive > 0.0 ? drive : 0.0;
}

void VocalOverdriveStage::prepare(double sampleRate) noexcept {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 8000.0) : 48000.0;
  smoothingCoeff_ = smoothingCoefficient(0.005, sampleRate_);
  smoothedDrive_ = mode_.load(std::memory_order_relaxed) == 1 ? drive_.load(std::memory_order_relaxed) : 0.0;
  buildFilters(smoothedDrive_);
  builtDrive_ = -1.0;
  for (auto& ch : channels_) {
    for (auto& section : ch.sections) section.reset();
    ch.clipperInput = ch.clipperAntiderivative = 0.0;
  }
}

void VocalOverdriveStage::buildFilters(double drive) noexcept {
  const double x = std::clamp(drive, 0.0, 1.0);
  const double rate = std::max(1000.0, sampleRate_);
  const double edge = 0.49 * rate;
  const auto highPass = cookbook::highPass(std::min(edge, 20.0 + 100.0 * x), 0.707, rate);
  const auto scoop = cookbook::peaking(std::min(edge, 380.0), 1.05, -12.0 * x, rate);
  const auto bite = cookbook::peaking(std::min(edge, 1650.0), 0.8, 4.0 * x, rate);
  const auto darken = cookbook::highShelf(std::min(edge, 6800.0), -11.0 * x, 0.9, rate);
  for (auto& ch : channels_) {
    ch.sections[0].c = highPass;
    ch.sections[1].c = scoop;
    ch.sections[2].c = bite;
    ch.sections[3].c = darken;
  }
  preGain_ = std::pow(10.0, 13.0 * x / 20.0);
  postGain_ = std::pow(10.0, -9.36 * x / 20.0);  // 72 % of the pre-gain given back
  builtDrive_ = drive;
}

void VocalOverdriveStage::process(std::span<float> samples) noexcept { processChannels(samples, {}, false); }

void VocalOverdriveStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  processChannels(left, right, true);
}

void VocalOverdriveStage::processChannels(std::span<float> left, std::span<float> right, bool stereo) noexcept {
  const std::size_t n = stereo ? std::min(left.size(), right.size()) : left.size();
  const double target = driveTarget();
  if (target == 0.0 && smoothedDrive_ <= 1e-6) {
    smoothedDrive_ = 0.0;
    return;
  }
  const int channelCount = stereo ? 2 : 1;
  std::array<float*, 2> data{left.data(), stereo ? right.data() : nullptr};

  for (std::size_t i = 0; i < n; ++i) {
    smoothTowards(smoothedDrive_, target, smoothingCoeff_);
    if (std::abs(smoothedDrive_ - builtDrive_) > 0.002) buildFilters(smoothedDrive_);
    const double wet = smoothedDrive_;
    for (int c = 0; c < channelCount; ++c) {
      const auto k = static_cast<std::size_t>(c);
      Channel& ch = channels_[k];
      auto& s = ch.sections;
      const double x = finiteSample(data[k][i]);
      const double r =
          preGain_ *
          s[2].processFlushed(s[1].processFlushed(s[0].processFlushed(x, kStateFloor), kStateFloor), kStateFloor);
      // Antiderivative anti-aliasing: the residual averaged over the step from the previous input.
      const double u = clipAntiderivative(r);
      const double step = r - ch.clipperInput;
      const double residual =
          std::abs(step) >= 1e-6 ? (u - ch.clipperAntiderivative) / step : clipResidual(0.5 * (r + ch.clipperInput));
      ch.clipperInput = r;
      ch.clipperAntiderivative = u;
      const double w = s[3].processFlushed(r + residual, kStateFloor);
      data[k][i] = clampOutput(x + (w * postGain_ - x) * wet, 4.0);
    }
  }
}

}  // namespace corvane::dsp
