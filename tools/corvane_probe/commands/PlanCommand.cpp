/*
 * Computes a finishing plan from figures typed on the command line, so the planning step can be
 * tried without audio. runPlan parses the numbers, fills a measurement with the first seven,
 * passes the eighth separately as the output gain, and prints the plan.
 */
#include <iostream>

#include "analysis/ModernRapEnergyV1.h"
#include "tools/corvane_probe/ProbeCommand.h"

namespace corvane::probe {

namespace {

int runPlan(const Arguments& args);

const Command kPlanCommand{
    "plan", "I TP PLR LRA LOW SIDE CONF GAIN",
    "the house finishing plan (-12 LUFS, 3 dB of limiting) for a measurement given as integrated loudness, true "
    "peak, peak-to-loudness ratio, loudness range, low-end share %, side share %, confidence and output gain dB",
    runPlan};

int runPlan(const Arguments& args) {
  if (args.size() != 8) return usageError(kPlanCommand, "Give the eight figures.");
  // The position in the argument list decides the meaning: in "-14 -1 13 6 30 10 0.9 0", v[2] = 13
  // is the peak-to-loudness ratio and v[3] = 6 the loudness range.
  double v[8];
  for (std::size_t i = 0; i < 8; ++i)
    if (!parseDouble(args[i], v[i])) return usageError(kPlanCommand, "\"" + args[i] + "\" is not a number.");
  analysis::MasteringProfileResult m;
  // No profiler ran, so the flag is set by hand. Fields not assigned here keep the defaults of the
  // result type.
  m.valid = true;
  m.integratedLufs = v[0];
  m.truePeakDbtp = v[1];
  m.peakToLoudnessRatioDb = v[2];
  m.loudnessRangeLu = v[3];
  m.lowEndSharePercent = v[4];
  m.sideSharePercent = v[5];
  m.confidence = v[6];
  const analysis::MasteringPlan p = analysis::planModernRapEnergyV1(m, v[7]);
  print("valid", p.valid);
  print("confidence", p.confidence);
  print("gain_db", p.gainDb);
  print("predicted_peak_control_db", p.predictedPeakControlDb);
  print("ceiling_dbtp", p.ceilingDbtp);
  print("output_release_ms", p.outputReleaseMs);
  print("transient_preservation", p.transientPreservation);
  print("bass_weight_db", p.bassWeightDb);
  print("warmth_db", p.warmthDb);
  print("foundation_energy_db", p.foundationEnergyDb);
  print("width_percent", p.widthPercent);
  return 0;
}

const Registrar registrar(kPlanCommand);

}  // namespace

}  // namespace corvane::probe
