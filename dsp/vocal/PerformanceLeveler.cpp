/*
 * Turns a captured take into a gain curve in three stages. Storage is sized first, then capture
 * calls add squared samples into the block that their timeline position falls in, and each block
 * becomes an observation once playback leaves it. Finalizing closes the last block, sorts and
 * merges the observations, and smooths their gains in both time directions into the curve. Lookup
 * interpolates between curve points and works only after a successful finalize, because starting a
 * capture empties the curve.
 */
#include "dsp/vocal/PerformanceLeveler.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr double kMaxGainDb = 6.0;
constexpr double kSilentRms = 1e-7;
constexpr double kSilentDb = -52.0;
// Time constant of the smoothing: after 0.45 s a constant new gain has been approached by about 63
// percent.
constexpr double kSmoothingSeconds = 0.45;
constexpr std::uint32_t kMaxCount = std::numeric_limits<std::uint32_t>::max();

// Floor division, also for negative positions, so blocks tile the whole timeline.
inline long long floorDiv(long long a, long long b) noexcept {
  // C++ division truncates towards zero, so a negative quotient with a remainder needs one less:
  // -1 / 4800 gives 0, corrected to -1, which puts sample -1 in the block starting at -4800.
  const long long q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// |a - b| ≤ limit without overflowing for positions far apart.
inline bool within(std::int64_t a, std::int64_t b, long long limit) noexcept {
  // Unsigned subtraction of the smaller from the larger holds even the full 64-bit distance. The
  // limit must not be negative, since it is cast to unsigned as well.
  const auto d = a >= b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                        : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  return d <= static_cast<std::uint64_t>(limit);
}

inline double blockSample(float x) noexcept {
  // The clamp bounds each square at 64, so a single wild sample has a limited effect on its
  // block's mean.
  const double v = std::clamp(finiteSample(x), -8.0, 8.0);
  return v * v;
}

}  // namespace

void PerformanceLeveler::prepare(double sampleRate, double maxSeconds, double blockSeconds) {
  sampleRate_ = std::isfinite(sampleRate) ? std::clamp(sampleRate, 8000.0, 768000.0) : 48000.0;
  const double seconds = std::isfinite(maxSeconds) ? std::clamp(maxSeconds, 1800.0, 14400.0) : 1800.0;
  const double block = std::isfinite(blockSeconds) ? std::clamp(blockSeconds, 0.05, 0.5) : 0.1;
  blockLength_ = std::llround(block * sampleRate_);
  if (blockLength_ < 2) blockLength_ = 1;
  // Observations up to four block lengths apart count as connected, both for smoothing and for
  // interpolation.
  maxGap_ = 4 * blockLength_;
  // Both arrays get the same capacity, so a curve with one point per observation always fits. With
  // 1800 s at 48000 Hz and blocks of 4800 samples this is 18000 + 4 entries.
  const auto capacity =
      static_cast<std::size_t>(std::ceil(seconds * sampleRate_ / static_cast<double>(blockLength_))) + 4;
  observations_.assign(capacity, Observation{});
  curve_.assign(capacity, CurvePoint{});
  observationCount_ = 0;
  curveCount_ = 0;
  capturing_ = false;
  blockOpen_ = false;
  blockStart_ = 0;
  blockSum_ = 0.0;
  blockCount_ = 0;
  totalSamples_ = 0;
}

void PerformanceLeveler::beginCapture() noexcept {
  observationCount_ = 0;
  curveCount_ = 0;
  blockOpen_ = false;
  blockStart_ = 0;
  blockSum_ = 0.0;
  blockCount_ = 0;
  totalSamples_ = 0;
  capturing_ = true;
}

void PerformanceLeveler::capture(std::span<const float> samples, long long position) noexcept {
  captureChannels(samples.data(), nullptr, samples.size(), position);
}

void PerformanceLeveler::capture(std::span<const float> left, std::span<const float> right,
                                 long long position) noexcept {
  captureChannels(left.data(), right.data(), std::min(left.size(), right.size()), position);
}

