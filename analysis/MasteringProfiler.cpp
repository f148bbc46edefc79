/*
 * Measures the loudness, peaks and stereo balance of a source fed in blocks of any size. A capture
 * runs in a fixed order: prepare, beginFullSourceCapture, process calls, finishFullSourceCapture;
 * process does nothing outside a capture. Each sanitised sample is K-weighted into the hop power,
 * summed at full band and below 120 Hz, and copied to the true-peak detector. finishPowerHop turns
 * hops into overlapping blocks and files them in histograms, from which finalize derives gated
 * loudness and range. Samples after the last full hop count towards duration, peaks and stereo
 * figures but not towards loudness.
 */
#include "analysis/MasteringProfiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace corvane::analysis {

namespace {

constexpr double kBinWidth = 0.25;
constexpr double kHistogramFloor = -100.0;
constexpr double kAbsoluteGate = -70.0;
constexpr double kInputLimit = 64.0;

// Counters stick at their maximum instead of wrapping to 0, which later code would read as nothing
// measured.
void increment(std::uint64_t& count) noexcept {
  if (count != std::numeric_limits<std::uint64_t>::max()) ++count;
}

void addSaturating(std::uint64_t& count, std::uint64_t amount) noexcept {
  // Compares against the room left, because testing count + amount directly would already have
  // wrapped.
  count = amount > std::numeric_limits<std::uint64_t>::max() - count ? std::numeric_limits<std::uint64_t>::max()
                                                                     : count + amount;
}

// Gates and percentiles see a bin only as its centre: bin 308 covers -23 up to -22.75 and reads as
// -22.875.
double binCentre(int bin) noexcept { return (bin + 0.5) * kBinWidth + kHistogramFloor; }

/** BS.1770 loudness of a mean power; -120 when the power is not finite or (nearly) zero. */
double powerToLufs(double meanPower) noexcept {
  if (!std::isfinite(meanPower) || meanPower <= 1e-30) return -120.0;
  return 10.0 * std::log10(meanPower) - 0.691;
}

// The factor 4 is 1 / kBinWidth and 639 is kBins - 1, so they must change together. A value of 60
// or more gives 640 and is capped to the last bin. There is no lower bound: callers pass only
// values at or above the -70 gate, so the index is at least 120.
int binOf(double lufs) noexcept {
  return std::min(static_cast<int>(std::floor(4.0 * (std::min(lufs, 60.0) - kHistogramFloor))), 639);
}

// An infinity takes the fallback as NaN does, not the nearer bound.
double clampOr(double value, double lo, double hi, double fallback) noexcept {
  return std::isfinite(value) ? std::clamp(value, lo, hi) : fallback;
}

// The K-weighting pre-filter designed for the actual rate by the bilinear transform, with the
// analogue prototype's constants chosen so that 48 kHz reproduces the standard's coefficient table.
dsp::BiquadCoefficients kWeightingShelfFor(double rate) noexcept {
  constexpr double f0 = 1681.974450955533, q = 0.7071752369554196;
  constexpr double vh = 1.5848647011308556, vb = 1.2587209302325617;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1.0 + k / q + k * k;
  // Values are in the order b0, b1, b2, a1, a2, all divided by a0. The gain is 1 at DC and vh,
  // about +4 dB, at half the sample rate.
  return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
          2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

dsp::BiquadCoefficients kWeightingHighPassFor(double rate) noexcept {
  constexpr double f0 = 38.13547087602444, q = 0.5003270373238773;
  const double k = std::tan(std::numbers::pi * f0 / rate);
  const double a0 = 1.0 + k / q + k * k;
  // The numerator stays 1, -2, 1, undivided by a0, as in the standard's table, so the gain near
  // half the rate is a0, about 1.005 at 48 kHz, not exactly 1. Its coefficients sum to 0, which
  // keeps a DC offset out of the loudness.
  return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

// Second-order Butterworth low-pass at 120 Hz: dividing the sine by the root of 2 is the usual
// sin(w) / 2Q with Q = 1 / sqrt(2). The gain at DC is 1, so low-band energy compares directly with
// full-band energy.
dsp::BiquadCoefficients lowPassFor(double rate) noexcept {
  const double w = 2.0 * std::numbers::pi * 120.0 / rate;
  const double alpha = std::sin(w) / std::sqrt(2.0);
  const double cw = std::cos(w);
  return {(1.0 - cw) / 2.0 / (1.0 + alpha), (1.0 - cw) / (1.0 + alpha), (1.0 - cw) / 2.0 / (1.0 + alpha),
          -2.0 * cw / (1.0 + alpha), (1.0 - alpha) / (1.0 + alpha)};
}

/** Direct form I; a non-finite output restarts the section from silence. */
template <typename State>
[[gnu::always_inline]] inline double runDirectFormOne(const dsp::BiquadCoefficients& c, State& s, double x) noexcept {
  const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
  // Without this restart a single non-finite output would feed back through y1 and y2 and spoil
  // every later sample.
  if (!std::isfinite(y)) {
    s = State{};
    return 0.0;
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

}  // namespace

bool MasteringProfiler::prepare(double sampleRate) {
  // Flags and result are dropped before the checks, so a failed call leaves the profiler
  // unprepared even if an earlier call had succeeded.
  prepared_ = capturing_ = finalized_ = false;
  result_ = MasteringProfileResult{};
  if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 768000.0) return false;
  if (!truePeak_.prepare(sampleRate, 2)) return false;
  sampleRate_ = sampleRate;
  // One hop is 100 ms rounded to whole samples, for example 4410 at 44.1 kHz; block lengths follow
  // from it, as four or thirty hops.
  hopLength_ = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::llround(0.1 * sampleRate)));
  shelf_ = kWeightingShelfFor(sampleRate);
  highPass_ = kWeightingHighPassFor(sampleRate);
  lowPass_ = lowPassFor(sampleRate);
  prepared_ = true;
  reset();
  return true;
}

// Returns the filter memories, sums, histograms and result to their start values but keeps the
// rate, hop length and coefficients, so a new capture needs no new prepare. The scratch buffers
// need no clearing, since they are filled before each read.
void MasteringProfiler::clear() noexcept {
  truePeak_.reset();
  hopSamples_ = 0;
  hopPower_ = 0.0;
  hopRing_.fill(0.0);
  ringPos_ = 0;
  hopCount_ = 0;
  shelfState_ = {};
  highPassState_ = {};
  lowPassState_ = {};
  blockCounts_.fill(0);
  blockPower_.fill(0.0);
  shortTermCounts_.fill(0);
  shortTermPower_ = 0.0;
  gatedBlocks_ = shortTermBlocks_ = 0;
  full_ = low_ = StereoSums{};
  fullSum_ = lowSum_ = 0.0;
  stereoPairs_ = sampleCount_ = inputValues_ = sanitisedValues_ = 0;
  stereoSeen_ = false;
  result_ = MasteringProfileResult{};
}

void MasteringProfiler::reset() noexcept {
  clear();
  capturing_ = finalized_ = false;
}

void MasteringProfiler::beginFullSourceCapture() noexcept {
  if (!prepared_) {
    result_ = MasteringProfileResult{};
    capturing_ = finalized_ = false;
    return;
  }
  // reset() also clears the capturing flag, so the flag has to be set after it.
  reset();
  capturing_ = true;
}

[[gnu::always_inline]] inline double MasteringProfiler::sanitiseInput(float value) noexcept {
  // Counts single values, so a stereo pair adds two. The share of altered values later scales the
  // confidence down: 1 in 100 altered multiplies it by 0.99.
  increment(inputValues_);
  double x = static_cast<double>(value);
  if (!std::isfinite(x)) {
    increment(sanitisedValues_);
    return 0.0;
  }
  // Finite values beyond ±64 are limited rather than zeroed, so a huge sample still registers as
  // loud without swamping the energy sums.
  if (std::abs(x) > kInputLimit) {
    increment(sanitisedValues_);
    x = std::clamp(x, -kInputLimit, kInputLimit);
  }
  return x;
}

void MasteringProfiler::process(std::span<const float> samples) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  if (!prepared_ || !capturing_ || finalized_) return;
  processMono(samples);
}

