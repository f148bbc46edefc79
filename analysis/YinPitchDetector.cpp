#include "analysis/YinPitchDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/LagSums.h"
#include "dsp/DspConventions.h"

namespace corvane::analysis {

namespace {

constexpr std::uint64_t kMinFrame = 32;
// Below this length the second look at the newest samples has too few periods to be worth it.
constexpr std::uint64_t kMinRecentLength = 96;
// Longest run of lags summed per difference-function step, whatever the frame length.
constexpr std::uint64_t kMaxProducts = 256;
constexpr double kRunningSumFloor = 2.220446049250313e-16;

std::uint64_t strideFor(std::uint64_t length) noexcept {
  return std::max<std::uint64_t>(1, (length + kMaxProducts - 1) / kMaxProducts);
}

/** A sample as the difference function sees it: a non-finite one is replaced by a finite
    neighbour (the earlier first) or, failing both, by the mean, so it adds no false difference. */
double sampleAt(const float* x, std::uint64_t length, std::uint64_t k, double mean) noexcept {
  if (std::isfinite(x[k])) return x[k];
  if (k > 0 && std::isfinite(x[k - 1])) return x[k - 1];
  if (k + 1 < length && std::isfinite(x[k + 1])) return x[k + 1];
  return mean;
}

/** Mean squared difference between the frame and itself shifted by tau, over every stride-th pair,
    for a frame with non-finite samples: each one is bridged by `sampleAt`. */
double bridgedDifferenceAt(const float* x, std::uint64_t length, double mean, std::uint64_t stride,
                           std::uint64_t tau) noexcept {
  const std::uint64_t n = length - tau;
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (std::uint64_t j = 0; j < n; j += stride) {
    const double d = (sampleAt(x, length, j, mean) - mean) - (sampleAt(x, length, j + tau, mean) - mean);
    sum += d * d;
  }
  return sum / static_cast<double>((n + stride - 1) / stride);
}

/** A frame's samples regrouped by their index modulo the stride: plane r holds samples r, r + s,
    r + 2s, … contiguously, so the pairs (j, j + tau) with j a multiple of s are two contiguous runs:
    plane 0 from 0 and plane tau mod s from tau / s. */
struct StridePlanes {
  std::uint64_t stride;
  std::uint64_t planeSize;   // ceil(length / stride): the length of the first planes
  std::uint64_t fullPlanes;  // planes of that length; the others hold one sample less

  StridePlanes(std::uint64_t length, std::uint64_t s) noexcept
      : stride(s), planeSize((length + s - 1) / s), fullPlanes(length % s == 0 ? s : length % s) {}

