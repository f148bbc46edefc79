/*
 * Repairs short clicks by judging a sample eight steps old against three samples before it and two
 * after it, then putting out either that sample or an interpolated one. Both block calls feed
 * processSample one sample at a time, and mono and left share the first channel's history. A
 * running envelope of the third difference sets the click threshold and is read before the current
 * sample updates it. prepare supplies the envelope coefficients, which are zero until then.
 */
#include "dsp/vocal/DeClickStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

void DeClickStage::prepare(double sampleRate) noexcept {
  const double rate = std::isfinite(sampleRate) ? std::max(sampleRate, 1000.0) : 48000.0;
  attack_ = smoothingCoefficient(0.002, rate);
  release_ = smoothingCoefficient(0.250, rate);
  reset();
}

void DeClickStage::reset() noexcept {
  channels_ = {};
  repaired_ = 0;
}

void DeClickStage::setSettings(Settings s) noexcept {
  // A NaN sensitivity would pass a plain clamp and make every comparison false; it counts as the
  // lower bound instead.
  s.sensitivity = sanitise(s.sensitivity, 3.0, 30.0, 3.0);
  s.maxRun = std::clamp<std::uint64_t>(s.maxRun, 1, 8);
  settings_ = s;
}

void DeClickStage::process(std::span<float> samples) noexcept {
  if (!settings_.enabled) return;
  for (float& x : samples) x = clampOutput(processSample(channels_[0], finiteSample(x)), 3.0e38);
}

void DeClickStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (!settings_.enabled) return;
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    left[i] = clampOutput(processSample(channels_[0], finiteSample(left[i])), 3.0e38);
    right[i] = clampOutput(processSample(channels_[1], finiteSample(right[i])), 3.0e38);
  }
}

double DeClickStage::processSample(Channel& ch, double x) noexcept {
  if (!std::isfinite(x)) x = 0.0;
  constexpr std::uint64_t kMask = 31;
  const std::uint64_t now = ch.writeIndex;
  ch.ring[now & kMask] = x;
  // Only the low five bits are kept; now - k may wrap below zero, and the mask still lands right:
  // 3 - 8 gives slot 27.
  ch.writeIndex = (now + 1) & kMask;
  // x[n-k]: the sample written k samples before the current one.
  auto at = [&](std::uint64_t k) -> double& { return ch.ring[(now - k) & kMask]; };

  const double candidate = at(8);
  const double m10 = at(10), m9 = at(9), m7 = at(7), m6 = at(6);
  const double thirdDifference = std::abs(candidate - 3.0 * m9 + 3.0 * m10 - at(11));
  const double estimate = -m10 / 6.0 + 2.0 * m9 / 3.0 + 2.0 * m7 / 3.0 - m6 / 6.0;

  const double scale = 1.2533 * ch.envelope;  // √(π/2): mean magnitude to standard deviation
  const double neighbours = std::max({std::abs(m10), std::abs(m9), std::abs(m7), std::abs(m6)});
  // With envelope 0.001 and sensitivity 8 the third difference must exceed about 0.01. After a
  // reset the envelope is 0, so nothing counts as a click yet.
  const bool click = scale > 1e-6 && thirdDifference > scale * settings_.sensitivity &&
                     std::abs(candidate - estimate) > neighbours && ch.run < settings_.maxRun;

  // The rise also happens on a click, so a lasting burst lifts its own threshold.
  if (thirdDifference > ch.envelope) {
    smoothTowards(ch.envelope, thirdDifference, attack_);
    if (std::abs(ch.envelope) < 1e-30) ch.envelope = 0.0;
  }
  if (click) {
    at(8) = estimate;  // later differences see the repaired value
    ++ch.run;
    ++repaired_;
    return estimate;
  }
  // A sample let through restarts the allowance: with maxRun 4, a fifth suspect in a row passes.
  ch.run = 0;
  if (ch.envelope > thirdDifference) {
    smoothTowards(ch.envelope, thirdDifference, release_);
    if (std::abs(ch.envelope) < 1e-30) ch.envelope = 0.0;
  }
  return candidate;
}

}  // namespace corvane::dsp
