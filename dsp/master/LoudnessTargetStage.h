#pragma once

// Brings a whole source to a target integrated loudness with one static gain. The source is
// measured first (a whole-source pass through the embedded mastering profiler, or a measurement
// handed in); the plan respects a true-peak ceiling, a lowest peak-to-loudness ratio and the gain
// limits; the planned gain is then applied, smoothed, to every block.

#include <span>

#include "analysis/MasteringProfileResult.h"
#include "analysis/MasteringProfiler.h"

namespace corvane::dsp {

struct LoudnessTargetSettings {
  bool enabled = false;
  double targetLufs = -10.4;  // -16 to -8
  double ceilingDbtp = -1.0;  // -3 to -0.1
  double minPlrDb = 9.0;      // 6 to 14
  double maxLimitDb = 3.0;    // 0 to 6: how far peaks may be pushed over the ceiling for the limiter
  double maxBoostDb = 6.0;    // 0 to 12
  double maxCutDb = 12.0;     // 0 to 24
  double smoothS = 0.05;      // 0.001 to 2 s
};

struct LoudnessTargetPlan {
  bool valid = false;     // a usable measurement was planned from
  bool enabled = false;   // `enabled` of the settings
  bool onTarget = false;  // the remaining difference is within 0.01 dB
  double measuredLufs = -120.0;
  double measuredTruePeakDbtp = -120.0;
  double targetLufs = -10.4;              // the sanitised target
  double wantedGainDb = 0.0;              // target - measured
  double appliedGainDb = 0.0;             // the gain the stage applies
  double resultingLufs = -120.0;          // measured + applied
  double resultingTruePeakDbtp = -120.0;  // measured true peak + applied
  double limiterDb = 0.0;                 // expected reduction at the output protector
  double remainingDb = 0.0;               // shortfall still missing (never negative)
  double overshootDb = 0.0;               // how far the result stays above the target (never negative)
  bool limitedByCeiling = false;          // the true-peak headroom bounded a boost
  bool limitedByPlr = false;              // the ratio rule bounded a boost
  bool limitedByGainRange = false;        // maxBoostDb bounded a boost, or maxCutDb a cut
  bool plrTooLow = false;                 // the source's ratio is already below minPlrDb - 0.01
};

class LoudnessTargetStage {
 public:
  /** Takes the rate (non-finite → 48000, clamped to 8 to 768 kHz), prepares the profiler, re-plans
      from a kept measurement and jumps the gain to its target. */
  void prepare(double sampleRate);
  /** Ends a running measurement without result and jumps the gain to its target. */
  void reset() noexcept;
  /** Stores the sanitised settings and re-plans; the gain glides to the new target. */
  void setSettings(const LoudnessTargetSettings& settings) noexcept;

  /** Starts a whole-source measurement; false when the profiler could not be prepared. */
  bool beginAnalysis() noexcept;
  /** Feeds the measurement (the signal is not changed). */
  void analyse(std::span<const float> block) noexcept;
  void analyseLinked(std::span<const float> left, std::span<const float> right) noexcept;
  /** Ends the measurement and plans from it; false when none ran or it was refused. */
  bool finishAnalysis() noexcept;
  /** Plans from a measurement; refuses (and clears) one that is invalid, not finite or quieter
      than -70 LUFS. */
  bool setMeasuredProfile(const analysis::MasteringProfileResult& profile) noexcept;
  /** Forgets the measurement: the plan returns to its reset values, the gain glides to 1. */
  void clearMeasurement() noexcept;

  /** The plan for a measurement and settings. */
  [[nodiscard]] static LoudnessTargetPlan plan(const analysis::MasteringProfileResult& profile,
                                               LoudnessTargetSettings settings) noexcept;

  /** Applies the gain in place. */
  void process(std::span<float> block) noexcept;
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] const LoudnessTargetPlan& currentPlan() const noexcept { return plan_; }
  [[nodiscard]] const LoudnessTargetSettings& settings() const noexcept { return settings_; }
  [[nodiscard]] bool hasMeasurement() const noexcept { return hasMeasurement_; }
  [[nodiscard]] const analysis::MasteringProfileResult& measurement() const noexcept { return kept_; }
  [[nodiscard]] bool isAnalysing() const noexcept { return profiler_.isCapturing(); }
  [[nodiscard]] double currentGain() const noexcept { return gain_; }

  [[nodiscard]] static LoudnessTargetSettings sanitised(const LoudnessTargetSettings& settings) noexcept;

 private:
  void replan() noexcept;
  void run(float* left, float* right, std::size_t frames) noexcept;

  analysis::MasteringProfiler profiler_;
  analysis::MasteringProfileResult kept_;
  LoudnessTargetSettings settings_;
  LoudnessTargetPlan plan_;
  double sampleRate_ = 48000.0;
  double coefficient_ = 0.0;
  double gain_ = 1.0;
  double targetGain_ = 1.0;
  bool prepared_ = false;
  bool hasMeasurement_ = false;
};

}  // namespace corvane::dsp
