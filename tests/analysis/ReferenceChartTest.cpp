/*
 * Checks a table of 39 reference profiles, the statistics published beside it, and the matcher
 * that finds the profiles nearest to a set of 12 measured features. The expected numbers are typed
 * in at the top, so accessors, rows and matcher are compared with constants that do not come from
 * the code under test. The statistics are also recomputed from the rows, which ties the two
 * together: an edit to one row can break a percentile, a mean or a scale. The matcher tests
 * rebuild distances, blend weights and confidence from their definitions, using the same scale and
 * weight constants. The last tests cover how a wished-for target is limited to the chart's range.
 */
#include "analysis/ReferenceChart.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "analysis/ProfileMatcher.h"

namespace corvane::analysis {
namespace {

using Table = std::array<double, 12>;

// The chart's statistics, typed from the chart's own tables.
constexpr Table kP10{0.448321, 0.695046, 1.101396, 0.960983, 0.488976, 0.44726,
                     0.7185,   4.387575, 0.84571,  0.709353, 9.402722, 2.858767};
// Element 19 of the 39 sorted values in each feature's column, so every entry is a value that some
// row really holds, not an interpolation.
constexpr Table kP50{2.090691, 5.675525, 3.401271, 1.587827, 1.16783,  0.783285,
                     1.496939, 7.243401, 1.905042, 0.823505, 11.34993, 10.056224};
constexpr Table kP90{7.00553,  13.107669, 7.301112, 2.629293, 3.067868,  0.922638,
                     1.864943, 9.891512,  9.152907, 0.907586, 13.886915, 16.057888};
// Compared exactly with the accessor, but only within a tolerance with the mean of the rows,
// because the rows reproduce it approximately.
constexpr Table kMean{3.02437823, 6.84054251, 4.25607787, 1.81470492,  1.72066638, 0.735905641,
                      1.35405023, 7.23734082, 4.041473,   0.811267538, 11.3150645, 9.61340477};
// Sample standard deviation of each column. It also divides feature differences in the distance,
// so a zero here would make distances infinite or NaN.
constexpr Table kScale{2.61114077,  4.54130783, 2.8665629,  0.980343844,  1.42468363, 0.192527396,
                       0.478284671, 2.11076473, 4.84408428, 0.0744354211, 1.50672427, 4.96732708};
// Weights of the squared differences in the distance. They add up to 13.1, or 12.6 when feature 3
// is left out of a comparison.
constexpr Table kWeight{1.0, 1.0, 1.0, 0.5, 1.5, 1.5, 1.5, 1.5, 1.2, 0.8, 0.8, 0.8};
// True for features 0, 1, 2 and 8, the ones where a measured value at or below P10 is kept instead
// of being moved to the target.
constexpr std::array<bool, 12> kLowerBetter{true,  true,  true, false, false, false,
                                            false, false, true, false, false, false};
// Median of each band over all rows, taken band by band, so the nine values together need not be
// the shares of one row.
constexpr std::array<double, 9> kMedianSide{0.055608, 0.411616, 3.7486,   10.706272, 10.870601,
                                            9.345325, 7.771832, 8.636131, 7.201458};

// The position is the row index, and the number at the end of an id is that index plus one: row 35
// ends in 36. Tests below address rows by index, so the order matters as much as the text.
const std::array<const char*, 39> kIds{
    "balancedlow-dynamic-round-01", "subforward-dense-round-02",    "bassforward-open-round-03",
    "bassforward-dense-round-04",   "balancedlow-dense-tight-05",   "subforward-open-tight-06",
    "balancedlow-open-tight-07",    "subforward-dynamic-tight-08",  "balancedlow-dynamic-round-09",
    "subforward-open-tight-10",     "balancedlow-dynamic-tight-11", "bassforward-open-tight-12",
    "bassforward-dense-round-13",   "balancedlow-open-wide-14",     "balancedlow-open-tight-15",
    "bassforward-open-tight-16",    "subforward-open-tight-17",     "subforward-open-round-18",
    "bassforward-open-tight-19",    "subforward-open-tight-20",     "bassforward-dense-tight-21",
    "subforward-open-round-22",     "balancedlow-open-tight-23",    "subforward-dense-tight-24",
    "bassforward-open-tight-25",    "bassforward-open-tight-26",    "subforward-open-tight-27",
    "subforward-dense-tight-28",    "subforward-dense-tight-29",    "balancedlow-open-tight-30",
    "balancedlow-open-tight-31",    "bassforward-open-round-32",    "bassforward-open-round-33",
    "balancedlow-open-tight-34",    "balancedlow-open-tight-35",    "balancedlow-dynamic-tight-36",
    "bassforward-open-tight-37",    "subforward-open-tight-38",     "balancedlow-open-tight-39"};

const ChartProfile& row(std::size_t r) { return chartProfiles()[r]; }

// Returns the dash-separated part of a row's id at the given index, by cutting off one leading
// part per step. For row 0, index 1 turns "balancedlow-dynamic-round-01" into "dynamic-round-01"
// and returns "dynamic".
std::string word(std::size_t r, int index) {
  std::string id(row(r).id);
  for (int i = 0; i < index; ++i) id = id.substr(id.find('-') + 1);
  return id.substr(0, id.find('-'));
}

// Equality is exact, since these are copied constants and not computed results. The index k or b
// runs over the full length of each table.
TEST(ReferenceChart, StatisticsTablesAndConstantsAreTheChartsOwn) {
  for (std::size_t k = 0; k < 12; ++k) {
    EXPECT_EQ(chartFeatureMean()[k], kMean[k]) << k;
    EXPECT_EQ(chartFeatureScale()[k], kScale[k]) << k;
    EXPECT_EQ(chartFeatureWeight()[k], kWeight[k]) << k;
    EXPECT_EQ(chartFeatureP50()[k], kP50[k]) << k;
    EXPECT_EQ(chartFeatureP90()[k], kP90[k]) << k;
    // P10 and the lower-is-better marks show through sanitizeTarget.
    EXPECT_EQ(sanitizeTarget(k, 1e9, -1e9).value, kP10[k]) << k;
    // A measured value of -1e9 lies below every P10, so whether it is kept depends only on the
    // feature's direction mark.
    EXPECT_EQ(sanitizeTarget(k, -1e9, 0.0).keptMeasured, kLowerBetter[k]) << k;
  }
  for (std::size_t b = 0; b < 9; ++b) EXPECT_EQ(chartMedianSideSharePercent()[b], kMedianSide[b]);
  EXPECT_EQ(chartHarshnessCeiling(), 28.502252);
  EXPECT_EQ(chartHarshnessTypical(), 14.968999);
  EXPECT_EQ(chartTypicalSymmetry(), 0.538709216);
}

// The count is an ASSERT because the loop indexes 39 rows; with fewer rows, going on would read
// past the table. Row weights must stay within 0.5 to 1, as they scale the blend.
TEST(ReferenceChart, ThirtyNineIdsInOrder) {
  ASSERT_EQ(chartProfileCount(), 39u);
  for (std::size_t r = 0; r < 39; ++r) {
    EXPECT_EQ(row(r).id, kIds[r]) << r;
    EXPECT_GE(row(r).weight, 0.5) << r;
    EXPECT_LE(row(r).weight, 1.0) << r;
  }
}

TEST(ReferenceChart, FixedRowsAreVerbatim) {
  struct Fixed {
    std::size_t r;
    double weight;
    bool valid;
    Table f;
    std::array<double, 9> side;
    double cents, slew;
  };
  // Rows 0 and 35 hold a finite number in feature 3 although their flag is false, so the flag, not
  // the value, marks it as unusable. Row 35 is the mono row: features 0, 1, 2 and 11 and all nine
  // side shares are zero.
  const std::array<Fixed, 4> fixed{{
      {0,
       0.691466,
       false,
       {5.560597, 13.107669, 7.301112, 1.587827, 0.620445, 0.743523, 0.825714, 11.381368, 25.804458, 0.923749,
        14.067463, 6.012185},
       {0.197062, 2.044268, 7.96134, 15.820624, 20.792535, 38.522831, 33.702008, 24.473528, 18.439704},
       13.179472,
       774.786846},
      {1,
       0.911157,
       true,
       {3.612376, 10.512965, 3.828373, 1.456118, 0.650472, 0.855466, 1.312268, 7.440794, 9.49886, 0.802687, 9.684087,
        5.643268},
       {0.286843, 2.43134, 6.612057, 10.794374, 18.78795, 23.609701, 25.27123, 30.090568, 29.267312},
       14.219349,
       761.248204},
      {35,
       0.844523,
       false,
       {0, 0, 0, 1.63247, 0.254182, 0.710149, 1.178934, 7.431854, 1.905042, 0.857055, 14.067022, 0},
       {0, 0, 0, 0, 0, 0, 0, 0, 0},
       17.120019,
       723.399026},
      {38,
       0.9528795,
       true,
       {3.402341, 4.71119, 5.550209, 0.758817, 0.776702, 0.770955, 1.801814, 8.601483, 2.879952, 0.834046, 11.589984,
        11.483517},
       {0.229838, 1.574103, 3.428664, 3.350569, 11.548266, 6.231782, 14.211074, 21.202782, 8.563214},
       17.001021,
       1201.22309},
  }};
  for (const Fixed& f : fixed) {
    const ChartProfile& p = row(f.r);
    EXPECT_EQ(p.weight, f.weight);
    EXPECT_EQ(p.feature3Valid, f.valid);
    EXPECT_EQ(p.features, f.f);
    EXPECT_EQ(p.bandSideSharePercent, f.side);
    EXPECT_EQ(p.medianAbsCentsOff, f.cents);
    EXPECT_EQ(p.medianSlewCentsPerSecond, f.slew);
  }
}

// Recomputes the statistics from the rows. Percentiles must match exactly because they are picked
// elements, while mean and deviation get a tolerance of 1e-4 of the column's scale, which suits
// both narrow and wide columns.
TEST(ReferenceChart, FittedRowsReproduceTheChartStatistics) {
  for (std::size_t k = 0; k < 12; ++k) {
    std::vector<double> v;
    for (std::size_t r = 0; r < 39; ++r) v.push_back(row(r).features[k]);
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= 39.0;
    double squares = 0.0;
    for (double x : v) squares += (x - mean) * (x - mean);
    std::sort(v.begin(), v.end());
    // Percentiles as elements ⌊q·(n-1)⌋ of the sorted column.
    EXPECT_EQ(v[3], kP10[k]) << k;
    // With n = 39 the positions are 0.1 x 38 = 3.8, cut to 3, then 0.5 x 38 = 19, and 0.9 x 38 =
    // 34.2, cut to 34. Adding or removing a row moves all three.
    EXPECT_EQ(v[19], kP50[k]) << k;
    EXPECT_EQ(v[34], kP90[k]) << k;
    EXPECT_NEAR(mean, kMean[k], 1e-4 * kScale[k]) << k;
    // Division by 38, not 39, gives the sample deviation; dividing by 39 would come out about 1.3
    // % lower and miss the tolerance.
    EXPECT_NEAR(std::sqrt(squares / 38.0), kScale[k], 1e-4 * kScale[k]) << k;
  }
  for (std::size_t b = 0; b < 9; ++b) {
    std::vector<double> v;
    for (std::size_t r = 0; r < 39; ++r) v.push_back(row(r).bandSideSharePercent[b]);
    std::sort(v.begin(), v.end());
    EXPECT_EQ(v[19], kMedianSide[b]) << b;
  }
}

// Feature 2 must equal the mean absolute step between neighbouring bands, so shares and feature
// have to be changed together. In row 1 the eight steps add up to 30.626981, and an eighth of that
// is 3.828373, the stored value.
TEST(ReferenceChart, EveryRowsJaggednessIsThatOfItsSideShares) {
  for (std::size_t r = 0; r < 39; ++r) {
    const auto& s = row(r).bandSideSharePercent;
    double sum = 0.0;
    for (std::size_t b = 0; b < 8; ++b) sum += std::abs(s[b + 1] - s[b]);
    EXPECT_NEAR(sum * 0.125, row(r).features[2], 2e-6) << r;
    for (double v : s) EXPECT_GE(v, 0.0) << r;
  }
}

// Each word of an id stands for a range of one feature, and the ranges of different words must not
// overlap: every row with a lower word lies strictly below every row with a higher one.
TEST(ReferenceChart, RowsFollowTheirIdsWords) {
  struct Order {
    std::size_t feature;
    int word;
    std::array<const char*, 3> lowToHigh;
  };
  for (const Order& o : {Order{5, 0, {"bassforward", "balancedlow", "subforward"}},
                         Order{10, 1, {"dense", "open", "dynamic"}}, Order{11, 2, {"wide", "round", "tight"}}}) {
    for (std::size_t a = 0; a < 39; ++a)
      for (std::size_t b = 0; b < 39; ++b) {
        // The one mono row (every image feature 0) is tight by having no side at all.
        if (o.feature == 11 && (row(a).features[11] == 0.0 || row(b).features[11] == 0.0)) continue;
        // The rank is the word's position in lowToHigh. A word missing from the list would get
        // rank 3 and count as the highest.
        const auto ra = std::find(o.lowToHigh.begin(), o.lowToHigh.end(), word(a, o.word)) - o.lowToHigh.begin();
        const auto rb = std::find(o.lowToHigh.begin(), o.lowToHigh.end(), word(b, o.word)) - o.lowToHigh.begin();
        // Rows of equal rank are not compared. Each remaining pair turns up in both orders, and
        // this lets through just the one with the lower word first.
        if (ra < rb) {
          EXPECT_LT(row(a).features[o.feature], row(b).features[o.feature]) << row(a).id << row(b).id;
        }
      }
  }
}

// At distance 0 the confidence is exp(0) x (0.5 + 0.5) = 1, provided the runner-up is not at
// distance 0 too. Two rows with the same features would therefore fail here.
TEST(ProfileMatcher, EveryRowMatchesItselfWithFullConfidence) {
  for (std::size_t r = 0; r < 39; ++r) {
    const ProfileMatch m = ProfileMatcher::match(row(r).features);
    EXPECT_TRUE(m.matched) << r;
    EXPECT_EQ(m.bestIndex, r);
    EXPECT_EQ(m.top[0], r);
    EXPECT_EQ(m.bestDistance, 0.0);
    EXPECT_EQ(m.confidence, 1.0) << r;
    EXPECT_GT(m.blendWeight[0], m.blendWeight[1]);
    EXPECT_NEAR(m.blendWeight[0] + m.blendWeight[1] + m.blendWeight[2], 1.0, 1e-12);
  }
}

/** Distances to every row, straight from the definition. */
std::vector<std::pair<double, std::size_t>> bruteDistances(const Table& q) {
  std::vector<std::pair<double, std::size_t>> out;
  for (std::size_t r = 0; r < 39; ++r) {
    double sum = 0.0, weights = 0.0;
    for (std::size_t k = 0; k < 12; ++k) {
      // Leaves feature 3 out of both sum and weights, so the distance stays a weighted root mean
      // square over the features used and such rows gain no advantage from having one term fewer.
      if (k == 3 && !row(r).feature3Valid) continue;
      const double d = (q[k] - row(r).features[k]) / kScale[k];
      sum += kWeight[k] * d * d;
      weights += kWeight[k];
    }
    out.emplace_back(std::sqrt(sum / weights), r);
  }
  // Pairs sort by distance first and by row index on a tie, so the lower row wins.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ProfileMatcher, BlendAndConfidenceFollowTheDistances) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 50; ++trial) {
    Table q{};
    // Draws reach one scale beyond P10 and P90, so queries outside the chart's usual range are
    // covered as well.
    for (std::size_t k = 0; k < 12; ++k)
      q[k] = std::uniform_real_distribution<double>(kP10[k] - kScale[k], kP90[k] + kScale[k])(rng);
    const auto d = bruteDistances(q);
    const ProfileMatch m = ProfileMatcher::match(q);
    EXPECT_NEAR(m.bestDistance, d[0].first, 1e-12);
    EXPECT_NEAR(m.secondGap, d[1].first - d[0].first, 1e-12);
    double total = 0.0;
    std::array<double, 3> raw{};
    // The assignment happens before the addition, so raw[i] is stored and summed in one step. The
    // 1e-6 keeps the quotient finite when a query hits a row exactly.
    for (std::size_t i = 0; i < 3; ++i) total += raw[i] = row(d[i].second).weight / (d[i].first + 1e-6);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(m.top[i], d[i].second);
      EXPECT_NEAR(m.blendWeight[i], raw[i] / total, 1e-12);
    }
    // Confidence falls with the best distance and is halved when the two nearest rows tie.
    // Distances 1.5 and 2 give 0.607 x 0.625 = 0.379, a match; 3 and 3 give 0.368 x 0.5 = 0.184,
    // below the 0.25 limit.
    const double expected = std::exp(-d[0].first / 3.0) * (0.5 + 0.5 * (d[1].first - d[0].first) / d[1].first);
    EXPECT_NEAR(m.confidence, expected, 1e-12);
    EXPECT_EQ(m.matched, m.confidence >= 0.25);
    // The blend of a column is the weighted sum over the three rows.
    const double blended = ProfileMatcher::blend(m, [](const ChartProfile& p) { return p.features[0]; });
    double sum = 0.0;
    for (std::size_t i = 0; i < 3; ++i) sum += m.blendWeight[i] * row(m.top[i]).features[0];
    EXPECT_NEAR(blended, sum, 1e-12);
  }
}

