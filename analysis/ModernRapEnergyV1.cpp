/*
 * Turns a whole-source measurement into a finishing plan, using fixed formulas and a built-in
 * reference table. The plan sets release, transient, bass and width values straight from the
 * measured figures, while the gain is the smallest of several limits on loudness and peak level.
 * An invalid or non-finite input yields the default plan.
 */
#include "analysis/ModernRapEnergyV1.h"

#include <algorithm>
#include <cmath>

namespace corvane::analysis {

namespace {

// The plan formulas carry their own literals for the ceiling, gain and loudness distance, so
// editing the targets here does not change a plan; keep the two in step.
constexpr MasteringReference modernRapReference{
    1,
    1,
    "corvane.modern-rap-energy.v1",
    "dc21edf654363400acbb082a30985870f0e8ebd18c47404d59e991280ceda9f4",
    "Equal-track aggregate of 29 locally supplied lossy modern-rap masters; measured 2026-08-03. Raw decoded "
    "peaks are provenance only.",
    29,
    {{
        {-11.4, -9.1, -8.4, -8.0, -7.2},
        {-2.0, 2.0, 2.4, 3.1, 3.8},
        {0.4, 2.2, 2.9, 4.5, 9.5},
        {9.4, 10.5, 11.1, 11.7, 13.9},
        {-11.4, -8.5, -8.3, -7.8, -7.1},
        {0.7237793256, 0.9162185658, 0.945387601, 0.954784823, 0.9988502073},
        {0.0697345725, 2.2620982316, 2.7400649563, 4.1962114091, 13.8787155935},
        {0.7377095509, 0.9925828186, 0.9962178612, 0.9982522622, 0.9994600599},
        {0.0330361628, 0.1148903582, 0.222353322, 0.4070485168, 13.1737417349},
        {18.617767274, 61.92257298, 69.752582108, 75.393538726, 85.244077738},
        {0.220533734, 44.2791394469, 62.390328694, 68.4920820127, 81.9196682374},
        {2.6259442903, 6.6792520477, 10.9012345642, 14.9379353757, 59.5695943591},
        {4.9046493291, 8.1099854848, 10.0733687548, 15.0585696366, 56.9365003542},
        {3.9293096002, 5.9156950747, 8.707919846, 12.2351067283, 40.4426315515},
        {1.8572046843, 2.8921514588, 3.5199388762, 4.8106588699, 8.8590646959},
        {0.9217171311, 1.7189546569, 2.0360740351, 2.4913060089, 4.3382986618},
    }},
    {-12.0, -12.5, -11.5, -1.0, -2.0, 9.0, 3.0, 3.0, 3.0},
};

// Odds of the corpus's median low-end share (69.752582108 %), kept as the constant it was tabled
// with: recomputing it from the share differs in the 11th digit.
constexpr double kReferenceLowEndOdds = 2.306067326423957;

}  // namespace

MasteringPlan ModernRapEnergyV1::plan(const MasteringProfileResult& result, double outputGainDb, double targetLufs,
                                      double maxLimitDb) noexcept {
  const double loudness = result.integratedLufs, truePeak = result.truePeakDbtp;
  const double plr = result.peakToLoudnessRatioDb, range = result.loudnessRangeLu;
  const bool finite = std::isfinite(result.confidence) && std::isfinite(loudness) && std::isfinite(truePeak) &&
                      std::isfinite(plr) && std::isfinite(range) && std::isfinite(result.lowEndSharePercent) &&
                      std::isfinite(outputGainDb) && std::isfinite(targetLufs) && std::isfinite(maxLimitDb);
  if (!result.valid || !finite) return MasteringPlan{};

  MasteringPlan p;
  p.valid = true;
  p.ceilingDbtp = -1.0;

  // Range relative to 3 LU, limited to -3..17; a negative range counts as 0.
  const double r = range < 0.0 ? -3.0 : std::min(range, 20.0) - 3.0;
  // A ratio of 12 dB and a range of 5 LU give r = 2 and 12 + 40 + 145 = 197 ms.
  p.outputReleaseMs = std::clamp(12.0 * (plr - 11.0) + 20.0 * r + 145.0, 120.0, 220.0);
  p.transientPreservation = std::clamp(0.025 * r + 0.055 * (plr - 10.5) + 0.68, 0.65, 0.9);

  // Bass weight grows with how far the mix's low-end odds fall below the corpus median's.
  const double s = std::clamp(0.01 * result.lowEndSharePercent, 0.02, 0.98);
  const double u = std::log10(kReferenceLowEndOdds / (s / (1.0 - s)));
  // At the median share u is 0 and the weight 2.2 dB; a 60 percent share has odds 1.5, u = 0.187
  // and about 5.66 dB.
  const double bassRaw = 18.5 * u + 2.2;
  p.warmthDb = 0.7;

  const double g = std::clamp(outputGainDb, -12.0, 6.0);
  const double wanted = std::clamp(std::clamp(targetLufs, -16.0, -8.0) - loudness, -3.0, 3.0);
  const double w = std::clamp(maxLimitDb, 0.5, 6.0);
  // A limit above 3 is used as given; otherwise the peak-to-loudness ratio decides, from 0.5 at
  // 10.5 dB to 2 at 12.5 dB. The small margin keeps exactly 3 in the second case.
  const double allowance = w > 3.000000001 ? w : std::clamp(0.75 * (plr - 10.5) + 0.5, 0.5, 2.0);

  // Only a raise is held back by the peaks; a cut passes whole.
  const double e = wanted > 0.0 ? std::min(-1.0 - truePeak - g + allowance, wanted) : wanted;
  // The terms cap the gain itself, the loudness at -10, and the peak at w above the ceiling. With
  // loudness -14, true peak -1, ratio 13, g = 0, target -12 and limit 3, they are 3, 4, 3 and 2,
  // so the gain is 2.
  double gain = std::min({3.0, -10.0 - loudness - g, w - 1.0 - truePeak - g, e});
  const double excess = std::max(0.0, g + truePeak + gain + 1.0);
  // The minimum above already implies this cap and the headroom rule below, so both move the gain
  // by no more than rounding.
  if (excess > w) gain -= excess - w;
  const double headroom = -1.0 - (loudness + g + gain);
  if (headroom < 9.0) gain -= 9.0 - headroom;
  p.gainDb = gain;

  p.confidence = std::clamp(result.confidence, 0.0, 1.0);
  p.predictedPeakControlDb = std::clamp(g + truePeak + gain + 1.0, 0.0, w);
  p.bassWeightDb = std::clamp(bassRaw, 0.0, 6.5);
  // With bass weight in 0..6.5 this gives 0.175 to 3.1.
  p.foundationEnergyDb = std::clamp(0.45 * p.bassWeightDb + 0.175, 0.0, 3.5);

  const double side = std::clamp(result.sideSharePercent, 0.0, 100.0);
  // The narrower the mix, the more it is widened; a share exactly on a threshold takes the smaller
  // width.
  p.widthPercent = side < 0.75 ? 112.0 : side < 2.0 ? 108.0 : side < 5.0 ? 104.0 : 100.0;
  return p;
}

// A limit of 3 makes the allowance follow the peak-to-loudness ratio.
MasteringPlan planModernRapEnergyV1(const MasteringProfileResult& result, double outputGainDb) noexcept {
  return ModernRapEnergyV1::plan(result, outputGainDb, -12.0, 3.0);
}

const MasteringReference& modernRapEnergyV1() noexcept { return modernRapReference; }

}  // namespace corvane::analysis
