/*
 * Turns a stream of blocks into a list of low-end hits with a gain correction for each. Captured
 * samples are low-passed, squared and summed over a sliding 50 ms ring, which yields one envelope
 * level per 10 ms hop. Finalising walks that envelope once against a slowly moving baseline,
 * records the hits in time order and sets their corrections from the median peak. The calls must
 * run prepare, beginCapture, capture blocks without gaps, then finalize; lookups give 0 dB until
 * that succeeds. Memory is allocated in prepare alone, and a failed capture stays failed until a
 * new one begins.
 */
#include "dsp/BassHitMap.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <stdexcept>

#include "dsp/DspConventions.h"

namespace corvane::dsp {

namespace {

constexpr std::size_t kMinimumHits = 16;

/** Smooth step (3 - 2x)·x² on x limited to 1; a non-finite x counts as 0. */
double smoothStep(double x) noexcept {
  // There is no lower limit, so callers must pass x of at least 0, as correctionDbAt does.
  // Halfway, x = 0.5 gives 0.5.
  if (!std::isfinite(x)) x = 0.0;
  x = std::min(x, 1.0);
  return (3.0 - 2.0 * x) * x * x;
}

/** max(1, nearest integer to v), as a sample or frame count. */
std::int64_t atLeastOne(double v) noexcept {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::round(v)));
}

double powerOf(double levelDb) noexcept {
  const double p = std::pow(10.0, levelDb / 10.0);
  // The fallback is the power of -160 dB, the envelope's own floor.
  return std::isfinite(p) ? p : 1e-16;
}

/** One step of a filter whose input and states are finite, as the capture's are (its inputs are
    sanitised and a state is only ever set to finite values): only the output can be non-finite, so
    only it is checked. Inlined into the capture loop, where a call per sample and channel cost more
    than the step itself. */
[[gnu::always_inline]] inline double captureStep(BassHitMap::BiquadState& s, double x,
                                                 const BassHitMap::Coefficients& c) noexcept {
  const double y = c.b0 * x + c.b1 * s.x1 + c.b2 * s.x2 - c.a1 * s.y1 - c.a2 * s.y2;
  if (!std::isfinite(y)) {
    s = {};
    return 0.0;
  }
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  // Only the returned value is limited; the state keeps the unlimited y, so the recursion stays
  // linear.
  return std::clamp(y, -32.0, 32.0);
}

}  // namespace

double BassHitMap::BiquadState::process(double x, const Coefficients& c) noexcept {
  // Checking the newest states is enough here: a non-finite x2 or y2 makes y non-finite, which
  // captureStep catches.
  if (!std::isfinite(x) || !std::isfinite(x1) || !std::isfinite(y1)) {
    *this = {};
    return 0.0;
  }
  return captureStep(*this, x, c);
}

bool BassHitMap::prepare(double sampleRate, double maxSeconds) {
  // Cleared first, so each early return below leaves the map unprepared.
  prepared_ = capturing_ = finalized_ = ready_ = failed_ = false;
  hitCount_ = pointCount_ = 0;
  medianPeakDb_ = -160.0;
  if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 768000.0) return false;
  if (!std::isfinite(maxSeconds) || !(maxSeconds > 0.0) || maxSeconds > kMaxSeconds) return false;
  const double capacity = std::ceil(sampleRate * maxSeconds);
  if (!(capacity >= 1.0 && capacity < 9.2e18)) return false;

  sampleRate_ = sampleRate;
  maxSeconds_ = maxSeconds;
  capacitySamples_ = static_cast<std::uint64_t>(capacity);
  windowSamples_ = static_cast<std::uint64_t>(atLeastOne(0.05 * sampleRate));
  hopSamples_ = static_cast<std::uint64_t>(atLeastOne(0.01 * sampleRate));
  // One frame when the window first fills, then one per hop. For 1 s at 48 kHz the window is 2400
  // and the hop 480, giving (48000 - 2400) / 480 + 1 = 96 frames. Hits lie at least 16 frames
  // apart, so 96 / 16 + 2 = 8 entries hold them.
  const std::uint64_t frames =
      capacitySamples_ < windowSamples_ ? 0 : (capacitySamples_ - windowSamples_) / hopSamples_ + 1;
  const double framePeriodMs = 1000.0 * static_cast<double>(hopSamples_) / sampleRate;
  const std::uint64_t hitCapacity = frames / static_cast<std::uint64_t>(atLeastOne(160.0 / framePeriodMs)) + 2;
  try {
    ring_.assign(windowSamples_, 0.0);
    envelope_.assign(frames, EnvelopePoint{0, -160.0});
    hits_.assign(hitCapacity, BassHitMapHit{});
    scratch_.assign(hitCapacity, 0.0);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }

  // 120 Hz low-pass, Q 1/√2.
  const double w = 753.9822368615503 / sampleRate;
  const double alpha = std::sin(w) / std::numbers::sqrt2;
  const double a0 = 1.0 + alpha;
  const double cw = std::cos(w);
  // Dividing by a0 here lets captureStep work without it.
  lowPass_ = {(1.0 - cw) / 2.0 / a0, (1.0 - cw) / a0, (1.0 - cw) / 2.0 / a0, -2.0 * cw / a0, (1.0 - alpha) / a0};

  prepared_ = true;
  clearCapture();
  return true;
}

