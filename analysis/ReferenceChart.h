#pragma once

// The built-in reference chart: 39 reference profiles in the space of the twelve chart features of
// `CorpusTrackDescriptor`, with per-band side-share targets and two tuning statistics each, and the
// chart's per-feature statistics and constants. Constant data; every function is pure and may be
// called from any thread.

#include <array>
#include <cstddef>
#include <string_view>

#include "analysis/CorpusTrackDescriptor.h"

namespace corvane::analysis {

/** One row of the chart. */
struct ChartProfile {
  std::string_view id;  // {balancedlow|subforward|bassforward}-{dynamic|dense|open}-{round|tight|wide}-NN
  double weight = 1.0;  // blend weight, 0.5 to 1
  std::array<double, kChartFeatureCount> features{};
  std::array<double, 9> bandSideSharePercent{};  // per band of kBands, percent
  bool feature3Valid = false;                    // feature 3 takes part in the distance only when set
  double medianAbsCentsOff = 0.0;
  double medianSlewCentsPerSecond = 0.0;
};

/** A blended target kept inside the chart's normal range. */
struct SanitizedTarget {
  bool clamped = false;       // the target was moved into P10…P90
  bool keptMeasured = false;  // the measurement, already better than nine tenths of the chart, stays
  double value = 0.0;
};

[[nodiscard]] std::size_t chartProfileCount() noexcept;
[[nodiscard]] const ChartProfile* chartProfiles() noexcept;

/** 12-entry per-feature tables in chart order. */
[[nodiscard]] const double* chartFeatureMean() noexcept;
[[nodiscard]] const double* chartFeatureScale() noexcept;
[[nodiscard]] const double* chartFeatureWeight() noexcept;
[[nodiscard]] const double* chartFeatureP50() noexcept;
[[nodiscard]] const double* chartFeatureP90() noexcept;
/** The chart-wide median side share per band of kBands, percent. */
[[nodiscard]] const double* chartMedianSideSharePercent() noexcept;

[[nodiscard]] double chartHarshnessCeiling() noexcept;
[[nodiscard]] double chartHarshnessTypical() noexcept;
[[nodiscard]] double chartTypicalSymmetry() noexcept;

/** Moves a blended target of feature k into the chart's P10…P90, or keeps the measured value when
    lower is better for k and the measurement is already at or below P10. k > 11: target unchanged. */
[[nodiscard]] SanitizedTarget sanitizeTarget(std::size_t k, double measured, double target) noexcept;

/** The bass amp's shaper symmetry (0 all asymmetric … 1 all symmetric) that moves a measured odd/even
    harmonic ratio toward the target; the chart's typical symmetry for a ratio that is not usable. */
[[nodiscard]] double ampSymmetryForOddEvenDelta(double measured, double target) noexcept;

}  // namespace corvane::analysis