// Mono: each sample is sanitised, K-weighted into the hop power, low-passed and summed on channel 0's
// filters; the states and sums live in locals for the length of a block so the recursions stay in
// registers.
void MasteringProfiler::processMono(std::span<const float> samples) noexcept {
  for (std::size_t start = 0; start < samples.size(); start += kScratchSize) {
    const std::size_t n = std::min(kScratchSize, samples.size() - start);
    FilterState shelf = shelfState_[0], high = highPassState_[0], low = lowPassState_[0];
    double fullSum = fullSum_, lowSum = lowSum_;
    for (std::size_t i = 0; i < n; ++i) {
      const double x = sanitiseInput(samples[start + i]);
      scratchLeft_[i] = static_cast<float>(x);
      const double k = runDirectFormOne(highPass_, high, runDirectFormOne(shelf_, shelf, x));
      if (std::isfinite(k * k)) hopPower_ += k * k;
      // A hop may end anywhere inside a block or span several calls. hopPower_ and hopSamples_
      // therefore stay members while the filter states are locals: finishPowerHop reads and zeroes
      // them in mid-loop.
      if (++hopSamples_ >= hopLength_) finishPowerHop();
      const double lowValue = runDirectFormOne(lowPass_, low, x);
      fullSum += x * x;
      lowSum += lowValue * lowValue;
    }
    shelfState_[0] = shelf;
    highPassState_[0] = high;
    lowPassState_[0] = low;
    fullSum_ = fullSum;
    lowSum_ = lowSum;
    addSaturating(sampleCount_, n);
    // The detector gets the sanitised copy, so a NaN in the input does not reach it.
    truePeak_.processChannel(std::span<const float>(scratchLeft_.data(), n), 0);
  }
}