  /** Samples in plane `phase`. */
  [[nodiscard]] std::uint64_t available(std::uint64_t phase) const noexcept {
    return phase < fullPlanes ? planeSize : planeSize - 1;
  }
};

/** Block sums a lag's stride terms can hold: plane lengths never exceed kMaxProducts. */
constexpr std::uint64_t kBlockSlots = (kMaxProducts + lagsums::kBlockTerms - 1) / lagsums::kBlockTerms;

/** Where a frame's block sums are kept, and how far it moved since they were stored. */
struct BlockPlace {
  double* sums;
  std::uint64_t slots;
  std::uint64_t base;
  std::uint64_t shift;
};

/** Writes the mean squared difference of every lag in [first, end) to out[lag]: equal to the
    bridged form for a frame without non-finite samples, since the mean cancels in each difference.
    The lags of one stride phase are neighbours in one plane, so they go to the lag-sum kernel
    several at a time: each lag as one run of all its terms, or, with a place for block sums, from
    the blocks (kept in the ring at column phase·columns + lag / stride, rows only as long as the
    lags need so the ring stays in the nearest caches). */
void differences(const dsp::VectorDispatch& kernels, const StridePlanes& layout, const double* planes,
                 std::uint64_t first, std::uint64_t end, std::uint64_t lastLag, const BlockPlace* blocks,
                 double* out) noexcept {
  // Odd, so rows of a power-of-two stride never fall a multiple of a page apart.
  const std::uint64_t columns = (lastLag / layout.stride + 1) | 1;
  constexpr std::uint64_t kRun = lagsums::kMaxBlockedLags;
  for (std::uint64_t tau0 = first; tau0 < end && tau0 < first + layout.stride; ++tau0) {
    const std::uint64_t phase = tau0 % layout.stride;
    const std::uint64_t available = layout.available(phase);
    for (std::uint64_t tau = tau0; tau < end; tau += kRun * layout.stride) {
      const std::uint64_t q = tau / layout.stride;
      const std::uint64_t count = available > q ? available - q : 0;
      const std::uint64_t lags = std::min(kRun, (end - tau + layout.stride - 1) / layout.stride);
      const double* shifted = planes + phase * layout.planeSize + q;
      double sums[kRun];
      if (blocks == nullptr) {
        lagsums::squaredDifferenceSums(kernels, planes, shifted, count, lags, sums);
      } else {
        const lagsums::BlockRing ring{blocks->sums + phase * columns + q, layout.stride * columns, blocks->slots,
                                      blocks->base};
        lagsums::blockedDifferenceSums(kernels, planes, shifted, count, lags, blocks->shift, ring, sums);
      }
      for (std::uint64_t l = 0; l < lags; ++l)
        out[tau + l * layout.stride] = count > l ? sums[l] / static_cast<double>(count - l) : 0.0;
    }
  }
}

/** Writes consecutive samples into their planes from a starting index, dividing only once. */
struct PlaneWriter {
  StridePlanes layout;
  std::uint64_t phase;
  std::uint64_t index;

  PlaneWriter(StridePlanes planes, std::uint64_t start) noexcept
      : layout(planes), phase(start % planes.stride), index(start / planes.stride) {}

  void write(double* planes, float sample) noexcept {
    planes[phase * layout.planeSize + index] = sample;
    if (++phase == layout.stride) {
      phase = 0;
      ++index;
    }
  }
};

/** Room for the stride planes of any frame up to `maxFrame` samples, and for what the wide lag-sum
    kernels read past the last plane. */
std::size_t planesSizeFor(std::uint64_t maxFrame) noexcept {
  return static_cast<std::size_t>(maxFrame + maxFrame / kMaxProducts + 2 + lagsums::kReadPast);
}

void accumulate(double& sum, double& sumSquares, std::uint64_t& count, float sample) noexcept {
  if (!std::isfinite(sample)) return;
  const double v = sample;
  sum += v;
  sumSquares += v * v;
  ++count;
}

/** The lag of the smallest value in [lo, hi], the lowest lag on ties. */
std::uint64_t argMin(const std::vector<double>& d, std::uint64_t lo, std::uint64_t hi) noexcept {
  std::uint64_t best = lo;
  for (std::uint64_t tau = lo + 1; tau <= hi; ++tau)
    if (d[tau] < d[best]) best = tau;
  return best;
}

/** Chooses a period in the normalised difference d' over lags [first, last]: the first dip under
    the threshold (followed down to its floor), else the global minimum; then a look at two, three
    and four times that lag, since a clearly deeper dip there means the first choice was an upper
    octave; then parabolic refinement and a confidence from depth and sharpness. */
YinCandidate selectCandidate(const std::vector<double>& d, std::uint64_t first, std::uint64_t last,
                             double threshold) noexcept {
  YinCandidate c{};
  if (first >= last || last >= d.size()) return c;

  std::uint64_t b = last + 1;
  for (std::uint64_t tau = first; tau < last; ++tau) {
    if (d[tau] < threshold) {
      b = tau;
      while (b + 1 <= last && d[b + 1] < d[b]) ++b;
      break;
    }
  }
  if (b > last) b = argMin(d, first, last);

  if (b <= last / 2) {
    const double margin = std::max(0.18 * d[b], 0.025);
    const double limit = 1.35 * threshold;
    const std::uint64_t widths[3] = {std::max<std::uint64_t>(1, b / 24), std::max<std::uint64_t>(1, b / 16),
                                     std::max<std::uint64_t>(1, b / 12)};
    std::uint64_t current = b;
    for (std::uint64_t k = 2; k <= 4; ++k) {
      if (k == 3 && b > last / 3) break;
      if (k == 4 && b > last / 4) break;
      const std::uint64_t width = widths[k - 2];
      const std::uint64_t centre = k * b;
      const std::uint64_t lo = std::max(first, centre >= width ? centre - width : 0);
      const std::uint64_t hi = std::min(centre + width, last);
      const std::uint64_t m = argMin(d, lo, hi);
      if (d[m] < limit && d[current] > d[m] + margin) current = m;
    }
    b = current;
  }

  double refined = static_cast<double>(b);
  if (b >= 2 && b < last) {
    const double y0 = d[b - 1];
    const double y1 = d[b];
    const double y2 = d[b + 1];
    const double den = y0 - 2.0 * y1 + y2;
    if (std::isfinite(den) && std::abs(den) > 1e-12)
      refined = static_cast<double>(b) + std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5);
  }

