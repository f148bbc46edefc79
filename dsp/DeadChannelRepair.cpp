#include "dsp/DeadChannelRepair.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

void DeadChannelRepair::prepare(double sampleRate) noexcept {
  const double rate = sanitiseRate(sampleRate, 8000.0, 768000.0);
  judgeSamples_ = static_cast<int>(std::lround(kJudgeSeconds * rate));
  fadeStep_ = 1.0 / static_cast<double>(std::lround(kFadeSeconds * rate));
  reset();
}

void DeadChannelRepair::reset() noexcept {
  silentRun_ = {};
  copy_ = Copy::none;
  gain_ = 0.0;
  bothDead_ = false;
}

void DeadChannelRepair::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t n = std::min(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A sample that is not a number counts as silent, as it will be after sanitising.
    const auto count = [this](int side, float x) {
      auto& run = silentRun_[static_cast<std::size_t>(side)];
      run = std::abs(x) > kSilentPeak ? 0 : std::min(run + 1, judgeSamples_);
      return run >= judgeSamples_;
    };
    const bool leftDead = count(0, left[i]);
    const bool rightDead = count(1, right[i]);

    // Both sides dead: a pause of the live side keeps the repair as it stands, so the copy is
    // already in place when the signal returns.
    Copy wanted = copy_;
    if (leftDead != rightDead)
      wanted = rightDead ? Copy::leftIntoRight : Copy::rightIntoLeft;
    else if (!leftDead)
      wanted = Copy::none;

    if (wanted != copy_) {
      if (gain_ > 0.0 && !bothDead_) {
        gain_ = stepToward(gain_, 0.0, fadeStep_);
      } else {
        copy_ = wanted;
        // Out of silence on both sides the live side starts from nothing, so the copy may start
        // whole: the dead side then follows the live one from its first sample.
        gain_ = bothDead_ && wanted != Copy::none ? 1.0 : 0.0;
      }
    } else if (copy_ != Copy::none) {
      gain_ = stepToward(gain_, 1.0, fadeStep_);
    }
    bothDead_ = leftDead && rightDead;

    if (copy_ == Copy::none || gain_ <= 0.0) continue;
    float& to = copy_ == Copy::leftIntoRight ? right[i] : left[i];
    const float from = copy_ == Copy::leftIntoRight ? left[i] : right[i];
    to = gain_ >= 1.0 ? from : static_cast<float>(to + (from - to) * gain_);
  }
}

}  // namespace corvane::dsp
