#pragma once

#include <span>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

/** Settings of the vocal sizing; taken unchanged, bounded where used. */
struct VocalSizingStageSettings {
  bool enabled = false;
  double measuredCentreToSideDb = 0.0;
  double targetCentreToSideDb = 0.0;
  double depth = 0.0;  // 0 … 1
  double maxGainDb = 2.0;
  double steadyFraction = 0.0;     // the measured share of steady centre windows
  double minSteadyFraction = 0.5;  // below it nothing is done
  double measuredHarshness = 0.0;
  double typicalHarshness = 14.968999;
  double harshnessCeiling = 28.502252;
};

/** Raises or lowers the side channel around 1 kHz toward a target centre-to-side ratio, only when the
    centre image is steady; a side cut is held back by the harshness guard. */
class VocalSizingStage {
 public:
  void prepare(double sampleRate) noexcept;
  /** Clears filter states and the meters. */
  void reset() noexcept;
  void setSettings(const VocalSizingStageSettings& settings) noexcept;
  /** Processes the shorter span in place; nothing for one buffer given twice. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] double appliedGainDb() const noexcept { return appliedDb_; }
  [[nodiscard]] bool guardActive() const noexcept { return guardActive_; }
  [[nodiscard]] const VocalSizingStageSettings& settings() const noexcept { return settings_; }

 private:
  void design() noexcept;

  VocalSizingStageSettings settings_{};
  Biquad first_, second_;
  double sampleRate_ = 48000.0;
  double appliedDb_ = 0.0;
  bool guardActive_ = false;
  bool prepared_ = false;
};

}  // namespace corvane::dsp
