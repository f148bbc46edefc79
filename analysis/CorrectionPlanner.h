#pragma once

#include <cstdint>

#include "analysis/PitchEstimate.h"
#include "analysis/Scale.h"

namespace corvane::dsp {

/** How a sung pitch is pulled to its target note. `setSettings` clamps every member to its range. */
struct CorrectionSettings {
  std::int32_t hardMode = 0;                ///< 1 hard, 0 soft; any non-zero value allows a 200-cent range
  double strength = 1.0;                    ///< 0…1
  double rangeCents = 20.0;                 ///< largest correction: 0…20, or 0…200 when hardMode ≠ 0
  double retuneMs = 70.0;                   ///< glide time, 0…500 (hard mode uses a fifth of it)
  double transitionProtect = 0.7;           ///< share of the correction withheld during a note transition
  double vibratoKeep = 0.9;                 ///< share of the vibrato left in place
  double hysteresisCents = 28.0;            ///< 0…100; hard mode uses at most 8
  double transitionCentsPerSecond = 850.0;  ///< pitch speed that counts as a transition, at least 1
  double confidenceThreshold = 0.65;        ///< least pitch confidence that is corrected
  double confidenceRamp = 0.18;             ///< confidence span over which correction fades in, 0.01…0.5
  double noteHoldMs = 18.0;                 ///< soft mode: how long a new note must persist, 0…100
};

/** The planner's output for one pitch frame. */
struct CorrectionFrame {
  double midiNote = 0.0;         ///< the input pitch
  double targetNote = 0.0;       ///< the chosen note; 0 when the frame was not usable
  double correctionCents = 0.0;  ///< the correction to apply
  double pitchRatio = 1.0;       ///< 2^(correctionCents / 1200)
  double confidence = 0.0;       ///< the input's
  bool active = false;
  bool transition = false;
};

/** Decides, frame by frame, which in-scale note a sung pitch should be pulled to and by how many
    cents: a target chosen with hysteresis and a hold time, transitions protected by the pitch's
    speed, part of the vibrato kept, the effect faded in with the pitch confidence and glided with
    the retune time. Plain value code: no allocation, no lock. */
class CorrectionPlanner {
 public:
  /** Clamps and stores the settings; the held correction is brought inside the new range. */
  void setSettings(const CorrectionSettings& settings) noexcept;

  /** Stores the scale and restarts target selection; the glide state is kept so the correction
      moves smoothly to the new target. */
  void setScale(const Scale& scale) noexcept;

  /** Clears every state member; scale and settings stay. */
  void reset() noexcept;

  /** Plans one pitch frame that lasted `seconds`. */
  CorrectionFrame update(const analysis::PitchEstimate& estimate, double seconds) noexcept;

  [[nodiscard]] const CorrectionSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] const Scale& scale() const noexcept { return scale_; }

 private:
  double selectTarget(double pitch, double seconds) noexcept;
  void clearPending() noexcept;
  [[nodiscard]] bool hard() const noexcept { return settings_.hardMode == 1; }

  Scale scale_{};
  CorrectionSettings settings_{};
  double smoothedPitch_ = 0.0;
  double previousPitch_ = 0.0;
  double targetNote_ = 0.0;
  double correction_ = 0.0;
  double lastOutput_ = 0.0;
  double slew_ = 0.0;
  double pendingNote_ = 0.0;
  double pendingTime_ = 0.0;
  double unvoicedTime_ = 0.0;
  bool hasSmoothed_ = false;
  bool hasTarget_ = false;
  bool pending_ = false;
};

}  // namespace corvane::dsp
