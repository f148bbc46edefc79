#pragma once

#include <array>

#include "dsp/BandTable.h"

namespace corvane::dsp {

/** Turns measured and target side shares per band into side corrections (dB): each band's error,
    blended with its neighbours', never widening the protected low bands or a mix whose balance is
    already low, bounded, and moved at most a flux-dependent step per call once it has a state. */
class WidthStabilityController {
 public:
  struct Settings {
    double neighbourWeight = 0.5;  // 0 … 1
    double fluxTarget = 0.0;       // the chart's side-share flux target; sets the step limit
    double maxBoostDb = 4.0;
    double maxCutDb = 18.0;
    double minBalance = 0.3;
    int protectedLowBands = 2;
  };

  void setSettings(const Settings& settings) noexcept { settings_ = settings; }
  /** Forgets the previous outputs: the next update jumps straight to its result. */
  void reset() noexcept {
    state_ = {};
    hasState_ = false;
  }
  /** Nine corrections in dB for `seconds` of elapsed time; positive widens. */
  std::array<double, kBandCount> update(const std::array<double, kBandCount>& measuredSharePercent,
                                        const std::array<double, kBandCount>& targetSharePercent, double balance,
                                        double seconds) noexcept;

  [[nodiscard]] bool hasState() const noexcept { return hasState_; }
  [[nodiscard]] const Settings& settings() const noexcept { return settings_; }

 private:
  Settings settings_{};
  std::array<double, kBandCount> state_{};
  bool hasState_ = false;
};

}  // namespace corvane::dsp