  c.lag = b;
  c.refinedLag = refined;
  c.aperiodicity = std::clamp(d[b], 0.0, 1.0);
  c.periodicity = std::clamp(1.0 - c.aperiodicity, 0.0, 1.0);
  const double after = d[b < last ? b + 1 : b];
  const double before = d[b >= 2 ? b - 1 : b];
  const double sharpness = std::clamp(10.0 * (std::min(after, before) - d[b]) + 0.96, 0.82, 1.0);
  c.confidence = std::clamp(c.periodicity * sharpness, 0.0, 1.0);
  c.valid = std::isfinite(refined) && static_cast<double>(first) - 0.5 <= refined &&
            refined <= static_cast<double>(last) + 0.5;
  return c;
}

double centsBetween(double lagA, double lagB) noexcept { return 1200.0 * std::abs(std::log2(lagA / lagB)); }

}  // namespace

void YinPitchDetector::prepare(double sampleRate, std::uint64_t maxFrame) {
  sampleRate_ = std::isfinite(sampleRate) ? std::max(sampleRate, 1.0) : 48000.0;
  maxFrame_ = maxFrame;
  primary_.assign(maxFrame / 2 + 2, 0.0);
  recent_.assign(maxFrame / 2 + 2, 0.0);
  for (BlockCache* cache : {&wholeBlocks_, &recentBlocks_}) {
    for (auto& planes : cache->planes) planes.assign(planesSizeFor(maxFrame), 0.0);
    cache->slots = kBlockSlots;
    cache->sums.assign(planesSizeFor(maxFrame) * kBlockSlots, 0.0);
  }
  lagKernels_.choose();
  reset();
}

void YinPitchDetector::reset() noexcept {
  previousLag_ = 0.0;
  unvoicedRun_ = 0;
  frame_ = {};
  result_ = PitchEstimate{};
  state_ = kIdle;
  wholeBlocks_.valid = recentBlocks_.valid = false;
}

void YinPitchDetector::beginProcess(std::span<const float> frame, std::uint64_t position) noexcept {
  beginProcess(frame);
  position_ = position;
  positioned_ = true;
}

void YinPitchDetector::beginProcess(std::span<const float> frame) noexcept {
  positioned_ = false;
  frame_ = frame;
  snapshot_ = settings_;
  result_ = PitchEstimate{};
  step_ = differencesReady_ = 0;
  shortestLag_ = longestLag_ = recentLength_ = recentLongestLag_ = 0;
  whole_ = Statistics{};
  recentStats_ = Statistics{};
  runningSum_ = 0.0;
  candidate_ = YinCandidate{};
  recentAdopted_ = false;
  state_ = kCheck;
}

PitchEstimate YinPitchDetector::process(std::span<const float> frame) noexcept {
  beginProcess(frame);
  while (!processSlice(std::numeric_limits<std::uint64_t>::max())) {
  }
  return result_;
}