// Old envelope points and hits stay in their vectors; the zeroed counts are what hide them.
void BassHitMap::clearCapture() noexcept {
  std::fill(ring_.begin(), ring_.end(), 0.0);
  ringWrite_ = ringFill_ = sinceFrame_ = 0;
  ringSum_ = 0.0;
  capturedSamples_ = 0;
  pointCount_ = 0;
  hitCount_ = 0;
  left_ = {};
  right_ = {};
  medianPeakDb_ = -160.0;
  timelineStart_ = nextPosition_ = 0;
  timelineStarted_ = false;
  channelMode_ = 0;
}

bool BassHitMap::beginCapture() noexcept {
  if (!prepared_) return false;
  clearCapture();
  capturing_ = true;
  finalized_ = ready_ = failed_ = false;
  return true;
}

// Returns false so that callers can fail and return in one statement. The preparation survives, so
// beginCapture can start over.
bool BassHitMap::fail() noexcept {
  failed_ = true;
  capturing_ = false;
  ready_ = false;
  hitCount_ = 0;
  medianPeakDb_ = -160.0;
  return false;
}

bool BassHitMap::captureMono(std::span<const float> block, long long position) noexcept {
  return capture(block.data(), nullptr, block.size(), position, 1);
}

bool BassHitMap::captureStereo(std::span<const float> left, std::span<const float> right, long long position) noexcept {
  if (!prepared_ || !capturing_ || finalized_ || failed_) return false;
  if (left.size() != right.size()) return fail();
  return capture(left.data(), right.data(), left.size(), position, 2);
}

bool BassHitMap::capture(const float* left, const float* right, std::size_t frames, long long position,
                         int mode) noexcept {
  if (!prepared_ || !capturing_ || finalized_ || failed_) return false;
  if (channelMode_ != 0 && channelMode_ != mode) return fail();
  // A block that does not fit is refused whole. The count never exceeds the capacity, so the
  // subtraction cannot wrap, and the bound on frames makes the cast below fit.
  if (frames > capacitySamples_ - capturedSamples_) return fail();
  if (timelineStarted_ && position != nextPosition_) return fail();
  if (position > std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(frames)) return fail();
  // An empty block neither starts the timeline nor fixes the channel mode, though it has to pass
  // the checks above.
  if (frames == 0) return true;
  if (!timelineStarted_) {
    timelineStart_ = nextPosition_ = position;
    timelineStarted_ = true;
  }
  channelMode_ = mode;

  auto sanitised = [](float x) { return std::isfinite(x) ? std::clamp(double(x), -32.0, 32.0) : 0.0; };
  // The filters and the ring's running sum run on copies held for the block: the ring's stores
  // could alias the members, which would then be stored and reloaded every sample, on the
  // recursions' paths. The operations and their order are those of one sample after another.
  const Coefficients lowPass = lowPass_;
  const std::uint64_t window = windowSamples_, hop = hopSamples_;
  double* const ring = ring_.data();
  BiquadState leftState = left_, rightState = right_;
  double ringSum = ringSum_;
  std::uint64_t write = ringWrite_, fill = ringFill_, since = sinceFrame_, captured = capturedSamples_;
  const auto keepState = [&] {
    left_ = leftState;
    right_ = rightState;
    ringSum_ = ringSum;
    ringWrite_ = write;
    ringFill_ = fill;
    sinceFrame_ = since;
    capturedSamples_ = captured;
  };
  for (std::size_t n = 0; n < frames; ++n) {
    double v = captureStep(leftState, sanitised(left[n]), lowPass);
    if (right != nullptr) v = 0.5 * (v + captureStep(rightState, sanitised(right[n]), lowPass));

    const double square = v * v;
    // Once the ring is full, the slot about to be overwritten holds the oldest square, which must
    // leave the sum first.
    if (fill == window) ringSum -= ring[write];
    ring[write] = square;
    ringSum += square;
    write = write + 1 == window ? 0 : write + 1;
    ++captured;
    // At 48 kHz frames end after 2400, 2880, 3360 samples and so on.
    if (fill < window) {
      if (++fill < window) continue;
      since = 0;  // the first frame ends the moment the window is full
    } else if (++since < hop) {
      continue;
    } else {
      since = 0;
    }
    if (!pushPoint(ringSum, captured)) {
      keepState();
      return false;
    }
  }
  keepState();
  nextPosition_ += static_cast<std::int64_t>(frames);
  return true;
}

