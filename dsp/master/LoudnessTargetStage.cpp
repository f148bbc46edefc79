/*
 * Turns one measurement of a whole source into a single gain and applies it to the audio. Captured
 * blocks go to the profiler; when the capture ends, its result is kept, and a plan computed from
 * it and the settings yields a linear target gain. The audio loop moves the current gain toward
 * that target sample by sample, so a changed plan arrives as a glide, while prepare and reset
 * jump. Capturing needs a successful prepare first, and the old plan stays in force until the
 * capture finishes.
 */
#include "dsp/master/LoudnessTargetStage.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

// Exactly -70 LUFS is refused too. The finite checks keep a NaN from passing through the plan into
// the gain and so into the samples.
bool usable(const analysis::MasteringProfileResult& p) noexcept {
  return p.valid && std::isfinite(p.integratedLufs) && std::isfinite(p.truePeakDbtp) &&
         std::isfinite(p.peakToLoudnessRatioDb) && p.integratedLufs > -70.0;
}

}  // namespace

LoudnessTargetSettings LoudnessTargetStage::sanitised(const LoudnessTargetSettings& s) noexcept {
  LoudnessTargetSettings c;
  c.enabled = s.enabled;
  c.targetLufs = sanitise(s.targetLufs, -16.0, -8.0, -10.4);
  c.ceilingDbtp = sanitise(s.ceilingDbtp, -3.0, -0.1, -1.0);
  c.minPlrDb = sanitise(s.minPlrDb, 6.0, 14.0, 9.0);
  c.maxLimitDb = sanitise(s.maxLimitDb, 0.0, 6.0, 3.0);
  c.maxBoostDb = sanitise(s.maxBoostDb, 0.0, 12.0, 6.0);
  c.maxCutDb = sanitise(s.maxCutDb, 0.0, 24.0, 12.0);
  c.smoothS = sanitise(s.smoothS, 0.001, 2.0, 0.05);
  return c;
}

LoudnessTargetPlan LoudnessTargetStage::plan(const analysis::MasteringProfileResult& profile,
                                             LoudnessTargetSettings settings) noexcept {
  // Sanitised here as well, since this static method can be called with raw settings.
  const LoudnessTargetSettings s = sanitised(settings);
  LoudnessTargetPlan p;
  p.enabled = s.enabled;
  p.targetLufs = s.targetLufs;
  if (!usable(profile)) return p;

  const double loudness = profile.integratedLufs, truePeak = profile.truePeakDbtp;
  const double ratio = profile.peakToLoudnessRatioDb;
  p.valid = true;
  p.measuredLufs = loudness;
  p.measuredTruePeakDbtp = truePeak;
  p.wantedGainDb = s.targetLufs - loudness;
  const double wanted = p.wantedGainDb;
  double remaining = wanted;
  if (s.enabled) {
    double gain = 0.0;
    if (wanted <= 0.0) {
      gain = std::max(-s.maxCutDb, wanted);
      p.limitedByGainRange = gain > wanted + 0.01;
    } else {
      p.plrTooLow = ratio < s.minPlrDb - 0.01;
      const double ceilingRoom = std::max(s.ceilingDbtp + s.maxLimitDb - truePeak, 0.0);
      // The room until peaks held at the ceiling would leave just the lowest ratio; a source
      // already under that ratio gets no boost.
      const double ratioRoom = p.plrTooLow ? 0.0 : std::max(s.ceilingDbtp - s.minPlrDb - loudness, 0.0);
      gain = std::min({s.maxBoostDb, wanted, ceilingRoom, ratioRoom});
      const double e = gain + 0.01;
      // A limit is flagged when it lies within 0.01 dB of the chosen gain and costs more than 0.01
      // dB of the wanted one, so two limits that tie are both flagged.
      p.limitedByCeiling = ceilingRoom <= e && ceilingRoom + 0.01 < wanted;
      p.limitedByPlr = ratioRoom <= e && ratioRoom + 0.01 < wanted;
      p.limitedByGainRange = s.maxBoostDb <= e && s.maxBoostDb + 0.01 < wanted;
    }
    p.appliedGainDb = gain;
    p.resultingLufs = loudness + gain;
    p.resultingTruePeakDbtp = truePeak + gain;
    p.limiterDb = std::clamp(truePeak + gain - s.ceilingDbtp, 0.0, s.maxLimitDb);
    remaining = s.targetLufs - (loudness + gain);
  } else {
    p.resultingLufs = loudness;
    p.resultingTruePeakDbtp = truePeak;
  }
  // A cut stopped by its limit leaves the result loud, not short: the two are reported apart.
  p.remainingDb = std::max(remaining, 0.0);
  // Example: a wanted cut of 4.4 dB with maxCutDb at 2 gives remaining = -2.4, hence a shortfall
  // of 0 and an overshoot of 2.4.
  p.overshootDb = std::max(-remaining, 0.0);
  p.onTarget = std::abs(remaining) <= 0.01;
  return p;
}