void YinPitchDetector::endUnvoiced() noexcept {
  if (unvoicedRun_ < std::numeric_limits<std::uint32_t>::max()) ++unvoicedRun_;
  if (unvoicedRun_ >= 5) previousLag_ = 0.0;
  state_ = kDone;
}

bool YinPitchDetector::processSlice(std::uint64_t budget) noexcept {
  if (state_ == kIdle) return false;
  std::uint64_t checked = 0;
  return advance(budget, checked);
}

std::uint64_t YinPitchDetector::processSlices(std::uint64_t budget, std::uint64_t calls) noexcept {
  if (state_ == kIdle || calls == 0) return 0;
  if (budget == 0) return processSlice(0) ? 1 : 0;
  calls = std::min(calls, std::numeric_limits<std::uint64_t>::max() / budget);
  const std::uint64_t total = budget * calls;
  std::uint64_t left = total;
  std::uint64_t checked = total + 1;
  if (!advance(left, checked)) return 0;
  // The machine walks the same states whatever the budget; only the call it finishes in is to be
  // found. Call c holds the steps ((c − 1)·budget, c·budget]. A finish right after a budget check
  // that found a call's budget spent falls into the next call.
  const std::uint64_t used = total - left;
  if (used == 0) return 1;
  std::uint64_t call = (used + budget - 1) / budget;
  if (used % budget == 0 && checked == left) ++call;
  return call;
}

bool YinPitchDetector::advance(std::uint64_t& budget, std::uint64_t& checked) noexcept {
  const std::uint64_t length = frame_.size();
  const float* x = frame_.data();

  // A budget that runs out stops the machine at once, even before a state that costs nothing, so
  // a budget of 0 never does work. `checked` keeps the budget at the last such check.
  while (state_ != kDone) {
    checked = budget;
    if (budget == 0) return false;
    switch (state_) {
      case kCheck:
        if (length < kMinFrame || length > maxFrame_ || primary_.empty() || recent_.empty()) {
          endUnvoiced();
          break;
        }
        step_ = 0;
        state_ = kStatistics;
        break;

      case kStatistics:
        statisticsStep(x, length, wholeBlocks_.writePlanes(), whole_, budget);
        if (step_ < length) return false;
        finishStatistics();
        break;

      case kDifference: {
        if (whole_.finiteCount == length) {
          const std::uint64_t before = step_;
          differenceStep(wholeBlocks_, length, longestLag_, budget, primary_.data());
          budget -= step_ - before;
        } else {
          for (; step_ <= longestLag_ && budget > 0; ++step_, --budget)
            primary_[step_] = bridgedDifferenceAt(x, length, whole_.sum, strideFor(length), step_);
        }
        if (step_ <= longestLag_) return false;
        if (whole_.finiteCount == length) finishBlocks(wholeBlocks_);
        step_ = 1;
        state_ = kNormalise;
        break;
      }

      case kNormalise:
        normaliseStep(primary_.data(), longestLag_, budget);
        if (step_ <= longestLag_) return false;
        state_ = kChoose;
        break;

      case kChoose:
        candidate_ = selectCandidate(primary_, shortestLag_, longestLag_, snapshot_.threshold);
        recentLength_ = std::min<std::uint64_t>(length, length >= 194 ? length / 2 : kMinRecentLength);
        recentLongestLag_ = std::min(recentLength_ / 2, longestLag_);
        step_ = 0;
        state_ = kRecentStatistics;
        break;

      case kRecentStatistics:
        statisticsStep(x + (length - recentLength_), recentLength_, recentBlocks_.writePlanes(), recentStats_, budget);
        if (step_ < recentLength_) return false;
        finishRecentStatistics();
        break;

      case kRecentDifference: {
        if (recentStats_.finiteCount == recentLength_) {
          const std::uint64_t before = step_;
          differenceStep(recentBlocks_, recentLength_, recentLongestLag_, budget, recent_.data());
          budget -= step_ - before;
        } else {
          const float* r = x + (length - recentLength_);
          for (; step_ <= recentLongestLag_ && budget > 0; ++step_, --budget)
            recent_[step_] = bridgedDifferenceAt(r, recentLength_, recentStats_.sum, strideFor(recentLength_), step_);
        }
        if (step_ <= recentLongestLag_) return false;
        if (recentStats_.finiteCount == recentLength_) finishBlocks(recentBlocks_);
        // The recent part is normalised on its own: its cumulative mean starts afresh.
        runningSum_ = 0.0;
        step_ = 1;
        state_ = kRecentNormalise;
        break;
      }

      case kRecentNormalise:
        normaliseStep(recent_.data(), recentLongestLag_, budget);
        if (step_ <= recentLongestLag_) return false;
        state_ = kDecide;
        break;

      case kDecide:
        decide();
        break;
      case kFinish:
        finish();
        break;
      default:
        state_ = kDone;
        break;
    }
  }
  return true;
}

