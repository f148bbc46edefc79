#pragma once

namespace corvane::analysis {

/** A whole-source loudness and stereo measurement. The defaults are the values of a profiler that
    measured nothing. Loudness in LUFS, ranges and ratios in LU or dB, shares in percent. */
struct MasteringProfileResult {
  bool valid = false;                    // at least 0.4 s measured, one gated block, loudness above -120
  double confidence = 0.0;               // 0..1
  double durationSeconds = 0.0;          // samples measured / rate
  double integratedLufs = -120.0;        // gated integrated loudness, -120..60
  double loudnessRangeLu = 0.0;          // 0..100
  double samplePeakDbfs = -120.0;        // -120..120
  double truePeakDbtp = -120.0;          // -120..120
  double peakToLoudnessRatioDb = 0.0;    // true peak minus integrated loudness, -120..120
  double stereoCorrelation = 1.0;        // -1..1
  double sideSharePercent = 0.0;         // side energy / (mid + side energy) x 100
  double lowBandCorrelation = 1.0;       // as stereoCorrelation below 120 Hz
  double lowBandSideSharePercent = 0.0;  // as sideSharePercent below 120 Hz
  double lowEndSharePercent = 0.0;       // energy below 120 Hz / total energy x 100

  bool operator==(const MasteringProfileResult&) const = default;
};

}  // namespace corvane::analysis