void PerformanceLeveler::closeBlock() noexcept {
  // An empty block leaves no observation, which also keeps the division below from dividing by
  // zero.
  if (blockCount_ == 0) return;
  // Once the storage is full, further blocks are discarded, but the sums are still cleared so that
  // capturing can go on without allocating.
  if (observationCount_ < observations_.size()) {
    const long long half = blockLength_ / 2;
    // The centre depends on the block's start alone, even when only part of the block was heard,
    // so repeated passes get equal centres and can be merged. Near the end of the timeline it
    // saturates instead of overflowing.
    const std::int64_t centre = blockStart_ > std::numeric_limits<std::int64_t>::max() - half
                                    ? std::numeric_limits<std::int64_t>::max()
                                    : blockStart_ + half;
    observations_[observationCount_++] = {centre, static_cast<float>(blockSum_ / blockCount_), blockCount_};
  }
  blockSum_ = 0.0;
  blockCount_ = 0;
}

void PerformanceLeveler::captureChannels(const float* left, const float* right, std::size_t frames,
                                         long long position) noexcept {
  if (!capturing_ || observations_.empty() || frames == 0) return;
  const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - totalSamples_;
  // The total saturates, and it also counts samples that the loop below drops.
  totalSamples_ += std::min<std::uint64_t>(frames, room);

  for (std::size_t i = 0; i < frames; ++i) {
    // A position past the end of the timeline has no block to go into.
    if (position > 0 && static_cast<long long>(i) > std::numeric_limits<long long>::max() - position) break;
    const long long p = position + static_cast<long long>(i);
    const long long block = floorDiv(p, blockLength_);
    // The first partial block of the timeline has no representable start; its samples are dropped.
    if (block < std::numeric_limits<long long>::min() / blockLength_) continue;
    const long long start = block * blockLength_;
    // The open block outlives the call, so a block can be filled by several host buffers.
    if (!blockOpen_) {
      blockOpen_ = true;
      blockStart_ = start;
    } else if (start != blockStart_) {
      // Blocks are cut by timeline position: a seek closes the open block early.
      closeBlock();
      blockStart_ = start;
    }
    const double square =
        right != nullptr ? 0.5 * (blockSample(left[i]) + blockSample(right[i])) : blockSample(left[i]);
    blockSum_ += square;
    if (blockCount_ < kMaxCount) ++blockCount_;
  }
}