/** Takes up to `budget` samples of a statistics pass (sums, finite count, stride planes), in locals
    so the running sums stay in registers; the order of the additions is the sample order. */
void YinPitchDetector::statisticsStep(const float* x, std::uint64_t length, double* planes, Statistics& stats,
                                      std::uint64_t& budget) noexcept {
  PlaneWriter writer(StridePlanes(length, strideFor(length)), step_);
  double sum = stats.sum;
  double sumSquares = stats.sumSquares;
  std::uint64_t count = stats.finiteCount;
  std::uint64_t step = step_;
  const std::uint64_t end = step + std::min(budget, length - step);
  for (; step < end; ++step) {
    accumulate(sum, sumSquares, count, x[step]);
    writer.write(planes, x[step]);
  }
  budget -= end - step_;
  step_ = step;
  stats.sum = sum;
  stats.sumSquares = sumSquares;
  stats.finiteCount = count;
}

/** Takes up to `budget` lags of the cumulative-mean normalisation of d (lags 1…longestLag). */
void YinPitchDetector::normaliseStep(double* d, std::uint64_t longestLag, std::uint64_t& budget) noexcept {
  double runningSum = runningSum_;
  std::uint64_t step = step_;
  const std::uint64_t end = step + std::min(budget, longestLag + 1 - step);
  for (; step < end; ++step) {
    runningSum += d[step];
    d[step] = runningSum > kRunningSumFloor ? static_cast<double>(step) * d[step] / runningSum : 1.0;
  }
  budget -= end - step_;
  step_ = step;
  runningSum_ = runningSum;
}

/** Counts up to `budget` lags of a clean frame's difference function as steps, computing them in
    chunks of whole lane groups ahead of the count: the values, and the steps at which each state
    ends, are those of a lag-by-lag walk. */
void YinPitchDetector::differenceStep(BlockCache& cache, std::uint64_t length, std::uint64_t longestLag,
                                      std::uint64_t budget, double* out) noexcept {
  const StridePlanes layout(length, strideFor(length));
  const std::uint64_t group = lagsums::lagsPerStep(lagKernels_) * layout.stride;
  const std::uint64_t end = step_ + std::min(budget, longestLag + 1 - step_);
  if (end > differencesReady_) {
    const std::uint64_t wanted = end - differencesReady_;
    const std::uint64_t chunkEnd = std::min(differencesReady_ + (wanted + group - 1) / group * group, longestLag + 1);
    const BlockPlace place{cache.sums.data(), cache.slots, cache.base, cache.shift};
    differences(lagKernels_, layout, cache.writePlanes(), differencesReady_, chunkEnd, longestLag,
                positioned_ ? &place : nullptr, out);
    differencesReady_ = chunkEnd;
  }
  step_ = end;
}

/** Before the lags of a clean span are summed: finds how many blocks it moved by since the cached
    span, if the two share their overlap sample for sample, and forgets the cache, whose sums the
    span is about to overwrite. */