void MasteringProfiler::process(std::span<const float> left, std::span<const float> right) noexcept {
  // Decaying filter states in silence would otherwise turn denormal and slow every step down.
  const dsp::ScopedDenormalFlush noDenormals;
  if (!prepared_ || !capturing_ || finalized_) return;
  if (left.empty() || right.empty()) {
    processMono(left.empty() ? right : left);
    return;
  }
  // Only the common length is measured as stereo; the leftover of the longer channel adds to
  // duration, loudness and energy but not to the correlation or side sums.
  const std::size_t pairs = std::min(left.size(), right.size());
  for (std::size_t start = 0; start < pairs; start += kScratchSize) {
    const std::size_t n = std::min(kScratchSize, pairs - start);
    // Must run before the detector call below, because it fills both scratch buffers with the
    // sanitised samples that call reads.
    processStereoBlock(left.data() + start, right.data() + start, n);
    const float* channels[] = {scratchLeft_.data(), scratchRight_.data()};
    truePeak_.process(channels, 2, static_cast<int>(n));
  }
  if (left.size() > pairs) processMono(left.subspan(pairs));
  if (right.size() > pairs) processMono(right.subspan(pairs));
}

// Stereo pairs: both channels K-weighted with their own filters into one hop power, low-passed,
// and added to the stereo sums; states and sums held in locals for the length of the block.
void MasteringProfiler::processStereoBlock(const float* left, const float* right, std::size_t count) noexcept {
  FilterState shelfL = shelfState_[0], shelfR = shelfState_[1];
  FilterState highL = highPassState_[0], highR = highPassState_[1];
  FilterState lowStateL = lowPassState_[0], lowStateR = lowPassState_[1];
  StereoSums full = full_, low = low_;
  double fullSum = fullSum_, lowSum = lowSum_;
  for (std::size_t i = 0; i < count; ++i) {
    const double l = sanitiseInput(left[i]);
    const double r = sanitiseInput(right[i]);
    scratchLeft_[i] = static_cast<float>(l);
    scratchRight_[i] = static_cast<float>(r);

    // Left and right count with weight 1 each: the channel sum of the loudness standard.
    const double kl = runDirectFormOne(highPass_, highL, runDirectFormOne(shelf_, shelfL, l));
    const double kr = runDirectFormOne(highPass_, highR, runDirectFormOne(shelf_, shelfR, r));
    if (std::isfinite(kl * kl)) hopPower_ += kl * kl;
    if (std::isfinite(kr * kr)) hopPower_ += kr * kr;
    // Counts pairs, not values, so the hop mean is the sum of both channels' mean powers: the same
    // signal on both sides reads about 3 LU louder than it does as mono.
    if (++hopSamples_ >= hopLength_) finishPowerHop();

    const double lowLeft = runDirectFormOne(lowPass_, lowStateL, l);
    const double lowRight = runDirectFormOne(lowPass_, lowStateR, r);
    // With the factor 0.5, mid² + side² equals 0.5·(l² + r²). For l = 1, r = 0 both squares are
    // 0.25, a side share of 50 percent.
    const double mid = 0.5 * (l + r), side = 0.5 * (l - r);
    const double lowMid = 0.5 * (lowLeft + lowRight), lowSide = 0.5 * (lowLeft - lowRight);
    full.ll += l * l;
    full.rr += r * r;
    full.lr += l * r;
    full.mid += mid * mid;
    full.side += side * side;
    low.ll += lowLeft * lowLeft;
    low.rr += lowRight * lowRight;
    low.lr += lowLeft * lowRight;
    low.mid += lowMid * lowMid;
    low.side += lowSide * lowSide;
    // The mean of the two channel energies makes a pair weigh as much as one mono sample, so mono
    // and stereo stretches can share these sums.
    fullSum += 0.5 * (l * l + r * r);
    lowSum += 0.5 * (lowLeft * lowLeft + lowRight * lowRight);
  }
  shelfState_ = {shelfL, shelfR};
  highPassState_ = {highL, highR};
  lowPassState_ = {lowStateL, lowStateR};
  full_ = full;
  low_ = low;
  fullSum_ = fullSum;
  lowSum_ = lowSum;
  stereoSeen_ = true;
  addSaturating(stereoPairs_, count);
  addSaturating(sampleCount_, count);
}

