#include "dsp/vocal/PremixExpander.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"
#include "dsp/VectorMath.h"

namespace corvane::dsp {

namespace {

constexpr double kMaxDepthDb = 16.0;
constexpr double kKneeHalfWidthDb = 3.0;
// Within this of 0 dB the gain counts as open and the samples are left alone.
constexpr double kOpenDb = -0.0001;

}  // namespace

void PremixExpander::prepare(double sampleRate) noexcept {
  const double rate = std::max(sampleRate, 1.0);
  coefficients_.attack = smoothingCoefficient(0.002, rate);
  coefficients_.release = smoothingCoefficient(0.15, rate);
  coefficients_.detector = smoothingCoefficient(0.008, rate);
  reset();
}

// A threshold that is not a number keeps the expander open; a depth that is not one switches it off.
void PremixExpander::setSettings(const PremixExpanderSettings& settings) noexcept {
  settings_.thresholdDb = settings.thresholdDb;
  settings_.depthDb = std::min(settings.depthDb, kMaxDepthDb);
}

double PremixExpander::staticGainDb(double envelopeDb, const PremixExpanderSettings& settings) noexcept {
  const double over = envelopeDb - settings.thresholdDb;
  double reduction = 0.0;
  if (over <= -kKneeHalfWidthDb)
    reduction = -over;
  else if (over < kKneeHalfWidthDb)
    reduction = (kKneeHalfWidthDb - over) * (kKneeHalfWidthDb - over) / (4.0 * kKneeHalfWidthDb);
  return -std::min(reduction, settings.depthDb);
}

void PremixExpander::process(std::span<float> block) noexcept { run(block.data(), nullptr, block.size()); }

void PremixExpander::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (right.empty()) {
    process(left);
    return;
  }
  run(left.data(), right.data(), std::min(left.size(), right.size()));
}

void PremixExpander::run(float* left, float* right, std::size_t frames) noexcept {
  if (!(settings_.depthDb > 0.0)) {
    state_.gainDb = 0.0;
    return;
  }
  for (std::size_t start = 0; start < frames; start += kChunk)
    runChunk(left + start, right != nullptr ? right + start : nullptr, std::min(kChunk, frames - start));
}

void PremixExpander::runChunk(float* left, float* right, std::size_t frames) noexcept {
  auto& [envelope, gainDb] = state_;
  const auto& c = coefficients_;
  // The detector first: it does not depend on the gain, so its levels' logarithms go in one batch.
  for (std::size_t i = 0; i < frames; ++i) {
    const double peak = std::max(std::abs(static_cast<double>(left[i])),
                                 right != nullptr ? std::abs(static_cast<double>(right[i])) : 0.0);
    envelope = c.detector * envelope + (1.0 - c.detector) * peak;
    level_[i] = std::max(envelope, 1e-9);
  }
  vectormath::log10(std::span(level_).first(frames), levelLog_);
  std::size_t closed = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double levelDb = 20.0 * levelLog_[i];
    // Within a hair of either end of the knee the vector logarithm may fall on the other side of
    // it than the C library's: there the C library decides, so the curve takes the same branch.
    const double over = levelDb - settings_.thresholdDb;
    if (std::abs(std::abs(over) - kKneeHalfWidthDb) < 1e-9) levelDb = 20.0 * std::log10(level_[i]);
    const double target = staticGainDb(levelDb, settings_);
    // Deeper reduction follows slowly, a returning signal opens the gain fast.
    const double k = target <= gainDb ? c.release : c.attack;
    gainDb = k * gainDb + (1.0 - k) * target;
    if (gainDb > kOpenDb) {
      gainDb = 0.0;
      continue;
    }
    closed_[closed] = i;
    exponent_[closed] = gainDb / 20.0;
    ++closed;
  }
  // The gains of the samples the expander closes on, in one batch of powers.
  vectormath::exp10(std::span(exponent_).first(closed), gain_);
  for (std::size_t j = 0; j < closed; ++j) {
    const auto gain = static_cast<float>(gain_[j]);
    left[closed_[j]] *= gain;
    if (right != nullptr) right[closed_[j]] *= gain;
  }
}

}  // namespace corvane::dsp
