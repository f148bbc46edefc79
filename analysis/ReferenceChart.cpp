/*
 * Holds the reference chart as compile-time tables and hands them out through plain accessors,
 * along with two functions that turn blended targets into usable values. The per-feature tables
 * share one index order, so an entry moved in one must move in all of them and in the rows. One
 * function confines a target to the chart's usual range, the other maps a ratio change to a
 * symmetry setting.
 */
#include "analysis/ReferenceChart.h"

#include <algorithm>
#include <cmath>

namespace corvane::analysis {

namespace {

using FeatureTable = std::array<double, kChartFeatureCount>;

// P10 and P90 are the bounds sanitizeTarget clamps to, so each P10 entry must stay below its P90
// entry.
constexpr FeatureTable kChartFeatureP10{0.448321, 0.695046, 1.101396, 0.960983, 0.488976, 0.44726,
                                        0.7185,   4.387575, 0.84571,  0.709353, 9.402722, 2.858767};
constexpr FeatureTable kChartFeatureP50{2.090691, 5.675525, 3.401271, 1.587827, 1.16783,  0.783285,
                                        1.496939, 7.243401, 1.905042, 0.823505, 11.34993, 10.056224};
constexpr FeatureTable kChartFeatureP90{7.00553,  13.107669, 7.301112, 2.629293, 3.067868,  0.922638,
                                        1.864943, 9.891512,  9.152907, 0.907586, 13.886915, 16.057888};
constexpr FeatureTable kChartFeatureMean{3.02437823, 6.84054251, 4.25607787, 1.81470492,  1.72066638, 0.735905641,
                                         1.35405023, 7.23734082, 4.041473,   0.811267538, 11.3150645, 9.61340477};
// ProfileMatcher divides by these, so no entry may be zero.
constexpr FeatureTable kChartFeatureScale{2.61114077,  4.54130783, 2.8665629,  0.980343844,  1.42468363, 0.192527396,
                                          0.478284671, 2.11076473, 4.84408428, 0.0744354211, 1.50672427, 4.96732708};
// Weights multiply squared differences, so a feature at 1.5 counts three times as much as feature
// 3 at 0.5.
constexpr FeatureTable kFeatureWeight{1.0, 1.0, 1.0, 0.5, 1.5, 1.5, 1.5, 1.5, 1.2, 0.8, 0.8, 0.8};
// True for features 0, 1, 2 and 8; only these can keep a measurement in place of the target.
constexpr std::array<bool, kChartFeatureCount> kLowerIsBetter{true,  true,  true, false, false, false,
                                                              false, false, true, false, false, false};
constexpr std::array<double, 9> kChartMedianSideSharePercent{0.055608, 0.411616, 3.7486,   10.706272, 10.870601,
                                                             9.345325, 7.771832, 8.636131, 7.201458};

constexpr double kHarshnessCeiling = 28.502252;
constexpr double kHarshnessTypical = 14.968999;
constexpr double kTypicalSymmetry = 0.538709216;
// ln of the odd/even ratio change that swings the amp from even to fully symmetric.
constexpr double kSymmetrySpan = 0.616409383;

// Rows 1, 2, 36 and 39 are fixed chart data; the other 35 are rows fitted to the chart's statistics
// and to their ids' words by tools/generate_reference_chart.py, not measurements of tracks.
constexpr std::array<ChartProfile, 39> kQuillaneChart{{
#include "analysis/ReferenceChartRows.inc"
}};

}  // namespace

std::size_t chartProfileCount() noexcept { return kQuillaneChart.size(); }
// Carries no length, so callers bound their index with chartProfileCount. The table is static, and
// the pointer stays valid for the whole run.
const ChartProfile* chartProfiles() noexcept { return kQuillaneChart.data(); }

const double* chartFeatureMean() noexcept { return kChartFeatureMean.data(); }
const double* chartFeatureScale() noexcept { return kChartFeatureScale.data(); }
const double* chartFeatureWeight() noexcept { return kFeatureWeight.data(); }
const double* chartFeatureP50() noexcept { return kChartFeatureP50.data(); }
const double* chartFeatureP90() noexcept { return kChartFeatureP90.data(); }
const double* chartMedianSideSharePercent() noexcept { return kChartMedianSideSharePercent.data(); }

double chartHarshnessCeiling() noexcept { return kHarshnessCeiling; }
double chartHarshnessTypical() noexcept { return kHarshnessTypical; }
double chartTypicalSymmetry() noexcept { return kTypicalSymmetry; }

SanitizedTarget sanitizeTarget(std::size_t k, double measured, double target) noexcept {
  if (k >= kChartFeatureCount) return {false, false, target};
  SanitizedTarget result{false, false, target};
  if (target < kChartFeatureP10[k]) {
    result = {true, false, kChartFeatureP10[k]};
  } else if (target > kChartFeatureP90[k]) {
    result = {true, false, kChartFeatureP90[k]};
  }
  // A measurement already better than nine tenths of the chart is not pushed back toward it. The
  // target may have been clamped on the way: that stays reported.
  if (measured <= kChartFeatureP10[k] && kLowerIsBetter[k]) {
    result.value = measured;
    result.keptMeasured = true;
  }
  return result;
}

double ampSymmetryForOddEvenDelta(double measured, double target) noexcept {
  // Both ratios must be positive and finite before the logarithm is taken.
  if (!std::isfinite(measured) || measured <= 0.0 || !std::isfinite(target) || target <= 0.0) return kTypicalSymmetry;
  // The logarithm makes equal factors up and down move the result equally far from 0.5. A target
  // about 1.36 times the measurement gives x near 0.5 and a result near 0.75; from about 1.85
  // times on, the result stays at 1.
  const double x = std::log(target / measured) / kSymmetrySpan;
  return 0.5 + 0.5 * std::clamp(x, -1.0, 1.0);
}

}  // namespace corvane::analysis
