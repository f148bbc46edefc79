/*
 * Turns two per-band share tables into dB corrections. Each call takes the log ratio of target to
 * measured share, blends it over adjacent bands, removes forbidden boosts, limits the range and
 * then slews the stored output towards the result.
 */
#include "dsp/master/WidthStabilityController.h"

#include <algorithm>
#include <cmath>

namespace corvane::dsp {

std::array<double, kBandCount> WidthStabilityController::update(
    const std::array<double, kBandCount>& measuredSharePercent,
    const std::array<double, kBandCount>& targetSharePercent, double balance, double seconds) noexcept {
  std::array<double, kBandCount> error{};
  for (std::size_t b = 0; b < kBandCount; ++b)
    error[b] = 10.0 * std::log10(std::max(targetSharePercent[b], 1e-4) / std::max(measuredSharePercent[b], 1e-4));

  const double mu = std::clamp(settings_.neighbourWeight, 0.0, 1.0);
  std::array<double, kBandCount> blended{};
  for (std::size_t b = 0; b < kBandCount; ++b) {
    const double neighbours = b == 0                ? error[1]
                              : b == kBandCount - 1 ? error[kBandCount - 2]
                                                    : (error[b - 1] + error[b + 1]) / 2.0;
    blended[b] = (1.0 - mu) * error[b] + mu * neighbours;
  }

  const bool narrowMix = balance < settings_.minBalance;
  const auto protectedBands =
      static_cast<std::size_t>(std::clamp(settings_.protectedLowBands, 0, static_cast<int>(kBandCount)));
  for (std::size_t b = 0; b < kBandCount; ++b) {
    // Runs after the blend, so a boost leaking in from a neighbour is removed too; cuts still
    // pass.
    if (blended[b] > 0.0 && (narrowMix || b < protectedBands)) blended[b] = 0.0;
    blended[b] = std::clamp(blended[b], -std::abs(settings_.maxCutDb), std::abs(settings_.maxBoostDb));
  }

  if (!hasState_) {
    state_ = blended;
    hasState_ = true;
    return state_;
  }
  // At a flux target of 20 and 1 second this is 10·log10(40/20), about 3 dB; at 0 it is 0 and the
  // output holds.
  const double step = 10.0 * std::log10((std::max(seconds, 0.0) * std::max(settings_.fluxTarget, 0.0) + 20.0) / 20.0);
  for (std::size_t b = 0; b < kBandCount; ++b) state_[b] += std::clamp(blended[b] - state_[b], -step, step);
  return state_;
}

}  // namespace corvane::dsp