void MasteringProfiler::finishPowerHop() noexcept {
  if (hopSamples_ == 0) return;
  const double mean = hopPower_ / static_cast<double>(hopSamples_);
  // The hop is stored even when silent or unusable, as 0, so that the ring keeps its place in
  // time.
  hopRing_[ringPos_] = std::isfinite(mean) && mean > 0.0 ? mean : 0.0;
  ringPos_ = (ringPos_ + 1) % kShortTermHops;
  increment(hopCount_);

  if (hopCount_ >= 4) {
    double sum = 0.0;
    // ringPos_ has already moved on, so k = 1 is the hop just stored. With that hop in slot 0,
    // ringPos_ is 1 and the four slots read are 0, 29, 28 and 27.
    for (std::size_t k = 1; k <= 4; ++k) sum += hopRing_[(ringPos_ + kShortTermHops - k) % kShortTermHops];
    const double blockMean = sum / 4.0;
    if (std::isfinite(blockMean) && blockMean > 1e-30) {
      const double lufs = 10.0 * std::log10(blockMean) - 0.691;
      if (lufs >= kAbsoluteGate) {
        const int bin = binOf(lufs);
        increment(blockCounts_[static_cast<std::size_t>(bin)]);
        // The bin keeps the exact power, so the bin width affects only which blocks pass the
        // relative gate, not the mean of those that do.
        blockPower_[static_cast<std::size_t>(bin)] += blockMean;
        increment(gatedBlocks_);
      }
    }
  }
  // True at hops 30, 40, 50 and so on: a full 3 s window once a second. The ring then holds
  // exactly the last thirty hops, so their order does not matter to the sum.
  if (hopCount_ >= kShortTermHops && (hopCount_ - kShortTermHops) % 10 == 0) {
    double sum = 0.0;
    for (double hop : hopRing_) sum += hop;
    const double mean30 = sum / kShortTermHops;
    if (std::isfinite(mean30) && mean30 > 1e-30) {
      const double lufs = 10.0 * std::log10(mean30) - 0.691;
      if (lufs >= kAbsoluteGate) {
        increment(shortTermCounts_[static_cast<std::size_t>(binOf(lufs))]);
        increment(shortTermBlocks_);
        shortTermPower_ += mean30;
      }
    }
  }
  hopSamples_ = 0;
  hopPower_ = 0.0;
}

