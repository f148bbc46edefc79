#include "analysis/TempoEstimator.h"

#include "analysis/LagSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::analysis {

namespace {

constexpr double kBandUpperHz[6] = {90.0, 250.0, 700.0, 2000.0, 5000.0, 12000.0};
constexpr double kBandLowerHz[6] = {30.0, 90.0, 250.0, 700.0, 2000.0, 5000.0};
constexpr double kMinBpm = 55.0;
constexpr double kMaxBpm = 200.0;

/** Log-normal preference for tempos near 130 BPM, 0.75 octave wide. */
double tempoPrior(double lag, double framesPerMinute) noexcept {
  const double bpm = framesPerMinute / std::max(lag, 1e-6);
  if (!(bpm > 0.0)) return 0.0;
  const double octaves = std::log2(bpm / 130.0) / 0.75;
  return std::exp(-0.5 * octaves * octaves);
}

}  // namespace

void TempoEstimator::prepare(double sampleRate, std::uint64_t hop, double seconds) {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;
  hop_ = std::max<std::uint64_t>(hop, 16);
  const double fps = framesPerSecond();
  const double history = std::isfinite(seconds) ? std::max(seconds, 0.0) : 10.0;
  const auto ringSize = static_cast<std::size_t>(std::max(fps * history, 4.0 * fps));
  ring_.assign(ringSize, 0.0);
  snapshot_.assign(ringSize, 0.0);
  squareSums_.assign(ringSize + 1, 0.0);
  autocorrelation_.assign(kAutocorrelationSize, 0.0);
  // The snapshot a running sweep read has just been replaced: that sweep cannot go on.
  sweepActive_ = false;
  sweepLength_ = sweepLongestLag_ = sweepLag_ = sweepPosition_ = 0;
  groupFirst_ = groupEnd_ = 0;

  const double rate = std::max(1000.0, sampleRate_);
  const double cap = 0.49 * rate;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    const double hi = std::min(cap, kBandUpperHz[b]);
    const double lo = std::min(0.99 * hi, kBandLowerHz[b]);
    const double fc = std::sqrt(std::max(1.0, lo * hi));
    double q = fc / std::max(1.0, hi - lo);
    if (q < 0.0001) q = 0.0001;
    bands_[b].c = dsp::cookbook::bandPass(fc, q, rate);
  }
  reset();
}

void TempoEstimator::reset() noexcept {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  hopSampleCount_ = 0;
  for (auto& band : bands_) band.s1 = band.s2 = 0.0;
  bandEnergies_.fill(0.0);
  bandLevels_.fill(0.0);
  writePosition_ = 0;
  filled_ = 0;
}

void TempoEstimator::processSample(float x) noexcept {
  if (ring_.empty()) return;
  const double v = std::isfinite(x) ? std::clamp(static_cast<double>(x), -8.0, 8.0) : 0.0;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    Band& band = bands_[b];
    double y = band.c.b0 * v + band.s1;
    band.s1 = band.c.b1 * v - band.c.a1 * y + band.s2;
    band.s2 = band.c.b2 * v - band.c.a2 * y;
    if (!std::isfinite(band.s1)) band.s1 = 0.0;
    if (!std::isfinite(band.s2)) band.s2 = 0.0;
    if (!std::isfinite(y)) y = 0.0;
    bandEnergies_[b] += y * y;
  }
  if (++hopSampleCount_ < hop_) return;

  double onset = 0.0;
  for (std::size_t b = 0; b < bands_.size(); ++b) {
    const double e = std::log(1.0 + 1000.0 * std::sqrt(bandEnergies_[b] / static_cast<double>(hop_)));
    onset += std::max(0.0, e - bandLevels_[b]);
    bandLevels_[b] = 0.6 * bandLevels_[b] + 0.4 * e;
    bandEnergies_[b] = 0.0;
  }
  ring_[writePosition_] = onset;
  writePosition_ = (writePosition_ + 1) % ring_.size();
  filled_ = std::min<std::uint64_t>(ring_.size(), filled_ + 1);
  hopSampleCount_ = 0;
}

bool TempoEstimator::advanceSweep(std::uint64_t budget) noexcept {
  if (ring_.empty() || autocorrelation_.size() < kAutocorrelationSize) return false;
  if (!sweepActive_) {
    const double fps = framesPerSecond();
    if (static_cast<double>(filled_) < 4.0 * fps) return false;
    const std::uint64_t n = std::min<std::uint64_t>(snapshot_.size(), filled_);
    const std::size_t size = ring_.size();
    for (std::uint64_t j = 0; j < n; ++j) snapshot_[j] = ring_[(writePosition_ + size - 1 - j % size) % size];
    const auto periods = static_cast<std::uint64_t>(std::min(std::ceil(fps * 60.0 / kMinBpm), 1e9));
    sweepLongestLag_ = std::min<std::uint64_t>({n == 0 ? 0 : n - 1, 4 * periods + 2, kAutocorrelationSize - 1});
    if (n < 2) return false;
    sweepLength_ = n;
    sweepLag_ = 1;
    sweepPosition_ = 0;
    groupFirst_ = groupEnd_ = 0;
    squareSums_[0] = 0.0;
    for (std::uint64_t j = 0; j < n; ++j) squareSums_[j + 1] = squareSums_[j] + snapshot_[j] * snapshot_[j];
    sweepActive_ = true;
  }

  budget = std::max<std::uint64_t>(budget, 1);
  const double* s = snapshot_.data();
  while (sweepLag_ <= sweepLongestLag_) {
    if (sweepLag_ >= groupEnd_) {
      const lagsums::Kernel kernel = lagsums::fastestKernel();
      const std::size_t lanes = std::min<std::uint64_t>(lagsums::lanesOf(kernel), sweepLongestLag_ + 1 - sweepLag_);
      lagsums::crossProductSums(kernel, s, sweepLength_, sweepLag_, lanes, groupXY_.data());
      groupFirst_ = sweepLag_;
      groupEnd_ = sweepLag_ + lanes;
    }
    const std::uint64_t span = sweepLength_ > sweepLag_ ? sweepLength_ - sweepLag_ : 0;
    const std::uint64_t k = std::min(span - sweepPosition_, budget);
    sweepPosition_ += k;
    if (sweepPosition_ >= span) {
      const double xy = groupXY_[sweepLag_ - groupFirst_];
      const double xx = squareSums_[span];
      const double yy = squareSums_[sweepLength_] - squareSums_[sweepLag_];
      const double root = std::sqrt(xx * yy);
      autocorrelation_[sweepLag_] = root > 1e-12 ? xy / root : 0.0;
      ++sweepLag_;
      sweepPosition_ = 0;
    }
    budget -= k;
    if (budget == 0) return false;
  }
  result_ = scoreFromAutocorrelation(sweepLength_, sweepLongestLag_);
  sweepActive_ = false;
  return true;
}