bool PerformanceLeveler::finalize(double targetDb) {
  capturing_ = false;
  // The last block is usually still open and would be missing from the curve without this. The
  // merged observations are kept, so a later call can build a curve for another target.
  closeBlock();
  blockOpen_ = false;
  curveCount_ = 0;
  if (observationCount_ == 0) return false;

  const double target = std::isfinite(targetDb) ? std::clamp(targetDb, -30.0, -10.0) : -18.0;

  // A take played more than once covers the same blocks again: one observation per block,
  // weighted by how many samples each pass saw.
  std::sort(observations_.begin(), observations_.begin() + static_cast<std::ptrdiff_t>(observationCount_),
            [](const Observation& a, const Observation& b) { return a.centre < b.centre; });
  std::size_t merged = 0;
  for (std::size_t i = 0; i < observationCount_; ++i) {
    const Observation& o = observations_[i];
    if (merged > 0 && observations_[merged - 1].centre == o.centre) {
      Observation& m = observations_[merged - 1];
      // A mean of 0.01 over 4800 samples and one of 0.04 over 1600 merge to (48 + 64) / 6400 =
      // 0.0175.
      const double total = static_cast<double>(m.count) + static_cast<double>(o.count);
      m.meanSquare = static_cast<float>(
          (static_cast<double>(m.meanSquare) * m.count + static_cast<double>(o.meanSquare) * o.count) / total);
      m.count = static_cast<std::uint32_t>(std::min<double>(total, kMaxCount));
    } else {
      observations_[merged++] = o;
    }
  }
  observationCount_ = merged;

  auto blockGain = [target](const Observation& o) {
    const double ms = std::max(static_cast<double>(o.meanSquare), 0.0);
    const double rms = std::sqrt(ms);
    const double level = 20.0 * std::log10(rms);
    // Near-silence asks for 0 dB, and digital zero ends up here too, as its level is minus
    // infinity. With a target of -18 dB, a block at -20 dB gets +2 dB, while one at -30 dB is
    // limited to +6 dB.
    if (!(rms > kSilentRms) || level < kSilentDb) return 0.0;
    return std::clamp(target - level, -kMaxGainDb, kMaxGainDb);
  };
  auto follows = [this](std::int64_t from, std::int64_t to) { return to > from && within(to, from, maxGap_); };
  // The weight grows with the distance, so missing blocks don't slow the smoothing: 4800 samples
  // at 48000 Hz give 1 - exp(-4800 / 21600), about 0.2. It is evaluated only when the two centres
  // are connected, which keeps the difference small.
  auto weight = [this](std::int64_t from, std::int64_t to) {
    return 1.0 - std::exp(-static_cast<double>(to - from) / (kSmoothingSeconds * sampleRate_));
  };

  // Forward pass, then the backward pass; each point is their mean, so the curve has no lag either way.
  const std::size_t n = observationCount_;
  std::vector<double> forward(n);  // finalize runs off the audio thread and may allocate
  forward[0] = blockGain(observations_[0]);
  for (std::size_t i = 1; i < n; ++i) {
    const double g = blockGain(observations_[i]);
    const std::int64_t a = observations_[i - 1].centre, b = observations_[i].centre;
    // After a longer gap the smoothing restarts at the block's own gain, so separate passages
    // don't influence each other.
    forward[i] = follows(a, b) ? forward[i - 1] + (g - forward[i - 1]) * weight(a, b) : g;
  }
  double back = blockGain(observations_[n - 1]);
  for (std::size_t j = n; j-- > 0;) {
    if (j + 1 < n) {
      const double g = blockGain(observations_[j]);
      const std::int64_t a = observations_[j].centre, b = observations_[j + 1].centre;
      back = follows(a, b) ? back + (g - back) * weight(a, b) : g;
    }
    // For two adjacent blocks asking for 0 and 6 dB at weight 0.2, forward gives 0 and 1.2,
    // backward 4.8 and 6, and the curve 2.4 and 3.6.
    curve_[j] = {observations_[j].centre,
                 static_cast<float>(std::clamp((forward[j] + back) / 2.0, -kMaxGainDb, kMaxGainDb))};
  }
  curveCount_ = n;
  return true;
}

bool PerformanceLeveler::gainDbAt(long long position, float& gainDb) const noexcept {
  if (curveCount_ == 0) return false;
  const CurvePoint& first = curve_[0];
  const CurvePoint& last = curve_[curveCount_ - 1];
  double g = 0.0;
  if (position <= first.position) {
    // The end points hold their gain for up to one block length outwards. On failure the caller's
    // gain is left untouched.
    if (!within(first.position, position, blockLength_)) return false;
    g = first.gainDb;
  } else if (position >= last.position) {
    if (!within(position, last.position, blockLength_)) return false;
    g = last.gainDb;
  } else {
    const CurvePoint* begin = curve_.data();
    const CurvePoint* end = begin + curveCount_;
    // The position lies strictly between the first and last points here, so the search result is
    // neither the first point nor the end, and a preceding point exists.
    const CurvePoint* after =
        std::lower_bound(begin, end, position, [](const CurvePoint& c, long long p) { return c.position < p; });
    if (after->position == position) {
      g = after->gainDb;
    } else {
      const CurvePoint* before = after - 1;
      if (!within(after->position, before->position, maxGap_)) return false;
      // With 0 dB at 2400 and 3 dB at 7200, position 4000 gives t = 1600 / 4800 and a gain of 1
      // dB.
      const double t =
          static_cast<double>(position - before->position) / static_cast<double>(after->position - before->position);
      g = before->gainDb + (static_cast<double>(after->gainDb) - before->gainDb) * t;
    }
  }
  if (!std::isfinite(g)) return false;
  gainDb = static_cast<float>(g);
  return true;
}

double PerformanceLeveler::captureProgress() const noexcept {
  if (observations_.empty()) return 0.0;
  // The open block counts as one entry, hence the cap at 1 when the storage is already full.
  // Repeated passes use up entries too, because merging waits for finalize.
  const double used = static_cast<double>(observationCount_) + (blockCount_ > 0 ? 1.0 : 0.0);
  return std::min(1.0, used / static_cast<double>(observations_.size()));
}

}  // namespace corvane::dsp
