#include "analysis/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "dsp/LaneVectors.h"

namespace corvane::dsp {

namespace {
double toDb(double linear) noexcept {
  return linear > 0.0 ? 20.0 * std::log10(linear) : -std::numeric_limits<double>::infinity();
}
}  // namespace

bool TruePeakDetector::prepare(double sampleRate, int channels) {
  prepared_ = false;
  states_.clear();
  sampleRate_ = 0.0;
  nonFinite_ = 0;
  if (channels < 1 || channels > kMaxChannels) return false;
  if (!std::isfinite(sampleRate) || sampleRate < 8000.0 || sampleRate > 768000.0) return false;
  try {
    states_.assign(static_cast<std::size_t>(channels), ChannelState{});
  } catch (const std::bad_alloc&) {
    states_.clear();
    return false;
  }
  sampleRate_ = sampleRate;
  if (sampleRate >= 176400.0)
    factor_ = 1;
  else
    factor_ = 2.0 * sampleRate < 176400.0 ? 4 : 2;
  buildCoefficients();
  prepared_ = true;
  reset();
  return true;
}

void TruePeakDetector::buildCoefficients() noexcept {
  for (auto& row : taps_) row.fill(0.0);
  const double factor = static_cast<double>(factor_);
  for (std::uint32_t p = 0; p < factor_; ++p) {
    const auto phase = WindowedSinc::phase(static_cast<double>(p) / factor);
    for (std::size_t j = 0; j < kTaps; ++j) taps_[j][p] = phase[j];
  }
}

void TruePeakDetector::reset() noexcept {
  for (auto& s : states_) s = ChannelState{};
  nonFinite_ = 0;
}

void TruePeakDetector::resetLevels() noexcept {
  for (auto& s : states_) s.samplePeak = s.truePeak = 0.0;
}

namespace {

// Four consecutive outputs of one phase side by side: one vector operation per tap serves four
// samples, and the peak is a vector maximum instead of four scalar ones per sample.
using lanes::Lanes4;
constexpr std::size_t kWidth = lanes::kWidth<Lanes4>;
constexpr std::size_t kHistory = TruePeakDetector::kTaps - 1;  // the 24 samples before the newest
// Samples taken into the stack buffer at a time, so a block of any size runs without allocating.
constexpr std::size_t kChunk = 256;

using Taps = std::array<std::array<double, TruePeakDetector::kMaxPhases>, TruePeakDetector::kTaps>;

/** Phase p at the outputs whose newest samples start at `newest[0]`: the taps summed as four
    partial chains (j, j + 4, …) joined as ((a + b) + (c + d)) + last, the order every form of the
    detector keeps, so each lane gives the bits of the one-output form. `V` is a vector of
    consecutive outputs or a single double. */
template <typename V>
[[gnu::always_inline]] inline void phaseSum(const Taps& taps, std::size_t p, const double* newest, V& y) noexcept {
  constexpr auto kTaps = static_cast<std::ptrdiff_t>(TruePeakDetector::kTaps);
  const auto tap = [&](std::ptrdiff_t j) { return taps[static_cast<std::size_t>(j)][p]; };
  V x0, x1, x2, x3;
  lanes::loadInto(x0, newest);
  lanes::loadInto(x1, newest - 1);
  lanes::loadInto(x2, newest - 2);
  lanes::loadInto(x3, newest - 3);
  V a = tap(0) * x0, b = tap(1) * x1, c = tap(2) * x2, d = tap(3) * x3;
  for (std::ptrdiff_t j = 4; j + 3 < kTaps; j += 4) {
    lanes::loadInto(x0, newest - j);
    lanes::loadInto(x1, newest - j - 1);
    lanes::loadInto(x2, newest - j - 2);
    lanes::loadInto(x3, newest - j - 3);
    a += tap(j) * x0;
    b += tap(j + 1) * x1;
    c += tap(j + 2) * x2;
    d += tap(j + 3) * x3;
  }
  lanes::loadInto(x0, newest - (kTaps - 1));
  y = (a + b) + (c + d) + tap(kTaps - 1) * x0;
}

/** Raises each lane of `peak` to |v| where that is larger. */
[[gnu::always_inline]] inline void raisePeak(Lanes4& peak, const Lanes4& v) noexcept {
  const Lanes4 magnitude = v < 0.0 ? -v : v;
  peak = peak < magnitude ? magnitude : peak;
}

/** The interpolated peak of the outputs whose newest samples are x[kHistory] … x[kHistory + count - 1]
    (x holding the 24 samples before them first). Phase 0 is the sample 12 back itself; the phases
    from the factor on are silent. */
template <std::uint32_t kFactor>
[[gnu::always_inline]] inline double chunkTruePeak(const Taps& taps, const double* x, std::size_t count,
                                                   double peak) noexcept {
  constexpr std::size_t kCentre = TruePeakDetector::kTaps / 2;
  Lanes4 vPeak;
  lanes::broadcastInto(vPeak, peak);
  std::size_t n = 0;
  for (; n + kWidth <= count; n += kWidth) {
    const double* newest = x + kHistory + n;
    Lanes4 y;
    lanes::loadInto(y, newest - kCentre);
    raisePeak(vPeak, y);
    for (std::size_t p = 1; p < kFactor; ++p) {
      phaseSum(taps, p, newest, y);
      raisePeak(vPeak, y);
    }
  }
  for (std::size_t l = 0; l < kWidth; ++l) peak = std::max(peak, vPeak[l]);
  for (; n < count; ++n) {
    const double* newest = x + kHistory + n;
    peak = std::max(peak, std::abs(newest[-static_cast<std::ptrdiff_t>(kCentre)]));
    for (std::size_t p = 1; p < kFactor; ++p) {
      double y = 0.0;
      phaseSum(taps, p, newest, y);
      peak = std::max(peak, std::abs(y));
    }
  }
  return peak;
}

// The hot loop of the detector, compiled twice: for processors with AVX2 (one 256-bit operation per
// tap) and for any x86-64. Both sum in the same order without fused multiply-adds, so the two give
// identical readings. A sanitizer build has one version: the clones' resolver runs while the
// program is loaded, before a sanitizer's runtime is ready for instrumented code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(CORVANE_SANITIZER_BUILD)
__attribute__((target_clones("arch=skylake-avx512", "avx2", "default")))
#endif
void runSamples(WindowedSinc::History<std::uint32_t>& history, double& samplePeak, double& truePeak,
                std::uint64_t& nonFinite, const Taps& taps, std::uint32_t factor, const float* samples,
                std::size_t count) noexcept {
  // The history's last 24 samples, oldest first, then each chunk of the block after them: every
  // output reads one straight run of memory.
  constexpr std::size_t kTaps = TruePeakDetector::kTaps;
  alignas(32) double x[kHistory + kChunk];
  for (std::size_t k = 0; k < kHistory; ++k) x[k] = history.x[history.write + 1 + k];
  double sPeak = samplePeak, tPeak = truePeak;
  for (std::size_t start = 0; start < count; start += kChunk) {
    const std::size_t m = std::min(kChunk, count - start);
    double* in = x + kHistory;
    std::uint64_t bad = 0;
    for (std::size_t n = 0; n < m; ++n) {
      double v = samples == nullptr ? 0.0 : static_cast<double>(samples[start + n]);
      if (!std::isfinite(v)) {
        ++bad;
        v = 0.0;
      }
      in[n] = v;
      sPeak = std::max(sPeak, std::abs(v));
    }
    nonFinite += bad;
    if (factor == 4)
      tPeak = chunkTruePeak<4>(taps, x, m, tPeak);
    else if (factor == 2)
      tPeak = chunkTruePeak<2>(taps, x, m, tPeak);
    else
      tPeak = chunkTruePeak<1>(taps, x, m, tPeak);
    // The history takes the chunk's last samples as if pushed one by one.
    // The history takes the chunk's last samples as if pushed one by one: the skipped pushes only
    // moved its write position.
    if (m > kTaps) history.write = static_cast<std::uint32_t>((history.write + m - kTaps) % kTaps);
    for (std::size_t n = m > kTaps ? m - kTaps : 0; n < m; ++n) (void)history.push(in[n]);
    std::memmove(x, x + m, kHistory * sizeof(double));
  }
  samplePeak = sPeak;
  truePeak = tPeak;
}

}  // namespace

void TruePeakDetector::run(ChannelState& s, const float* samples, std::size_t count) noexcept {
  runSamples(s.history, s.samplePeak, s.truePeak, nonFinite_, taps_, factor_, samples, count);
}

// Channels are independent, so each runs over the whole block in turn; the readings equal those of
// a sample-by-sample walk across the channels.
void TruePeakDetector::process(const float* const* channels, int numChannels, int numSamples) noexcept {
  if (!prepared_ || channels == nullptr || numChannels <= 0 || numSamples <= 0) return;
  const int used = std::min(numChannels, channelCount());
  for (int c = 0; c < used; ++c)
    run(states_[static_cast<std::size_t>(c)], channels[c], static_cast<std::size_t>(numSamples));
}

void TruePeakDetector::processChannel(std::span<const float> samples, int channel) noexcept {
  if (!prepared_ || channel < 0 || channel >= channelCount() || samples.empty()) return;
  run(states_[static_cast<std::size_t>(channel)], samples.data(), samples.size());
}

void TruePeakDetector::flush() noexcept {
  if (!prepared_) return;
  for (auto& state : states_) run(state, nullptr, kTaps);
}

TruePeakLevels TruePeakDetector::levels() const noexcept {
  double sample = 0.0, truePeak = 0.0;
  for (const auto& s : states_) {
    sample = std::max(sample, s.samplePeak);
    truePeak = std::max(truePeak, s.truePeak);
  }
  if (!(std::isfinite(sample) && sample > 0.0)) sample = 0.0;
  if (!(std::isfinite(truePeak) && truePeak > 0.0)) truePeak = 0.0;
  truePeak = std::max(truePeak, sample);
  return {sample, truePeak, toDb(sample), toDb(truePeak)};
}

}  // namespace corvane::dsp
