#include "analysis/TempoEstimator.h"

#include "analysis/LagSums.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/LaneVectors.h"

namespace corvane::analysis {

namespace {

using dsp::lanes::Lanes2;

[[gnu::always_inline]] inline Lanes2 finiteOrZero(const Lanes2& x) noexcept {
  // x − x is 0 exactly when x is finite (NaN for infinities and NaN).
  return (x - x) == Lanes2{} ? x : Lanes2{};
}

constexpr std::size_t kBands = 6;

/** Bands 2p and 2p + 1 of a band array, as one pair of lanes, and back. */
[[gnu::always_inline]] inline void loadPair(Lanes2& v, const std::array<double, kBands>& a, std::size_t p) noexcept {
  dsp::lanes::loadInto(v, a.data() + 2 * p);
}
[[gnu::always_inline]] inline void storePair(std::array<double, kBands>& a, std::size_t p, const Lanes2& v) noexcept {
  dsp::lanes::storeFrom(a.data() + 2 * p, v);
}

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

/** r linearly interpolated at a fractional lag; 0 outside 1…longestLag. */
double autocorrelationAt(std::span<const double> r, double lag, std::uint64_t sweepLongestLag) noexcept {
  const double last = static_cast<double>(sweepLongestLag);
  if (!(lag >= 0.0) || lag > last + 1.0) return 0.0;
  const double floorLag = std::floor(lag);
  const auto i = static_cast<std::uint64_t>(floorLag);
  const auto entry = [&](std::uint64_t index) { return index >= 1 && index <= sweepLongestLag ? r[index] : 0.0; };
  const double lower = entry(i);
  const double upper = i + 1 > sweepLongestLag ? lower : entry(i + 1);
  return lower + (lag - floorLag) * (upper - lower);
}

/** The mean of r at the first four multiples of a lag, weighted 1/m. */
double harmonicScore(std::span<const double> r, double lag, std::uint64_t sweepLongestLag) noexcept {
  if (lag < 1.0) return 0.0;
  double sum = 0.0;
  double weight = 0.0;
  for (int m = 1; m <= 4; ++m) {
    const double multiple = lag * m;
    if (multiple > static_cast<double>(sweepLongestLag)) break;
    sum += autocorrelationAt(r, multiple, sweepLongestLag) / m;
    weight += 1.0 / m;
  }
  return weight > 0.0 ? sum / weight : 0.0;
}

/** A whole lag moved to the vertex of the parabola through r at its neighbours. */
double refinedLag(std::span<const double> r, std::uint64_t j, std::uint64_t sweepLongestLag) noexcept {
  const auto lag = static_cast<double>(j);
  if (j < 1 || j >= sweepLongestLag) return lag;
  const double y0 = r[j - 1];
  const double y1 = r[j];
  const double y2 = r[j + 1];
  const double den = y0 - 2.0 * y1 + y2;
  if (!std::isfinite(den) || std::abs(den) < 1e-12) return lag;
  return lag + std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
}

}  // namespace

void TempoEstimator::prepare(double sampleRate, std::uint64_t hop, double seconds) {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;
  hop_ = std::max<std::uint64_t>(hop, 16);
  const double fps = framesPerSecond();
  const double history = std::isfinite(seconds) ? std::max(seconds, 0.0) : 10.0;
  ringSize_ = static_cast<std::size_t>(std::max(fps * history, 4.0 * fps));
  ring_.assign(2 * ringSize_, 0.0);
  squareSums_.assign(ringSize_ + 1, 0.0);
  autocorrelation_.assign(kAutocorrelationSize, 0.0);
  // The longest lag any reading can use: four of the slowest beat periods, within the table and
  // shorter than the history.
  const auto periods = static_cast<std::uint64_t>(std::min(std::ceil(fps * 60.0 / kMinBpm), 1e9));
  maxLag_ = std::min<std::uint64_t>({4 * periods + 2, kAutocorrelationSize - 1, ringSize_ == 0 ? 0 : ringSize_ - 1});
  recent_.assign(2 * (maxLag_ + 1), 0.0);
  lagSums_.assign(maxLag_ + 1, 0.0);
  lagErrors_.assign(maxLag_ + 1, 0.0);
  lagKernels_.choose();
  // The reading a running sweep would have published came from the history just replaced.
  sweepActive_ = false;
  remainingProducts_ = 0;

  const double rate = std::max(1000.0, sampleRate_);
  const double cap = 0.49 * rate;
  for (std::size_t b = 0; b < kBands; ++b) {
    const double hi = std::min(cap, kBandUpperHz[b]);
    const double lo = std::min(0.99 * hi, kBandLowerHz[b]);
    const double fc = std::sqrt(std::max(1.0, lo * hi));
    double q = fc / std::max(1.0, hi - lo);
    if (q < 0.0001) q = 0.0001;
    const dsp::BiquadCoefficients c = dsp::cookbook::bandPass(fc, q, rate);
    filters_.b0[b] = c.b0;
    filters_.b1[b] = c.b1;
    filters_.b2[b] = c.b2;
    filters_.a1[b] = c.a1;
    filters_.a2[b] = c.a2;
  }
  reset();
}

void TempoEstimator::reset() noexcept {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  std::fill(recent_.begin(), recent_.end(), 0.0);
  std::fill(lagSums_.begin(), lagSums_.end(), 0.0);
  std::fill(lagErrors_.begin(), lagErrors_.end(), 0.0);
  recentPosition_ = 0;
  hopSampleCount_ = 0;
  filters_.s1.fill(0.0);
  filters_.s2.fill(0.0);
  bandEnergies_.fill(0.0);
  bandLevels_.fill(0.0);
  writePosition_ = 0;
  filled_ = 0;
}

void TempoEstimator::process(std::span<const float> samples) noexcept {
  if (ring_.empty()) return;
  // The six filters run as three pairs of vector lanes, their states in registers over each run of
  // samples up to the next onset frame. Every operation is elementwise, so each band computes
  // exactly what its own scalar recursion would.
  constexpr std::size_t kPairs = kBands / 2;
  Lanes2 b0[kPairs], b1[kPairs], b2[kPairs], a1[kPairs], a2[kPairs], s1[kPairs], s2[kPairs], energy[kPairs];
  for (std::size_t p = 0; p < kPairs; ++p) {
    loadPair(b0[p], filters_.b0, p);
    loadPair(b1[p], filters_.b1, p);
    loadPair(b2[p], filters_.b2, p);
    loadPair(a1[p], filters_.a1, p);
    loadPair(a2[p], filters_.a2, p);
    loadPair(s1[p], filters_.s1, p);
    loadPair(s2[p], filters_.s2, p);
    loadPair(energy[p], bandEnergies_, p);
  }
  std::size_t i = 0;
  while (i < samples.size()) {
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size() - i, hop_ - hopSampleCount_));
    for (std::size_t k = i; k < i + run; ++k) {
      const float x = samples[k];
      const double v = std::isfinite(x) ? std::clamp(static_cast<double>(x), -8.0, 8.0) : 0.0;
#pragma GCC unroll 3
      for (std::size_t p = 0; p < kPairs; ++p) {
        // The raw output feeds the state update; only the output that is squared is cleaned.
        const Lanes2 y = b0[p] * v + s1[p];
        s1[p] = finiteOrZero(b1[p] * v - a1[p] * y + s2[p]);
        s2[p] = finiteOrZero(b2[p] * v - a2[p] * y);
        const Lanes2 out = finiteOrZero(y);
        energy[p] += out * out;
      }
    }
    i += run;
    hopSampleCount_ += run;
    if (hopSampleCount_ >= hop_) {
      for (std::size_t p = 0; p < kPairs; ++p) storePair(bandEnergies_, p, energy[p]);
      finishFrame();
      for (auto& e : energy) e = Lanes2{};
    }
  }
  for (std::size_t p = 0; p < kPairs; ++p) {
    storePair(filters_.s1, p, s1[p]);
    storePair(filters_.s2, p, s2[p]);
    storePair(bandEnergies_, p, energy[p]);
  }
}

