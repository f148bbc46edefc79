#include "dsp/master/LoudnessMatcher.h"

#include <algorithm>
#include <cmath>

namespace corvane::dsp {

namespace {
constexpr double kInputLimit = 16.0;
constexpr double kOutputLimit = 32.0;
}  // namespace

void LoudnessMatcher::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  // A simplified K-weighting: +4 dB high shelf near 1.68 kHz and a 38 Hz high-pass.
  const BiquadCoefficients shelf = cookbook::highShelf(std::min(1681.974, 0.45 * sampleRate_), 4.0, 1.0, sampleRate_);
  const BiquadCoefficients highPass = cookbook::highPass(std::min(38.135, 0.45 * sampleRate_), 0.5, sampleRate_);
  for (auto& b : shelf_) b.c = shelf;
  for (auto& b : highPass_) b.c = highPass;
  computeCoefficients();
  reset();
}

void LoudnessMatcher::computeCoefficients() noexcept {
  cWindow_ = smoothingCoefficient(settings_.windowS, sampleRate_);
  c50ms_ = smoothingCoefficient(0.05, sampleRate_);
  cAttack_ = smoothingCoefficient(settings_.attackS, sampleRate_);
  maxStepDb_ = settings_.maxRateDbPerS / sampleRate_;
  const double gate = std::pow(10.0, settings_.gateDb / 20.0);
  gatePower_ = gate * gate;
}

void LoudnessMatcher::reset() noexcept {
  for (auto& b : shelf_) b.reset();
  for (auto& b : highPass_) b.reset();
  gateEstimate_ = referencePower_ = outputPower_ = 0.0;
  differenceDb_ = gainDb_ = 0.0;
  offsetDb_ = settings_.offsetDb;
  gateOpen_ = false;
  started_ = false;
  appliedTotalDb_ = 0.0;
  appliedGain_ = 1.0;
}

void LoudnessMatcher::setSettings(const LoudnessMatcherSettings& s) noexcept {
  settings_.windowS = sanitise(s.windowS, 1.0, 30.0, 3.0);
  settings_.attackS = sanitise(s.attackS, 0.25, 20.0, 0.85);
  settings_.maxRateDbPerS = sanitise(s.maxRateDbPerS, 0.1, 6.0, 3.0);
  settings_.gateDb = sanitise(s.gateDb, -80.0, -30.0, -55.0);
  settings_.offsetDb = sanitise(s.offsetDb, -3.0, 3.0, 0.0);
  computeCoefficients();
  if (!started_) offsetDb_ = settings_.offsetDb;
}

void LoudnessMatcher::run(const float* refL, const float* refR, float* outL, float* outR, std::size_t frames) noexcept {
  started_ = true;
  const int channels = refR != nullptr ? 2 : 1;
  const float* refs[2] = {refL, refR};
  float* outs[2] = {outL, outR};
  for (std::size_t n = 0; n < frames; ++n) {
    // 1. Weighted powers, averaged over the channels.
    double wr = 0.0, wo = 0.0;
    double clampedOut[2] = {0.0, 0.0};
    for (int ch = 0; ch < channels; ++ch) {
      const auto r = static_cast<std::size_t>(ch), o = static_cast<std::size_t>(ch + 2);
      const double x = std::clamp(finiteSample(refs[ch][n]), -kInputLimit, kInputLimit);
      const double y = std::clamp(finiteSample(outs[ch][n]), -kInputLimit, kInputLimit);
      clampedOut[ch] = y;
      const double kr = highPass_[r].processGuarded(shelf_[r].processGuarded(x));
      const double ko = highPass_[o].processGuarded(shelf_[o].processGuarded(y));
      wr += kr * kr;
      wo += ko * ko;
    }
    wr /= channels;
    wo /= channels;
    // 2. Gate on the reference.
    gateEstimate_ = c50ms_ * gateEstimate_ + (1.0 - c50ms_) * wr;
    gateOpen_ = std::isfinite(gateEstimate_) && gateEstimate_ > gatePower_;
    // 3. Estimates and the rate-limited gain move only while the reference is present.
    if (gateOpen_) {
      referencePower_ = cWindow_ * referencePower_ + (1.0 - cWindow_) * wr;
      outputPower_ = cWindow_ * outputPower_ + (1.0 - cWindow_) * wo;
      if (!std::isfinite(referencePower_) || !std::isfinite(outputPower_)) {
        referencePower_ = outputPower_ = 0.0;
        differenceDb_ = 0.0;
      } else if (referencePower_ > 1e-18 && outputPower_ > 1e-18) {
        differenceDb_ = std::clamp(10.0 * std::log10(referencePower_ / outputPower_), -6.0, 6.0);
      }
      double error = differenceDb_ - gainDb_;
      error = std::abs(error) <= 0.01 ? 0.0 : error * (1.0 - cAttack_);
      gainDb_ = std::clamp(gainDb_ + std::clamp(error, -maxStepDb_, maxStepDb_), -6.0, 6.0);
      if (!std::isfinite(gainDb_)) gainDb_ = 0.0;
    }
    // 4. Offset.
    offsetDb_ = c50ms_ * offsetDb_ + (1.0 - c50ms_) * settings_.offsetDb;
    if (std::abs(offsetDb_ - settings_.offsetDb) < 1e-9) offsetDb_ = settings_.offsetDb;
    // 5. Apply.
    const double total = offsetDb_ + gainDb_;
    if (total != appliedTotalDb_) {  // the gain rests most of the time: spare the power function
      appliedTotalDb_ = total;
      appliedGain_ = total < -6.0 ? 0.5011872336272722 : std::pow(10.0, std::min(total, 6.0) / 20.0);
    }
    const double gain = appliedGain_;
    for (int ch = 0; ch < channels; ++ch) outs[ch][n] = clampOutput(clampedOut[ch] * gain, kOutputLimit);
  }
}

void LoudnessMatcher::process(std::span<const float> reference, std::span<float> output) noexcept {
  const std::size_t frames = std::min(reference.size(), output.size());
  if (frames > 0) run(reference.data(), nullptr, output.data(), nullptr, frames);
}

void LoudnessMatcher::processLinked(std::span<const float> referenceLeft, std::span<const float> referenceRight,
                                    std::span<float> outputLeft, std::span<float> outputRight) noexcept {
  const std::size_t frames =
      std::min({referenceLeft.size(), referenceRight.size(), outputLeft.size(), outputRight.size()});
  if (frames > 0) run(referenceLeft.data(), referenceRight.data(), outputLeft.data(), outputRight.data(), frames);
}

}  // namespace corvane::dsp
