#pragma once

#include <array>
#include <cstddef>

#include "analysis/ReferenceChart.h"

namespace corvane::analysis {

/** Where a measured feature vector sits among the chart's profiles. */
struct ProfileMatch {
  bool matched = false;                 // confidence at least 0.25
  std::array<std::size_t, 3> top{};     // row indices, best first
  std::array<double, 3> blendWeight{};  // sums to 1 when matched
  std::size_t bestIndex = 0;
  double confidence = 0.0;    // 0…1
  double bestDistance = 0.0;  // weighted, normalised distance to the best row
  double secondGap = 0.0;     // second-best distance minus best distance
};

/** Finds the chart profiles nearest to a feature vector by a weighted, normalised distance and
    blends the best three. Holds no state. */
class ProfileMatcher {
 public:
  static constexpr std::size_t kCapacity = 64;

  [[nodiscard]] static ProfileMatch match(const std::array<double, kChartFeatureCount>& features) noexcept;

  /** The blend of one row column over a match's top rows: Σ blendWeight[i]·column(row top[i]). */
  template <typename Column>
  [[nodiscard]] static double blend(const ProfileMatch& m, Column column) noexcept {
    double value = 0.0;
    for (std::size_t i = 0; i < m.top.size(); ++i) value += m.blendWeight[i] * column(chartProfiles()[m.top[i]]);
    return value;
  }
};

}  // namespace corvane::analysis