void TempoEstimator::finishFrame() noexcept {
  double onset = 0.0;
  for (std::size_t b = 0; b < kBands; ++b) {
    const double e = std::log(1.0 + 1000.0 * std::sqrt(bandEnergies_[b] / static_cast<double>(hop_)));
    onset += std::max(0.0, e - bandLevels_[b]);
    bandLevels_[b] = 0.6 * bandLevels_[b] + 0.4 * e;
    bandEnergies_[b] = 0.0;
  }
  hopSampleCount_ = 0;

  const std::size_t w = writePosition_;
  // A full history loses its oldest onset, and with it that onset's products with the ones after it.
  if (filled_ == ringSize_ && maxLag_ > 0)
    lagsums::addProducts(lagKernels_, -ring_[w], ring_.data() + w + 1, maxLag_, lagSums_.data() + 1,
                         lagErrors_.data() + 1);
  ring_[w] = ring_[w + ringSize_] = onset;
  writePosition_ = (w + 1) % ringSize_;
  filled_ = std::min<std::uint64_t>(ringSize_, filled_ + 1);

  const std::size_t span = maxLag_ + 1;
  recentPosition_ = recentPosition_ == 0 ? span - 1 : recentPosition_ - 1;
  recent_[recentPosition_] = recent_[recentPosition_ + span] = onset;
  // Onsets before the first are zeros, whose products add nothing.
  if (maxLag_ > 0)
    lagsums::addProducts(lagKernels_, onset, recent_.data() + recentPosition_ + 1, maxLag_, lagSums_.data() + 1,
                         lagErrors_.data() + 1);
}

