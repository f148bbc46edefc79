#pragma once

#include <array>
#include <cstddef>

#include "analysis/MasteringProfileResult.h"

namespace corvane::analysis {

inline constexpr std::size_t kChartFeatureCount = 12;

/** What the corpus measurement reads from a whole stereo buffer: loudness, how energy and side
    energy spread over the nine bands of `kBands`, how the image moves from second to second, the
    top end, the low-end hits, the steadiness of the centre and how a sung line sits on the semitone
    grid. Every member starts at the value a measure keeps when its pass does not run. */
struct CorpusTrackDescriptor {
  bool valid = false;  // two channels, a positive rate and at least 4096 samples
  MasteringProfileResult mastering{};
  std::array<double, 9> bandSharePercent{};     // (mid + side) power per band, % of all nine bands
  double highBandSustain = 0.0;                 // 1 - median/P90 of the per-frame 2-8 kHz power
  double highBandCrestDb = 0.0;                 // crest of the per-frame 2-8 kHz power
  double airFluxMean = 0.0;                     // mean positive flux of the 8-16 kHz mid magnitudes
  double presenceToAirRatio = 0.0;              // 4-8 kHz power / 8-16 kHz power
  double airToPresenceDb = 0.0;                 // 8-16 kHz over 4-8 kHz, dB
  double harshness = 0.0;                       // 2-8 kHz share (%) times sqrt(P99/median)
  double bandwidthEdgeHz = 0.0;                 // below the steepest top-end drop, or Nyquist
  bool fullBandwidth = false;                   // edge at or above 16 kHz
  double bandwidthEdgeDropDb = 0.0;             // size of that drop, 0 when none qualifies
  double subToLowBassShare = 0.0;               // band 0 share / (band 0 + band 1 shares)
  std::array<double, 4> lowEndHarmonicRatio{};  // median 2nd..5th harmonic over fundamental
  double lowEndDecaySeconds = 0.0;              // median decay of the low-end hits
  double hitRatePerSecond = 0.0;                // strong low-end hits per second
  double lowBandCrestDb = 0.0;                  // crest of the per-frame 20-120 Hz power
  double hitLevelSpreadDb = 0.0;                // P90 - P10 of the strong hits' levels
  double lowEndOddEvenRatio = 0.0;              // (3rd + 5th) / (2nd + 4th) ratio
  double lowEndHarmonicCoverage = 0.0;          // hits with harmonic ratios / hits with a fundamental
  double centreToSideMedianDb = 0.0;            // median quarter-second centre/side, 250 Hz-4 kHz
  double centreToSideStdDb = 0.0;               // sample standard deviation of those values
  double centreToSideSteadyFraction = 0.0;      // share of those values at or above median - 6 dB
  double medianAbsCentsOff = 0.0;               // voiced frames' distance from the semitone grid
  double p90AbsCentsOff = 0.0;
  double medianSlewCentsPerSecond = 0.0;
  double voicedFraction = 0.0;
  std::array<double, 9> bandSideSharePercent{};  // side / (mid + side) per band, %
  double bandShareJaggedness = 0.0;              // mean |difference| of adjacent side shares
  double balanceSpread = 0.0;                    // sample std. dev. of the per-second balance
  double sideShareSpread = 0.0;                  // sample std. dev. of the per-second side share, %
  double sideShareFlux = 0.0;                    // mean |change| of the per-second side share, %
  double lowBandBalance = 1.0;                   // (mid - side)/(mid + side) below 120 Hz
  double confidence = 0.0;                       // 1 with a valid loudness measurement, else 0.5

  bool operator==(const CorpusTrackDescriptor&) const = default;
};

/** The twelve members the reference chart is built on, in the chart's order. */
[[nodiscard]] inline std::array<double, kChartFeatureCount> chartFeatures(const CorpusTrackDescriptor& d) noexcept {
  return {d.sideShareFlux,      d.sideShareSpread,   d.bandShareJaggedness, d.presenceToAirRatio,
          d.lowEndOddEvenRatio, d.subToLowBassShare, d.lowEndDecaySeconds,  d.lowBandCrestDb,
          d.hitLevelSpreadDb,   d.highBandSustain,   d.highBandCrestDb,     d.centreToSideMedianDb};
}

}  // namespace corvane::analysis