// Two passes over the histogram: the mean power of all blocks sets the relative gate, then the
// mean of the bins at or above it is the result. With 100 blocks at -20 and 100 at -40 the first
// mean is about -23, the gate about -33, and the result -20.
double MasteringProfiler::integratedLoudness() const noexcept {
  if (gatedBlocks_ == 0) return -120.0;
  double totalPower = 0.0, totalCount = 0.0;
  for (int i = 0; i < kBins; ++i) {
    totalPower += blockPower_[static_cast<std::size_t>(i)];
    totalCount += static_cast<double>(blockCounts_[static_cast<std::size_t>(i)]);
  }
  const double ungated = powerToLufs(totalPower / totalCount);
  const double gate = std::max(ungated - 10.0, kAbsoluteGate);
  double power = 0.0, count = 0.0;
  for (int i = 0; i < kBins; ++i) {
    // A bin passes or fails as a whole by its centre; the tiny tolerance keeps a centre that
    // equals the gate from being lost to rounding.
    if (binCentre(i) + 1e-12 < gate) continue;
    power += blockPower_[static_cast<std::size_t>(i)];
    count += static_cast<double>(blockCounts_[static_cast<std::size_t>(i)]);
  }
  const double lufs = count > 0.0 ? powerToLufs(power / count) : ungated;
  return clampOr(lufs, -120.0, 60.0, -120.0);
}

// The relative gate sits 20 LU below the energy mean of the short-term blocks themselves, as the
// loudness-range standard defines it. Gating against the integrated loudness instead would drop a
// long quiet passage that the 400 ms relative gate had already excluded (10 s at -20 then 60 s at
// -45 would read under 5 LU instead of 25).
double MasteringProfiler::loudnessRange() const noexcept {
  if (shortTermBlocks_ == 0) return 0.0;
  const double gate =
      std::max(powerToLufs(shortTermPower_ / static_cast<double>(shortTermBlocks_)) - 20.0, kAbsoluteGate);
  int first = kBins;
  std::uint64_t n = 0;
  for (int i = 0; i < kBins; ++i) {
    if (binCentre(i) + 1e-12 < gate) continue;
    first = std::min(first, i);
    n += shortTermCounts_[static_cast<std::size_t>(i)];
  }
  // One block has no spread, and the percentile ranks below need at least one block.
  if (n <= 1) return 0.0;
  // The percentile ranks of the standard's reference procedure (1-based: round((n - 1) x p) + 1), so
  // a short programme reads the same blocks as other meters do; nearest-rank ceil(p x n) differs by
  // one block at either end, which on 40 s of stepped material moved the range by a whole LU.
  const auto percentile = [&](double fraction) {
    // For n = 10 the ranks are floor(9 × 0.95 + 0.5) + 1 = 10 and floor(9 × 0.1 + 0.5) + 1 = 2, so
    // the range runs from the second quietest block to the loudest.
    const double wanted = std::floor((static_cast<double>(n) - 1.0) * fraction + 0.5) + 1.0;
    double cumulative = 0.0;
    for (int i = first; i < kBins; ++i) {
      cumulative += static_cast<double>(shortTermCounts_[static_cast<std::size_t>(i)]);
      if (cumulative >= wanted) return binCentre(i);
    }
    return binCentre(kBins - 1);
  };
  return std::clamp(percentile(0.95) - percentile(0.1), 0.0, 100.0);
}

