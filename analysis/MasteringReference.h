#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvane::analysis {

/** Statistics of a corpus of finished masters that a finishing plan aims at. */
struct MasteringReference {
  /** Indexes of the measures whose meaning the plan and the chain rely on. */
  enum Measure : std::size_t {
    kStereoCorrelation = 5,
    kSideSharePercent = 6,
    kLowBandCorrelation = 7,
    kLowBandSideSharePercent = 8,
    kLowEndSharePercent = 9,
  };
  static constexpr std::size_t kMeasures = 16;
  static constexpr std::size_t kMedian = 2;  // the third of each measure's five points

  struct Targets {
    double integratedLufs;           // -12
    double integratedLowLufs;        // -12.5: the loudness window around the target
    double integratedHighLufs;       // -11.5
    double ceilingDbtp;              // -1
    double lossyCeilingDbtp;         // -2
    double minCeilingToLoudnessDb;   // 9: the ceiling stays at least this far above the loudness
    double maxGainDb;                // 3
    double maxLimitingDb;            // 3
    double maxLoudnessCorrectionDb;  // 3
  };

  std::int32_t formatVersion;
  std::int32_t plannerVersion;
  std::string_view id;
  std::string_view provenanceDigest;  // identifies the corpus; stored, never compared or shown
  std::string_view description;
  std::uint64_t trackCount;
  // Per measure five points from lowest to highest; the third is the median.
  std::array<std::array<double, 5>, kMeasures> distributions;
  Targets targets;

  [[nodiscard]] constexpr double median(std::size_t measure) const { return distributions[measure][kMedian]; }
};

}  // namespace corvane::analysis