// The small shift in feature 4 leaves the query about 0.012 from row 35. Putting medians into the
// four features that are zero there raises that to about 0.74, and another row must then be
// nearer.
TEST(ProfileMatcher, MonoRowIsMatchedOnlyNearIt) {
  Table nearMono = row(35).features;
  nearMono[4] += 0.05;
  EXPECT_EQ(ProfileMatcher::match(nearMono).bestIndex, 35u);
  Table wide = row(35).features;
  wide[0] = kP50[0];
  wide[1] = kP50[1];
  wide[2] = kP50[2];
  wide[11] = kP50[11];
  EXPECT_NE(ProfileMatcher::match(wide).bestIndex, 35u);
}

TEST(ProfileMatcher, NonFiniteFeaturesNeverReachTheSort) {
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    Table q = row(4).features;
    q[7] = bad;
    const ProfileMatch m = ProfileMatcher::match(q);
    EXPECT_FALSE(m.matched);
    EXPECT_EQ(m.confidence, 0.0);
    EXPECT_EQ(m.bestDistance, 1e30);
    EXPECT_TRUE(std::isfinite(m.blendWeight[0]));
  }
}

TEST(ReferenceChart, SanitizeTargetExamples) {
  struct Case {
    std::size_t k;
    double measured, target;
    bool clamped, kept;
    double value;
  };
  // The two flags are independent: the target is clamped to P10..P90, and the measured value may
  // still replace it. In the fourth case 9.0 exceeds P90 = 7.00553, so clamped is set, but 0.3 is
  // below P10 = 0.448321 and becomes the result.
  for (const Case& c : {
           Case{0, 0.3, 5.0, false, true, 0.3},           // lower is better and already below P10
           Case{3, 0.3, 5.0, true, false, 2.629293},      // above P90, higher is better
           Case{12, 1.0, 7.0, false, false, 7.0},         // beyond the chart's features
           Case{0, 0.3, 9.0, true, true, 0.3},            // clamped target replaced: still reported clamped
           Case{8, 3.0, 0.1, true, false, 0.84571},       // below P10
           Case{9, 0.8, 0.85, false, false, 0.85},        // inside: untouched
           Case{1, 0.695046, 4.0, false, true, 0.695046}  // exactly P10 counts as already better
       }) {
    const SanitizedTarget t = sanitizeTarget(c.k, c.measured, c.target);
    EXPECT_EQ(t.clamped, c.clamped) << c.k << ' ' << c.target;
    EXPECT_EQ(t.keptMeasured, c.kept) << c.k << ' ' << c.target;
    EXPECT_EQ(t.value, c.value) << c.k << ' ' << c.target;
  }
}