void MasteringProfiler::finalize() noexcept {
  capturing_ = false;
  finalized_ = true;
  // Has to come before levels(), so that the peaks read below include what the flush adds.
  truePeak_.flush();
  result_ = MasteringProfileResult{};
  MasteringProfileResult& r = result_;

  r.durationSeconds = static_cast<double>(sampleCount_) / sampleRate_;
  const auto peaks = truePeak_.levels();
  r.samplePeakDbfs = clampOr(peaks.samplePeakDb, -120.0, 120.0, -120.0);
  r.truePeakDbtp = clampOr(peaks.truePeakDb, -120.0, 120.0, -120.0);
  r.integratedLufs = integratedLoudness();
  // Peaks, duration and integrated loudness are filled in even for an invalid result; range,
  // peak-to-loudness ratio and confidence then keep their default of 0.
  if (r.durationSeconds >= 0.4) {
    r.valid = gatedBlocks_ > 0 && r.integratedLufs > -120.0;
    if (r.valid) {
      r.loudnessRangeLu = loudnessRange();
      r.peakToLoudnessRatioDb = clampOr(r.truePeakDbtp - r.integratedLufs, -120.0, 120.0, 0.0);
    }
  }

  // A source without pairs keeps the defaults, correlation 1 and side share 0; silent stereo gets
  // the same values from the 1e-30 checks, which also prevent a division by zero.
  if (stereoPairs_ > 0) {
    const auto correlation = [](const StereoSums& s) {
      const double root = std::sqrt(std::max(s.ll * s.rr, 0.0));
      return root > 1e-30 ? clampOr(s.lr / root, -1.0, 1.0, 1.0) : 1.0;
    };
    const auto sideShare = [](const StereoSums& s) {
      const double total = s.mid + s.side;
      return total > 1e-30 ? clampOr(100.0 * s.side / total, 0.0, 100.0, 0.0) : 0.0;
    };
    r.stereoCorrelation = correlation(full_);
    r.sideSharePercent = sideShare(full_);
    r.lowBandCorrelation = correlation(low_);
    r.lowBandSideSharePercent = sideShare(low_);
  }
  r.lowEndSharePercent = fullSum_ > 1e-30 ? clampOr(100.0 * lowSum_ / fullSum_, 0.0, 100.0, 0.0) : 0.0;

  if (r.valid) {
    const double clean =
        inputValues_ > 0 ? 1.0 - static_cast<double>(sanitisedValues_) / static_cast<double>(inputValues_) : 0.0;
    // The weights add up to 1. Five seconds of steady sound at 48 kHz give 3 short-term blocks,
    // half the duration and 47 gated blocks: 0.131 + 0.1 + 0.45 = 0.681. Full weight takes 10 s,
    // when the eighth short-term block arrives.
    const double weight = std::min(static_cast<double>(shortTermBlocks_) / 8.0, 1.0) * 0.35 +
                          std::clamp(r.durationSeconds / 10.0, 0.0, 1.0) * 0.2 +
                          std::min(static_cast<double>(gatedBlocks_) / 20.0, 1.0) * 0.45;
    r.confidence = std::clamp(weight, 0.0, 1.0) * std::clamp(clean, 0.0, 1.0);
  }
}

void MasteringProfiler::finishFullSourceCapture() noexcept {
  // A second call returns here and so keeps the finished result.
  if (!prepared_ || finalized_) return;
  if (capturing_)
    finalize();
  else
    result_ = MasteringProfileResult{};
}

}  // namespace corvane::analysis