void LoudnessTargetStage::replan() noexcept {
  if (hasMeasurement_) {
    plan_ = plan(kept_, settings_);
  } else {
    plan_ = LoudnessTargetPlan{};
  }
  // An empty plan carries default values, so the two fields that mirror the settings are written
  // back.
  plan_.enabled = settings_.enabled;
  plan_.targetLufs = settings_.targetLufs;
  // Decibels to linear amplitude: +6 dB gives about 1.995. Without a valid, enabled plan the
  // target is unity.
  targetGain_ = plan_.enabled && plan_.valid ? std::pow(10.0, plan_.appliedGainDb / 20.0) : 1.0;
}

void LoudnessTargetStage::prepare(double sampleRate) {
  sampleRate_ = sanitiseRate(sampleRate, 8000.0, 768000.0);
  prepared_ = profiler_.prepare(sampleRate_);
  settings_ = sanitised(settings_);
  coefficient_ = smoothingCoefficient(settings_.smoothS, sampleRate_);
  replan();
  profiler_.reset();
  // Must follow replan(), which computes the target this jumps to.
  gain_ = targetGain_;
}

void LoudnessTargetStage::reset() noexcept {
  profiler_.reset();
  gain_ = targetGain_;
}

void LoudnessTargetStage::setSettings(const LoudnessTargetSettings& settings) noexcept {
  settings_ = sanitised(settings);
  if (prepared_) coefficient_ = smoothingCoefficient(settings_.smoothS, sampleRate_);
  replan();
}

bool LoudnessTargetStage::beginAnalysis() noexcept {
  if (!prepared_) return false;
  profiler_.beginFullSourceCapture();
  return profiler_.isCapturing();
}

void LoudnessTargetStage::analyse(std::span<const float> block) noexcept {
  if (profiler_.isCapturing()) profiler_.process(block);
}

void LoudnessTargetStage::analyseLinked(std::span<const float> left, std::span<const float> right) noexcept {
  if (profiler_.isCapturing()) profiler_.process(left, right);
}

bool LoudnessTargetStage::finishAnalysis() noexcept {
  // Without a running capture the earlier measurement survives; a refused result clears it.
  if (!profiler_.isCapturing()) return false;
  profiler_.finishFullSourceCapture();
  return setMeasuredProfile(profiler_.result());
}

bool LoudnessTargetStage::setMeasuredProfile(const analysis::MasteringProfileResult& profile) noexcept {
  if (!usable(profile)) {
    clearMeasurement();
    return false;
  }
  kept_ = profile;
  hasMeasurement_ = true;
  replan();
  return true;
}

void LoudnessTargetStage::clearMeasurement() noexcept {
  kept_ = analysis::MasteringProfileResult{};
  hasMeasurement_ = false;
  replan();
}

void LoudnessTargetStage::run(float* left, float* right, std::size_t frames) noexcept {
  // The exact comparison with 1 works because the loop below snaps the gain onto its target.
  if (gain_ == 1.0 && targetGain_ == 1.0) return;
  const double c = coefficient_, target = targetGain_;
  double g = gain_;
  for (std::size_t n = 0; n < frames; ++n) {
    // The distance to the target shrinks by the factor c each sample; once it is within 1e-12 it
    // is closed, which ends the endless exponential tail.
    g = (g - target) * c + target;
    if (std::abs(g - target) <= 1e-12) g = target;
    const auto gf = static_cast<float>(g);
    left[n] *= gf;
    if (right != nullptr) right[n] *= gf;
  }
  gain_ = g;
}

void LoudnessTargetStage::process(std::span<float> block) noexcept {
  if (!block.empty()) run(block.data(), nullptr, block.size());
}

void LoudnessTargetStage::processLinked(std::span<float> left, std::span<float> right) noexcept {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames > 0) run(left.data(), right.data(), frames);
}

}  // namespace corvane::dsp