// The result is 0.5 + 0.5 x ln(target / measured) / span, limited to 0..1: a target of exp(span /
// 2) gives 0.75, and 10 is cut to 1. Zero, negative or non-finite input has no usable logarithm
// and yields the chart's typical symmetry, 0.538709216.
TEST(ReferenceChart, AmpSymmetryForOddEvenDelta) {
  const double span = 0.616409383;
  struct Case {
    double measured, target, expected;
  };
  for (const Case& c : {Case{1.0, 1.0, 0.5}, Case{1.0, std::exp(span), 1.0}, Case{1.0, std::exp(-span), 0.0},
                        Case{1.0, std::exp(span / 2.0), 0.75}, Case{1.0, 10.0, 1.0}, Case{2.0, 0.0, 0.538709216},
                        Case{0.0, 1.0, 0.538709216}, Case{-1.0, 1.0, 0.538709216},
                        Case{std::numeric_limits<double>::quiet_NaN(), 1.0, 0.538709216},
                        Case{1.0, std::numeric_limits<double>::infinity(), 0.538709216}})
    EXPECT_NEAR(ampSymmetryForOddEvenDelta(c.measured, c.target), c.expected, 1e-12) << c.measured << ' ' << c.target;
}

}  // namespace
}  // namespace corvane::analysis