std::uint64_t TempoEstimator::samplesUntilSweepPossible() const noexcept {
  if (ring_.empty()) return 0;
  const double needed = std::ceil(4.0 * framesPerSecond());
  if (static_cast<double>(filled_) >= needed) return 0;
  const auto frames = static_cast<std::uint64_t>(needed) - filled_;
  return (frames - 1) * hop_ + (hop_ - hopSampleCount_);
}

void TempoEstimator::startSweep(std::uint64_t n) noexcept {
  const std::uint64_t longestLag = std::min<std::uint64_t>(n - 1, maxLag_);
  // The energies of each lag's two runs, from prefix sums taken newest first.
  const std::size_t newest = writePosition_ + ringSize_ - 1;
  squareSums_[0] = 0.0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const double s = ring_[newest - j];
    squareSums_[j + 1] = squareSums_[j] + s * s;
  }
  for (std::uint64_t lag = 1; lag <= longestLag; ++lag) {
    const double xy = lagSums_[lag] + lagErrors_[lag];
    const double xx = squareSums_[n - lag];
    const double yy = squareSums_[n] - squareSums_[lag];
    const double root = std::sqrt(xx * yy);
    autocorrelation_[lag] = root > 1e-12 ? xy / root : 0.0;
  }
  pending_ = scoreAutocorrelation(autocorrelation_, n, longestLag, framesPerSecond() * 60.0);
  remainingProducts_ = longestLag * n - longestLag * (longestLag + 1) / 2;
  sweepActive_ = true;
}

bool TempoEstimator::advanceSweep(std::uint64_t budget) noexcept {
  if (ring_.empty() || autocorrelation_.size() < kAutocorrelationSize) return false;
  if (!sweepActive_) {
    if (static_cast<double>(filled_) < 4.0 * framesPerSecond()) return false;
    const std::uint64_t n = std::min<std::uint64_t>(ringSize_, filled_);
    if (n < 2) return false;
    startSweep(n);
  }
  budget = std::max<std::uint64_t>(budget, 1);
  if (budget <= remainingProducts_) {
    remainingProducts_ -= budget;
    return false;
  }
  result_ = pending_;
  sweepActive_ = false;
  return true;
}

TempoEstimate TempoEstimator::scoreAutocorrelation(std::span<const double> r, std::uint64_t n,
                                                   std::uint64_t sweepLongestLag, double framesPerMinute) noexcept {
  TempoEstimate out{};
  const double fpm = framesPerMinute;
  double shortestD = std::floor(fpm / kMaxBpm);
  if (shortestD < 3.0) shortestD = 2.0;
  const double longestD = std::ceil(fpm / kMinBpm);
  if (shortestD > longestD || shortestD >= static_cast<double>(n)) return out;
  const auto shortest = static_cast<std::uint64_t>(shortestD);
  const auto longest = static_cast<std::uint64_t>(std::min(longestD, static_cast<double>(n - 1)));
  const auto score = [&](double lag) { return harmonicScore(r, lag, sweepLongestLag) * tempoPrior(lag, fpm); };

  double best = -std::numeric_limits<double>::infinity();
  double first = 0.0;
  for (std::uint64_t j = shortest; j <= longest; ++j) {
    const double lag = refinedLag(r, j, sweepLongestLag);
    const double s = score(lag);
    if (s > best) {
      best = s;
      first = lag;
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
    const double lag = refinedLag(r, j, sweepLongestLag);
    if (!(lag > 0.0)) continue;
    const double ratio = lag / choice;
    if (ratio <= 0.9 || ratio >= 1.1) {
      const double s = score(lag);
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
