/*
 * Turns full-rate frames into a slower mono stream. In stereo, each frame first updates the
 * channel choice; the chosen sample then passes two cascaded low-passes into a running sum, whose
 * mean goes out once per group. The rate-dependent coefficients come from prepare, so it precedes
 * the first push.
 */
#include "dsp/PitchFeedDecimator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kMaxOutputRate = 24000.0;
constexpr double kLowPassHz = 4000.0;
constexpr double kEnergySeconds = 0.02;
constexpr int kHoldOutputSamples = 1024;
// The other channel must carry this much more energy before the feed switches to it.
constexpr double kSwitchRatio = 1.5;

}  // namespace

void PitchFeedDecimator::prepare(double sampleRate) noexcept {
  const double rate = sanitiseRate(sampleRate, 8000.0, 768000.0);
  // 48000 Hz gives 2, as exactly 24000 passes; 96000 Hz gives 4.
  int decimation = 1;
  while (rate / decimation > kMaxOutputRate) decimation *= 2;
  coefficients_.decimation = decimation;
  coefficients_.lowPass = 1.0 - std::exp(-2.0 * std::numbers::pi * kLowPassHz / rate);
  coefficients_.energy = smoothingCoefficientFloored(kEnergySeconds, rate);
  // Counted down per input frame, hence the scaling: 2048 frames at 48 kHz.
  coefficients_.hold = kHoldOutputSamples * decimation;
  reset();
}

bool PitchFeedDecimator::push(float left, float right, bool stereo, float& out) noexcept {
  auto& s = state_;
  const auto& c = coefficients_;
  double x = left;
  if (stereo) {
    const double l = left;
    const double r = right;
    s.energyLeft = c.energy * s.energyLeft + (1.0 - c.energy) * l * l;
    s.energyRight = c.energy * s.energyRight + (1.0 - c.energy) * r * r;
    if (s.holdCount > 0) {
      --s.holdCount;
    } else {
      const double chosen = s.chosenChannel == 0 ? s.energyLeft : s.energyRight;
      const double other = s.chosenChannel == 0 ? s.energyRight : s.energyLeft;
      // The offset stops a silent choice from yielding to energy under 1e-12.
      if (other > kSwitchRatio * chosen + 1e-12) {
        s.chosenChannel = 1 - s.chosenChannel;
        s.holdCount = c.hold;
      }
    }
    x = s.chosenChannel == 0 ? l : r;
  }

  // Filter state carries over a channel switch, which smooths the jump.
  s.lowPass1 += (x - s.lowPass1) * c.lowPass;
  s.lowPass2 += (s.lowPass1 - s.lowPass2) * c.lowPass;
  s.sum += s.lowPass2;
  if (++s.sampleCount < c.decimation) return false;

  out = static_cast<float>(s.sum / c.decimation);
  s.sum = 0.0;
  s.sampleCount = 0;
  return true;
}

}  // namespace corvane::dsp