bool BassHitMap::pushPoint(double ringSum, std::uint64_t captured) noexcept {
  if (pointCount_ == envelope_.size()) return fail();
  const double mean = ringSum / static_cast<double>(windowSamples_);
  double level = -160.0;
  // Repeated subtraction can leave the sum slightly below zero after loud audio; such a mean, like
  // zero, reads as -160 dB.
  if (std::isnormal(mean) && mean > 0.0) level = std::max(10.0 * std::log10(mean), -160.0);
  level = std::round(level * 1e6) / 1e6;
  envelope_[pointCount_++] = {static_cast<std::int64_t>(captured), level};
  return true;
}

bool BassHitMap::finalize() noexcept {
  // A repeated call returns the first result without searching again.
  if (finalized_) return ready_;
  if (!prepared_ || !capturing_ || failed_) {
    ready_ = false;
    return false;
  }
  capturing_ = false;
  finalized_ = true;
  ready_ = false;
  medianPeakDb_ = -160.0;
  hitCount_ = 0;
  if (pointCount_ == 0 || capturedSamples_ == 0) return false;

  // Frame period in ms from the first two points (10 ms when it cannot be read).
  double p = 10.0;
  if (pointCount_ >= 2) {
    const double seconds = static_cast<double>(envelope_[1].sampleIndex - envelope_[0].sampleIndex) / sampleRate_;
    const double ms = std::round(seconds * 1e6) / 1e6 * 1000.0;
    if (std::isnormal(ms) && ms > 0.0) p = ms;
  }
  // With 10 ms frames these are 3, 8, 16 and 25 frames.
  const std::int64_t lag = atLeastOne(30.0 / p);
  const auto search = static_cast<std::int64_t>(std::round(80.0 / p));
  const std::int64_t spacing = atLeastOne(160.0 / p);
  const std::int64_t warmUp = atLeastOne(250.0 / p);
  const auto n = static_cast<std::int64_t>(pointCount_);
  auto level = [&](std::int64_t i) { return envelope_[static_cast<std::size_t>(i)].levelDb; };

  double highest = -std::numeric_limits<double>::infinity();
  for (std::int64_t i = 0; i < n; ++i) highest = std::max(highest, level(i));
  // A highest level of -20 dB puts the floor at -56 dB; one of -50 dB is held to -72 dB.
  const double floorDb = std::max(highest - 36.0, -72.0);

  double baseline = powerOf(level(0));
  std::int64_t lastHit = -spacing;
  bool armed = true;
  for (std::int64_t i = 0; i < n; ++i) {
    const double l = level(i);
    const double power = powerOf(l);
    // The baseline is updated at the end of the loop, so this compares the frame with those before
    // it.
    const double rise = 10.0 * std::log10(std::max(power, 1e-16) / std::max(baseline, 1e-16));
    const double delta = l - level(std::max<std::int64_t>(i - lag, 0));
    // After a hit, detection rearms once the level is back near the baseline or falling, so a
    // sustained note is not counted again and again.
    if (rise < 0.8 || delta < -0.25) armed = true;
    if (i >= warmUp && l >= floorDb && armed && i - lastHit >= spacing && rise >= 0.5 && delta >= 0.75) {
      std::int64_t peak = i;
      // The search stops at the last frame; among equal levels the earliest wins.
      const std::int64_t last = i + std::min(n - 1 - i, search);
      for (std::int64_t j = i + 1; j <= last; ++j)
        if (level(j) > level(peak)) peak = j;
      if (hitCount_ == hits_.size()) {
        fail();
        return false;
      }
      hits_[hitCount_++] = {timelineStart_ + envelope_[static_cast<std::size_t>(i)].sampleIndex,
                            timelineStart_ + envelope_[static_cast<std::size_t>(peak)].sampleIndex, level(peak), 0.0};
      lastHit = i;
      armed = false;
    }
    // The baseline rises faster than it falls: per 10 ms frame it closes about 2.8% of the gap
    // upward and 0.5% downward.
    const double tau = power > baseline ? 0.35 : 2.0;
    const double h = std::exp(-0.001 * p / tau);
    baseline = h * baseline + (1.0 - h) * power;
  }

  // The hits found remain listed, with corrections of 0, but the map is not ready.
  if (hitCount_ < kMinimumHits) return false;
  for (std::size_t i = 0; i < hitCount_; ++i) scratch_[i] = hits_[i].peakLevelDb;
  // Sorting a copy keeps hits_ in onset order, which the binary search in correctionDbAt relies
  // on.
  std::sort(scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(hitCount_));
  const std::size_t mid = hitCount_ / 2;
  const double median = hitCount_ % 2 == 1 ? scratch_[mid] : 0.5 * (scratch_[mid - 1] + scratch_[mid]);
  if (!std::isfinite(median)) return false;
  medianPeakDb_ = median;
  // Moves each hit 40% of the way to the median, within limits: 2 dB below gives +0.8 dB, 5 dB
  // below is held to +1, 5 dB above to -1.5.
  for (std::size_t i = 0; i < hitCount_; ++i)
    hits_[i].correctionDb = std::clamp((median - hits_[i].peakLevelDb) * 0.4, -1.5, 1.0);
  ready_ = true;
  return true;
}

