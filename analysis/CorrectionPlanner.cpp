/*
 * Plans a pitch correction frame by frame. A usable frame updates a smoothed pitch and a pitch
 * speed, picks a note through `selectTarget`, turns the distance to it into wanted cents and
 * glides the held correction towards them. An unusable frame only fades what is held and, after a
 * long enough gap, releases it. Pitch, target and correction carry over between calls, so frames
 * must arrive in time order, each with its own duration.
 */
#include "analysis/CorrectionPlanner.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kSmoothingSeconds = 0.09;
constexpr double kSlewSeconds = 0.018;
// After this long without a usable frame the internal correction starts to fade…
constexpr double kInternalFadeAfterSeconds = 0.03;
constexpr double kInternalFadeSeconds = 0.08;
constexpr double kOutputFadeSeconds = 0.01;
// …and after this long everything is released.
constexpr double kReleaseSeconds = 0.16;

double clampCents(double cents, double range) noexcept { return std::clamp(cents, -range, range); }

double ratioFromCents(double cents) noexcept { return std::exp2(cents / 1200.0); }

}  // namespace

void CorrectionPlanner::setSettings(const CorrectionSettings& in) noexcept {
  CorrectionSettings s;
  s.hardMode = in.hardMode;
  s.strength = sanitise(in.strength, 0.0, 1.0, 0.0);
  s.rangeCents = sanitise(in.rangeCents, 0.0, in.hardMode != 0 ? 200.0 : 20.0, 0.0);
  s.retuneMs = sanitise(in.retuneMs, 0.0, 500.0, 70.0);
  s.transitionProtect = sanitise(in.transitionProtect, 0.0, 1.0, 0.7);
  s.vibratoKeep = sanitise(in.vibratoKeep, 0.0, 1.0, 0.9);
  s.hysteresisCents = sanitise(in.hysteresisCents, 0.0, 100.0, 28.0);
  s.transitionCentsPerSecond = std::max(finiteOr(in.transitionCentsPerSecond, 850.0), 1.0);
  s.confidenceThreshold = sanitise(in.confidenceThreshold, 0.0, 1.0, 0.65);
  s.confidenceRamp = sanitise(in.confidenceRamp, 0.01, 0.5, 0.18);
  s.noteHoldMs = sanitise(in.noteHoldMs, 0.0, 100.0, 18.0);
  settings_ = s;
  correction_ = clampCents(correction_, s.rangeCents);
  lastOutput_ = clampCents(lastOutput_, s.rangeCents);
}

void CorrectionPlanner::setScale(const Scale& scale) noexcept {
  scale_ = scale;
  // The next `selectTarget` call takes the nearest note of the new scale without hysteresis or
  // hold time. Hard mode does not count that as a note change, so the glide still applies.
  hasTarget_ = false;
  clearPending();
}

void CorrectionPlanner::reset() noexcept {
  smoothedPitch_ = previousPitch_ = targetNote_ = 0.0;
  correction_ = lastOutput_ = slew_ = 0.0;
  pendingNote_ = pendingTime_ = unvoicedTime_ = 0.0;
  hasSmoothed_ = hasTarget_ = pending_ = false;
}

void CorrectionPlanner::clearPending() noexcept {
  pending_ = false;
  pendingTime_ = 0.0;
}