void YinPitchDetector::startBlocks(BlockCache& cache, std::uint64_t position, std::uint64_t length,
                                   std::uint64_t lags) noexcept {
  const StridePlanes layout(length, strideFor(length));
  const std::uint64_t span = layout.stride * lagsums::kBlockTerms;
  cache.shift = cache.slots;
  if (positioned_ && cache.valid && cache.length == length && cache.lags == lags && position > cache.position &&
      position - cache.position < length && (position - cache.position) % span == 0) {
    const std::uint64_t moved = (position - cache.position) / layout.stride;
    const double* now = cache.writePlanes();
    const double* before = cache.planes[cache.kept].data();
    bool same = true;
    for (std::uint64_t phase = 0; phase < layout.stride && same; ++phase) {
      const std::uint64_t at = phase * layout.planeSize;
      const std::uint64_t available = layout.available(phase);
      const std::uint64_t overlap = available > moved ? available - moved : 0;
      same = std::memcmp(now + at, before + at + moved, overlap * sizeof(double)) == 0;
    }
    if (same) {
      cache.shift = moved / lagsums::kBlockTerms;
      cache.base = (cache.base + cache.shift) % cache.slots;
    }
  }
  cache.valid = false;
  cache.position = position;
  cache.length = length;
  cache.lags = lags;
}

/** Every lag of the span is summed: its planes, and its block sums if it was summed from blocks,
    become the cache. */
void YinPitchDetector::finishBlocks(BlockCache& cache) noexcept {
  cache.kept = 1 - cache.kept;
  cache.valid = positioned_;
}

void YinPitchDetector::finishStatistics() noexcept {
  const std::uint64_t length = frame_.size();
  if (whole_.finiteCount < 3 * length / 4) {
    endUnvoiced();
    return;
  }
  const double count = static_cast<double>(whole_.finiteCount);
  const double mean = whole_.sum / count;
  whole_.sum = mean;
  whole_.deviation = std::sqrt(std::max(whole_.sumSquares / count - mean * mean, 0.0));
  result_.levelDb = dsp::gainToDb(whole_.deviation);
  if (result_.levelDb < snapshot_.gateDb) {
    endUnvoiced();
    return;
  }
  // Compared in double before converting, so an absurd sample rate cannot overflow a lag.
  const double shortest = std::max(std::floor(sampleRate_ / snapshot_.maxFrequencyHz), 2.0);
  const double longest = std::min({static_cast<double>(length / 2), static_cast<double>(primary_.size() - 2),
                                   std::ceil(sampleRate_ / snapshot_.minFrequencyHz)});
  if (!(longest > shortest)) {
    endUnvoiced();
    return;
  }
  shortestLag_ = static_cast<std::uint64_t>(shortest);
  longestLag_ = static_cast<std::uint64_t>(longest);
  primary_[0] = 1.0;
  if (whole_.finiteCount == length) startBlocks(wholeBlocks_, position_, length, longestLag_);
  step_ = differencesReady_ = 1;
  state_ = kDifference;
}

bool YinPitchDetector::recentUsable() const noexcept {
  return recentLength_ >= kMinRecentLength && shortestLag_ < recentLongestLag_ &&
         recentStats_.finiteCount >= 3 * recentLength_ / 4 && dsp::gainToDb(recentStats_.deviation) >= snapshot_.gateDb;
}

void YinPitchDetector::finishRecentStatistics() noexcept {
  if (recentStats_.finiteCount > 0) {
    const double count = static_cast<double>(recentStats_.finiteCount);
    const double mean = recentStats_.sum / count;
    recentStats_.sum = mean;
    recentStats_.deviation = std::sqrt(std::max(recentStats_.sumSquares / count - mean * mean, 0.0));
  }
  if (!recentUsable()) {
    state_ = kDecide;
    return;
  }
  recent_[0] = 1.0;
  if (recentStats_.finiteCount == recentLength_)
    startBlocks(recentBlocks_, position_ + (frame_.size() - recentLength_), recentLength_, recentLongestLag_);
  step_ = differencesReady_ = 1;
  state_ = kRecentDifference;
}

