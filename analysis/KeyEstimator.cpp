/*
 * Estimates a musical key from a histogram of pitch classes that fades with age. `update` ages the
 * histogram and its total weight by the same factor before adding the new pitch. `estimate`
 * centres the histogram, correlates it with both profiles at each tonic and compares the two best
 * scores; it changes no state, so it may be called between any two updates.
 */
#include "analysis/KeyEstimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::analysis {

namespace {

// Krumhansl-Kessler probe-tone profiles, tonic first.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09,
                                                  2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53,
                                                  2.54, 4.75, 3.98, 2.69, 3.34, 3.17};
constexpr double kMinWeight = 8.0;
// A pitch this far out is not music; its pitch class would be meaningless.
constexpr double kLargestPitch = 1e6;

constexpr std::array<double, 12> meanRemoved(const std::array<double, 12>& values) noexcept {
  double mean = 0.0;
  for (double v : values) mean += v;
  mean /= 12.0;
  std::array<double, 12> out{};
  for (std::size_t k = 0; k < 12; ++k) out[k] = values[k] - mean;
  return out;
}

constexpr auto kMajorCentred = meanRemoved(kMajorProfile);
constexpr auto kMinorCentred = meanRemoved(kMinorProfile);

/** Pearson correlation of h rotated to tonic t with a mean-removed profile. */
double correlation(const std::array<double, 12>& h, std::size_t tonic, const std::array<double, 12>& profile) noexcept {
  double xy = 0.0, xx = 0.0, yy = 0.0;
  for (std::size_t k = 0; k < 12; ++k) {
    const double x = h[(tonic + k) % 12];
    xy += x * profile[k];
    xx += x * x;
    yy += profile[k] * profile[k];
  }
  // Both inputs already have a mean of zero, so this is a Pearson correlation and the histogram's
  // overall scale cancels out. A flat histogram has no variance and scores 0 instead of dividing
  // by zero.
  const double den = std::sqrt(xx * yy);
  return den > 1e-12 ? xy / den : 0.0;
}

}  // namespace

void KeyEstimator::reset() noexcept {
  histogram_.fill(0.0);
  totalWeight_ = 0.0;
}

void KeyEstimator::update(double midi, double confidence, double seconds) noexcept {
  const double decay = (std::isfinite(seconds) && seconds > 0.0) ? std::exp(-seconds / timeConstant_) : 1.0;
  for (double& bin : histogram_) bin *= decay;
  totalWeight_ *= decay;

  if (!std::isfinite(confidence)) return;
  const double w = std::clamp(confidence, 0.0, 1.0);
  if (!(w > 0.0) || !std::isfinite(midi) || std::abs(midi) > kLargestPitch) return;
  const double p = midi - 12.0 * std::floor(midi / 12.0);
  const double r = std::floor(p);
  // Rounding can carry p to exactly 12; the class wraps and the fraction stays below 1.
  const auto pitchClass = static_cast<std::size_t>(static_cast<long long>(r) % 12 + 12) % 12;
  const double f = std::clamp(p - r, 0.0, std::nextafter(1.0, 0.0));
  // Pitch 60.25 with confidence 0.8 gives 0.6 to class 0 and 0.2 to class 1; from class 11 the
  // upper share wraps to class 0. The two shares add up to `w`, so `totalWeight_` keeps matching
  // the histogram's sum.
  histogram_[pitchClass] += (1.0 - f) * w;
  histogram_[(pitchClass + 1) % 12] += f * w;
  totalWeight_ += w;
}

KeyEstimate KeyEstimator::estimate() const noexcept {
  if (totalWeight_ < kMinWeight) return {};
  const auto h = meanRemoved(histogram_);

  double best = -std::numeric_limits<double>::infinity();
  double runnerUp = -std::numeric_limits<double>::infinity();
  KeyEstimate out;
  for (std::size_t tonic = 0; tonic < 12; ++tonic) {
    for (const bool isMinor : {false, true}) {
      const double r = correlation(h, tonic, isMinor ? kMinorCentred : kMajorCentred);
      if (r > best) {
        runnerUp = best;
        best = r;
        out.tonic = static_cast<std::int32_t>(tonic);
        out.minor = isMinor;
      } else if (r > runnerUp) {
        runnerUp = r;
      }
    }
  }
  // Scores of 0.90 and 0.83 give a confidence of 0.2. A tie for the best score also becomes the
  // runner-up and gives 0; validity needs a lead above 0.0175.
  out.confidence = std::clamp((best - runnerUp) / 0.35, 0.0, 1.0);
  out.valid = best > 0.35 && out.confidence > 0.05;
  return out;
}

}  // namespace corvane::analysis