CorrectionFrame CorrectionPlanner::update(const analysis::PitchEstimate& estimate, double dt) noexcept {
  CorrectionFrame out;
  out.midiNote = estimate.midiNote;
  out.confidence = estimate.confidence;
  const CorrectionSettings& s = settings_;
  const bool usable = std::isfinite(estimate.midiNote) && estimate.voiced && std::isfinite(estimate.confidence) &&
                      estimate.confidence >= s.confidenceThreshold && std::isfinite(dt) && dt > 0.0;

  if (!usable) {
    // A frame time that is not a number counts as no time, so it cannot poison the gap clock.
    const double elapsed = dt > 0.0 ? dt : 0.0;
    unvoicedTime_ += elapsed;
    const double d = dt > 0.00001 ? dt : 0.00001;
    // The held correction outlasts the output: it waits 30 ms and then fades with an 80 ms time
    // constant, while `lastOutput_` fades at once with 10 ms. Voicing that returns after a short
    // gap glides on from the held correction, not from the faded output.
    if (unvoicedTime_ > kInternalFadeAfterSeconds) correction_ *= std::exp(-d / kInternalFadeSeconds);
    lastOutput_ *= std::exp(-d / kOutputFadeSeconds);
    correction_ = clampCents(correction_, s.rangeCents);
    lastOutput_ = clampCents(lastOutput_, s.rangeCents);
    if (std::abs(correction_) < 0.001) correction_ = 0.0;
    if (std::abs(lastOutput_) < 0.001) lastOutput_ = 0.0;
    if (unvoicedTime_ >= kReleaseSeconds) {
      smoothedPitch_ = previousPitch_ = targetNote_ = 0.0;
      correction_ = lastOutput_ = slew_ = 0.0;
      pendingTime_ = 0.0;
      hasSmoothed_ = hasTarget_ = pending_ = false;
    }
    out.correctionCents = lastOutput_;
    out.pitchRatio = ratioFromCents(lastOutput_);
    return out;
  }

  const double m = estimate.midiNote;
  const double c = estimate.confidence;
  unvoicedTime_ = 0.0;

  if (!hasSmoothed_) {
    previousPitch_ = m;
    smoothedPitch_ = m;
    hasSmoothed_ = true;
  }
  const double a = std::exp(-dt / kSmoothingSeconds);
  smoothedPitch_ = a * smoothedPitch_ + (1.0 - a) * m;

  double target = 0.0;
  bool noteChange = false;
  if (hard()) {
    const bool hadTarget = hasTarget_;
    const double oldTarget = targetNote_;
    target = selectTarget(m, dt);
    noteChange = hadTarget && std::abs(target - oldTarget) >= 0.5;
  } else {
    target = selectTarget(smoothedPitch_, dt);
  }

  const double k = std::exp(-dt / kSlewSeconds);
  // Semitones times 100 over seconds gives cents per second. A step of 0.1 semitone in 10 ms is
  // 1000 cents/s, and a slew at rest takes in about 43 % of it, or 426.
  slew_ = k * slew_ + (1.0 - k) * std::abs(m - previousPitch_) * 100.0 / dt;
  previousPitch_ = m;

  bool transition = false;
  double factor = 1.0;
  double delta = 0.0;
  if (hard()) {
    // Hard mode protects less: a threshold set to 850 still acts as 1500, and a protection of 0.7
    // withholds 14 % of the correction where soft mode withholds 70 %.
    transition = slew_ > std::max(1500.0, s.transitionCentsPerSecond);
    factor = transition ? 1.0 - 0.2 * s.transitionProtect : 1.0;
    const double keptVibrato =
        transition ? 0.0 : 0.25 * s.vibratoKeep * s.vibratoKeep * std::clamp(m - smoothedPitch_, -0.5, 0.5);
    delta = target - m + keptVibrato;
  } else {
    transition = slew_ > s.transitionCentsPerSecond;
    factor = transition ? 1.0 - s.transitionProtect : 1.0;
    // At full strength the corrected pitch is target + vibratoKeep * (m - smoothedPitch_). Target
    // 60, smoothed pitch 60.1, m 60.3 and keep 0.9 give -0.1 - 0.02 = -0.12, which lands on 60.18.
    delta = (target - smoothedPitch_) - (1.0 - s.vibratoKeep) * (m - smoothedPitch_);
  }

  // Correction fades in smoothly above the confidence threshold.
  const double x = std::clamp((c - s.confidenceThreshold) / s.confidenceRamp, 0.0, 1.0);
  const double w = x * x * (3.0 - 2.0 * x);

  double desired = delta * 100.0 * s.strength * factor;
  // At low confidence hard mode stays near the correction it already holds, while soft mode heads
  // back towards zero.
  if (hard() && s.strength > 0.0)
    desired = correction_ + (desired - correction_) * w;
  else
    desired *= w;
  desired = clampCents(desired, s.rangeCents);

  const double glideMs = hard() ? 0.2 * s.retuneMs : s.retuneMs;
  // A glide time of zero must not reach the division, and a hard-mode note change jumps straight
  // to the wanted correction. Otherwise a 70 ms glide with 10 ms frames gives g = 0.87, so each
  // frame closes 13 % of the gap.
  const double g = (!std::isfinite(glideMs) || glideMs <= 0.0 || noteChange) ? 0.0 : std::exp(-dt / (glideMs * 0.001));
  correction_ = clampCents(g * correction_ + (1.0 - g) * desired, s.rangeCents);
  lastOutput_ = correction_;

  out.targetNote = target;
  out.correctionCents = correction_;
  out.pitchRatio = ratioFromCents(correction_);
  out.active = s.strength > 0.0 && w > 0.0 && s.rangeCents > 0.0;
  out.transition = transition;
  return out;
}

double CorrectionPlanner::selectTarget(double pitch, double dt) noexcept {
  const double n = scale_.nearestMidiNote(pitch);
  if (!hasTarget_) {
    targetNote_ = n;
    hasTarget_ = true;
    clearPending();
    return n;
  }
  if (std::abs(n - targetNote_) < 0.5) {
    clearPending();
    return targetNote_;
  }
  const double dOld = std::abs(pitch - targetNote_);
  const double dNew = std::abs(pitch - n);

  if (hard()) {
    clearPending();
    if (dOld > dNew + std::min(8.0, settings_.hysteresisCents) / 100.0) targetNote_ = n;
    return targetNote_;
  }

  // The new note must be nearer by more than the hysteresis. Between notes 60 and 61 with 28
  // cents, pitch 60.6 stays on 60 because 0.6 <= 0.4 + 0.28; the switch comes above 60.64, or
  // above 60.54 with hard mode's 8 cents.
  if (dOld <= dNew + settings_.hysteresisCents / 100.0) {
    clearPending();
    return targetNote_;
  }
  if (settings_.noteHoldMs <= 0.0) {
    targetNote_ = n;
    clearPending();
    return n;
  }
  // A new note must persist for the hold time; a different note restarts the wait.
  if (!(pending_ && std::abs(pendingNote_ - n) < 0.5)) {
    pendingNote_ = n;
    pendingTime_ = 0.0;
    pending_ = true;
  }
  // The frame that starts the wait counts too: at 5 ms a frame, a hold of 18 ms ends on the fourth
  // frame.
  pendingTime_ += std::max(dt, 0.0);
  if (pendingTime_ >= settings_.noteHoldMs * 0.001) {
    targetNote_ = pendingNote_;
    clearPending();
    return targetNote_;
  }
  return targetNote_;
}

}  // namespace corvane::dsp