double BassHitMap::correctionDbAt(long long position) const noexcept {
  if (!ready_ || hitCount_ == 0) return 0.0;
  const auto end = hits_.begin() + static_cast<std::ptrdiff_t>(hitCount_);
  // Also guarantees that the search below passes at least one hit, so next - 1 is valid.
  if (position < hits_.front().onsetSample) return 0.0;
  // The governing hit: the last one whose onset is at or before the position.
  const auto next = std::upper_bound(hits_.begin(), end, static_cast<std::int64_t>(position),
                                     [](std::int64_t pos, const BassHitMapHit& h) { return pos < h.onsetSample; });
  const auto& hit = *(next - 1);
  double c = std::isfinite(hit.correctionDb) ? std::clamp(hit.correctionDb, -1.5, 1.0) : 0.0;
  if (c == 0.0) return 0.0;

  // At 48 kHz the correction is 0 for 576 samples after the onset, fades in over 96 and holds
  // until 3840. Without a next hit within 30720 samples it fades out over another 576.
  const auto d = static_cast<double>(atLeastOne(0.012 * sampleRate_));
  const auto a = static_cast<double>(atLeastOne(0.002 * sampleRate_));
  const auto hold = static_cast<double>(atLeastOne(0.08 * sampleRate_));
  const auto bridge = atLeastOne(0.64 * sampleRate_);
  const auto e = static_cast<double>(static_cast<std::int64_t>(position) - hit.onsetSample);

  if (e <= d) return 0.0;  // the attack itself passes untouched
  if (e < d + a) return c * smoothStep((e - d) / a);
  if (e <= hold) return c;
  // A next hit within the bridge distance of this onset (read as next onset - onset ≤ bridge)
  // keeps the correction until it fades out just before that onset.
  if (next != end && next->onsetSample - hit.onsetSample <= bridge) {
    const auto toNext = static_cast<double>(next->onsetSample - static_cast<std::int64_t>(position));
    // The fade reaches 0 at the next onset, where that hit's own untouched attack begins, so the
    // gain does not jump between hits.
    return toNext >= d ? c : c * smoothStep(toNext / d);
  }
  if (e - hold < d) return c * (1.0 - smoothStep((e - hold) / d));
  return 0.0;
}

}  // namespace corvane::dsp