void YinPitchDetector::decide() noexcept {
  state_ = kFinish;
  if (!recentUsable()) return;
  const YinCandidate recent = selectCandidate(recent_, shortestLag_, recentLongestLag_, snapshot_.threshold);
  if (!recent.valid) return;
  const YinCandidate& whole = candidate_;
  const bool lagsComparable = whole.valid && recent.refinedLag > 0.0 && std::isfinite(recent.refinedLag) &&
                              whole.refinedLag > 0.0 && std::isfinite(whole.refinedLag);
  const double distance =
      lagsComparable ? centsBetween(recent.refinedLag, whole.refinedLag) : std::numeric_limits<double>::infinity();
  // The newest samples win only with a clearly periodic, confident reading of at least three
  // periods that names a different note: that is a note change inside the frame.
  const bool adopt = recent.confidence >= std::max(snapshot_.voicingThreshold, 0.74) && recent.periodicity >= 0.76 &&
                     static_cast<double>(recentLength_) / recent.refinedLag >= 3.0 &&
                     (!whole.valid || recent.confidence + 0.06 >= whole.confidence) && distance >= 70.0;
  if (adopt) {
    candidate_ = recent;
    recentAdopted_ = true;
  } else if (whole.valid && distance < 70.0) {
    candidate_.periodicity = std::clamp(0.72 * whole.periodicity + 0.28 * recent.periodicity, 0.0, 1.0);
    candidate_.confidence = std::clamp(0.72 * whole.confidence + 0.28 * recent.confidence, 0.0, 1.0);
  }
}

void YinPitchDetector::finish() noexcept {
  if (!candidate_.valid) {
    endUnvoiced();
    return;
  }
  const double p = previousLag_;
  if (!recentAdopted_ && p >= static_cast<double>(shortestLag_) && p <= static_cast<double>(longestLag_)) {
    const auto v = static_cast<std::uint64_t>(dsp::roundHalfAway(p));
    std::uint64_t r = v / 14;
    if (r < 3) r = 2;
    const std::uint64_t lo = std::max(shortestLag_, v >= r ? v - r : 0);
    const std::uint64_t hi = std::min(v + r, longestLag_);
    const std::uint64_t q = argMin(primary_, lo, hi);
    const double cents = centsBetween(candidate_.refinedLag, p);
    if (cents < snapshot_.continuityWindowCents) {
      const double allowance = std::max(1.0 - cents / snapshot_.continuityWindowCents, 0.0) * snapshot_.continuityBonus;
      if (primary_[q] <= candidate_.aperiodicity + allowance) {
        const YinCandidate near =
            selectCandidate(primary_, q == shortestLag_ ? q : q - 1, std::min(q + 1, longestLag_), snapshot_.threshold);
        if (near.valid) candidate_ = near;
      }
    }
  }

  result_.periodicity = candidate_.periodicity;
  result_.confidence = candidate_.confidence;
  const double frequency = sampleRate_ / std::max(candidate_.refinedLag, 1.0);
  result_.frequencyHz = frequency;
  const double reference = snapshot_.referenceHz;
  result_.midiNote = (std::isfinite(frequency) && frequency > 0.0 && std::isfinite(reference) && reference > 0.0)
                         ? 69.0 + 12.0 * std::log2(frequency / reference)
                         : 0.0;
  result_.voiced = result_.confidence >= snapshot_.voicingThreshold && frequency >= 0.98 * snapshot_.minFrequencyHz &&
                   frequency <= 1.02 * snapshot_.maxFrequencyHz;
  if (result_.voiced) {
    unvoicedRun_ = 0;
    previousLag_ = candidate_.refinedLag;
  } else {
    result_.frequencyHz = 0.0;
    result_.midiNote = 0.0;
    if (unvoicedRun_ < std::numeric_limits<std::uint32_t>::max()) ++unvoicedRun_;
    if (unvoicedRun_ > 4) previousLag_ = 0.0;
  }
  state_ = kDone;
}

}  // namespace corvane::analysis