double TempoEstimator::autocorrelationAt(double lag, std::uint64_t sweepLongestLag) const noexcept {
  const double last = static_cast<double>(sweepLongestLag);
  if (!(lag >= 0.0) || lag > last + 1.0) return 0.0;
  const double floorLag = std::floor(lag);
  const auto i = static_cast<std::uint64_t>(floorLag);
  const auto entry = [&](std::uint64_t index) {
    return index >= 1 && index <= sweepLongestLag ? autocorrelation_[index] : 0.0;
  };
  const double lower = entry(i);
  const double upper = i + 1 > sweepLongestLag ? lower : entry(i + 1);
  return lower + (lag - floorLag) * (upper - lower);
}

double TempoEstimator::harmonicScore(double lag, std::uint64_t sweepLongestLag) const noexcept {
  if (lag < 1.0) return 0.0;
  double sum = 0.0;
  double weight = 0.0;
  for (int m = 1; m <= 4; ++m) {
    const double multiple = lag * m;
    if (multiple > static_cast<double>(sweepLongestLag)) break;
    sum += autocorrelationAt(multiple, sweepLongestLag) / m;
    weight += 1.0 / m;
  }
  return weight > 0.0 ? sum / weight : 0.0;
}

double TempoEstimator::refinedLag(std::uint64_t j, std::uint64_t sweepLongestLag) const noexcept {
  const auto lag = static_cast<double>(j);
  if (j < 1 || j >= sweepLongestLag) return lag;
  const double y0 = autocorrelation_[j - 1];
  const double y1 = autocorrelation_[j];
  const double y2 = autocorrelation_[j + 1];
  const double den = y0 - 2.0 * y1 + y2;
  if (!std::isfinite(den) || std::abs(den) < 1e-12) return lag;
  return lag + std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
}

TempoEstimate TempoEstimator::scoreFromAutocorrelation(std::uint64_t n, std::uint64_t sweepLongestLag) const noexcept {
  TempoEstimate out{};
  const double fpm = sampleRate_ / static_cast<double>(hop_) * 60.0;
  double shortestD = std::floor(fpm / kMaxBpm);
  if (shortestD < 3.0) shortestD = 2.0;
  const double longestD = std::ceil(fpm / kMinBpm);
  if (shortestD > longestD || shortestD >= static_cast<double>(n)) return out;
  const auto shortest = static_cast<std::uint64_t>(shortestD);
  const auto longest = static_cast<std::uint64_t>(std::min(longestD, static_cast<double>(n - 1)));
  const auto score = [&](double lag) { return harmonicScore(lag, sweepLongestLag) * tempoPrior(lag, fpm); };

  double best = -std::numeric_limits<double>::infinity();
  double first = 0.0;
  for (std::uint64_t j = shortest; j <= longest; ++j) {
    const double r = refinedLag(j, sweepLongestLag);
    const double s = score(r);
    if (s > best) {
      best = s;
      first = r;
    }
  }
  // Tempo doublings and halvings (and thirds) of the first choice compete on the same score.
  double choice = first;
  constexpr double kAlternates[] = {1.0 / 3.0, 0.5, 2.0 / 3.0, 0.75, 1.0, 4.0 / 3.0, 1.5, 2.0, 3.0};
  for (const double k : kAlternates) {
    const double c = k * first;
    if (c < static_cast<double>(n) && c >= shortestD && c <= longestD) {
      const double s = score(c);
      if (s > best) {
        best = s;
        choice = c;
      }
    }
  }
  double bpm = fpm / std::max(choice, 1e-6);

  // The strongest reading that is not the chosen period itself: a close rival lowers confidence.
  double rival = 0.0;
  bool anyRival = false;
  for (std::uint64_t j = shortest; j <= longest; ++j) {
    const double r = refinedLag(j, sweepLongestLag);
    if (!(r > 0.0)) continue;
    const double ratio = r / choice;
    if (ratio <= 0.9 || ratio >= 1.1) {
      const double s = score(r);
      if (!anyRival || s > rival) rival = s;
      anyRival = true;
    }
  }
  const double confidence = std::clamp(1.4 * best + 1.2 * std::max(best - rival, 0.0), 0.0, 1.0);
  const double rounded = dsp::roundHalfAway(bpm);
  if (rounded > 0.0 && confidence >= 0.2) bpm = rounded;
  out.bpm = bpm;
  out.confidence = confidence;
  out.valid = confidence >= 0.2 && bpm > 0.0;
  return out;
}

}  // namespace corvane::analysis
