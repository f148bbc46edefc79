/*
 * Ranks the chart's rows by their distance to a measured feature vector and turns the nearest
 * three into blend weights and a confidence. The measurement is normalised once with the chart's
 * mean and scale, and each row is normalised the same way while its distance is formed. The
 * result's row indices refer to the chart's own order, which is how the blend finds its rows
 * again.
 */
#include "analysis/ProfileMatcher.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace corvane::analysis {

namespace {

// A distance that cannot be formed, or that is not finite, ranks behind every real one; a
// non-finite value must never reach the sort, whose ordering it would break.
constexpr double kNoDistance = 1e30;

double distanceTo(const ChartProfile& row, const std::array<double, kChartFeatureCount>& z) noexcept {
  const double* mean = chartFeatureMean();
  const double* scale = chartFeatureScale();
  const double* weight = chartFeatureWeight();
  double sum = 0.0, weights = 0.0;
  for (std::size_t k = 0; k < kChartFeatureCount; ++k) {
    if (k == 3 && !row.feature3Valid) continue;
    const double d = z[k] - (row.features[k] - mean[k]) / scale[k];
    sum += weight[k] * d * d;
    weights += weight[k];
  }
  // Dividing by the weights actually used keeps a row that skips feature 3 comparable with the
  // others.
  if (!(weights > 0.0)) return kNoDistance;
  const double distance = std::sqrt(sum / weights);
  return std::isfinite(distance) ? distance : kNoDistance;
}

}  // namespace

ProfileMatch ProfileMatcher::match(const std::array<double, kChartFeatureCount>& features) noexcept {
  ProfileMatch result;
  const std::size_t rows = std::min(chartProfileCount(), kCapacity);
  if (rows == 0) return result;

  std::array<double, kChartFeatureCount> z{};
  for (std::size_t k = 0; k < kChartFeatureCount; ++k)
    z[k] = (features[k] - chartFeatureMean()[k]) / chartFeatureScale()[k];

  std::array<std::pair<double, std::size_t>, kCapacity> ranked{};
  for (std::size_t r = 0; r < rows; ++r) ranked[r] = {distanceTo(chartProfiles()[r], z), r};
  // Pairs compare by distance first and row index second, so equal distances rank the earlier row
  // first.
  std::sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(rows));

  const double d0 = ranked[0].first;
  const double d1 = rows > 1 ? ranked[1].first : d0;
  const std::size_t blended = std::min<std::size_t>(rows, 3);
  std::array<double, 3> raw{};
  double total = 0.0;
  for (std::size_t i = 0; i < blended; ++i) {
    // The small addend keeps an exact match, at distance 0, from dividing by zero.
    raw[i] = chartProfiles()[ranked[i].second].weight / (ranked[i].first + 1e-6);
    total += raw[i];
  }
  if (!(total > 0.0)) return result;
  for (std::size_t i = 0; i < blended; ++i) {
    result.top[i] = ranked[i].second;
    result.blendWeight[i] = raw[i] / total;
  }
  result.bestIndex = ranked[0].second;
  result.bestDistance = d0;
  result.secondGap = d1 - d0;
  // Distances 1 and 2 give a separation of 0.75 and a confidence of about 0.54; two equally near
  // rows give only 0.5.
  const double separation = 0.5 + 0.5 * (d1 - d0) / std::max(d0 + (d1 - d0), 1e-6);
  result.confidence = std::clamp(std::exp(-d0 / 3.0) * separation, 0.0, 1.0);
  result.matched = result.confidence >= 0.25;
  return result;
}

}  // namespace corvane::analysis
