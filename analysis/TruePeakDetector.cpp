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

// Consecutive outputs of one phase side by side, four to a vector: one vector operation per tap
// serves four samples, and the peak is a vector maximum instead of four scalar ones per sample.
using lanes::Lanes4;
constexpr std::size_t kWidth = lanes::kWidth<Lanes4>;
constexpr std::size_t kHistory = TruePeakDetector::kTaps - 1;  // the 24 samples before the newest
// Samples taken into the stack buffer at a time, so a block of any size runs without allocating.
constexpr std::size_t kChunk = 256;

using Taps = std::array<std::array<double, TruePeakDetector::kMaxPhases>, TruePeakDetector::kTaps>;

/** Phases 1 … kPhases at kGroups vectors of consecutive outputs (or kGroups single outputs when
    `V` is a double) whose newest samples start at `newest[0]`: y[p - 1][g]. Each sum runs as four
    partial chains (j, j + 4, …) joined as ((a + b) + (c + d)) + last, the order every form of the
    detector keeps, so each lane gives the bits of the one-output form. The sums are bound by their
    loads (a tap's broadcast and a vector of samples per multiply), so the phases share each load of
    the samples and the groups each broadcast of a tap. */
template <std::size_t kPhases, std::size_t kGroups, typename V>
[[gnu::always_inline]] inline void phaseSums(const Taps& taps, const double* newest,
                                             V (&y)[kPhases][kGroups]) noexcept {
  constexpr std::size_t kTaps = TruePeakDetector::kTaps;
  constexpr std::size_t kStride = sizeof(V) / sizeof(double);
  V acc[kPhases][kGroups][4];
#pragma GCC unroll 4
  for (std::size_t r = 0; r < 4; ++r) {
#pragma GCC unroll 4
    for (std::size_t g = 0; g < kGroups; ++g) {
      V x;
      lanes::loadInto(x, newest + g * kStride - r);
#pragma GCC unroll 4
      for (std::size_t p = 0; p < kPhases; ++p) acc[p][g][r] = taps[r][p + 1] * x;
    }
  }
  // Kept a loop: unrolled, the compiler schedules every load up front and spills the sums.
#pragma GCC unroll 1
  for (std::size_t j = 4; j + 3 < kTaps; j += 4) {
#pragma GCC unroll 4
    for (std::size_t r = 0; r < 4; ++r) {
#pragma GCC unroll 4
      for (std::size_t g = 0; g < kGroups; ++g) {
        V x;
        lanes::loadInto(x, newest + g * kStride - j - r);
#pragma GCC unroll 4
        for (std::size_t p = 0; p < kPhases; ++p) acc[p][g][r] += taps[j + r][p + 1] * x;
      }
    }
  }
#pragma GCC unroll 4
  for (std::size_t g = 0; g < kGroups; ++g) {
    V x;
    lanes::loadInto(x, newest + g * kStride - (kTaps - 1));
#pragma GCC unroll 4
    for (std::size_t p = 0; p < kPhases; ++p)
      y[p][g] = (acc[p][g][0] + acc[p][g][1]) + (acc[p][g][2] + acc[p][g][3]) + taps[kTaps - 1][p + 1] * x;
  }
}

/** Raises each lane of `peak` to |v| where that is larger. */
[[gnu::always_inline]] inline void raisePeak(Lanes4& peak, const Lanes4& v) noexcept {
  Lanes4 magnitude;
  lanes::magnitudeInto(magnitude, v);
  peak = peak < magnitude ? magnitude : peak;
}

/** The peak over phases 0 … kFactor - 1 of the outputs from `newest`, kGroups vectors of them. */
template <std::uint32_t kFactor, std::size_t kGroups>
[[gnu::always_inline]] inline void raiseByGroups(const Taps& taps, const double* newest, Lanes4& vPeak) noexcept {
  constexpr std::size_t kCentre = TruePeakDetector::kTaps / 2;
#pragma GCC unroll 4
  for (std::size_t g = 0; g < kGroups; ++g) {
    Lanes4 centre;
    lanes::loadInto(centre, newest + g * kWidth - kCentre);
    raisePeak(vPeak, centre);
  }
  if constexpr (kFactor > 1) {
    Lanes4 y[kFactor - 1][kGroups];
    phaseSums(taps, newest, y);
#pragma GCC unroll 4
    for (std::size_t p = 0; p + 1 < kFactor; ++p)
#pragma GCC unroll 4
      for (std::size_t g = 0; g < kGroups; ++g) raisePeak(vPeak, y[p][g]);
  }
}

/** The interpolated peak of the outputs whose newest samples are x[kHistory] … x[kHistory + count - 1]
    (x holding the 24 samples before them first). Phase 0 is the sample 12 back itself; the phases
    from the factor on are silent. At four times oversampling the three phases of four outputs
    are summed together, at two the one phase of eight: either way few enough partial chains (twelve,
    eight) to stay in registers. */
template <std::uint32_t kFactor>
[[gnu::always_inline]] inline double chunkTruePeak(const Taps& taps, const double* x, std::size_t count,
                                                   double peak) noexcept {
  constexpr std::size_t kCentre = TruePeakDetector::kTaps / 2;
  constexpr std::size_t kGroups = kFactor == 2 ? 2 : 1;
  Lanes4 vPeak;
  lanes::broadcastInto(vPeak, peak);
  std::size_t n = 0;
  for (; n + kGroups * kWidth <= count; n += kGroups * kWidth) {
    // The taps' address passes through an empty asm at every step, so the compiler cannot hoist their
    // broadcasts out of the loop: held in registers they would push the partial sums onto the stack.
    const Taps* fresh = &taps;
    asm("" : "+r"(fresh));
    raiseByGroups<kFactor, kGroups>(*fresh, x + kHistory + n, vPeak);
  }
  for (; n + kWidth <= count; n += kWidth) raiseByGroups<kFactor, 1>(taps, x + kHistory + n, vPeak);
  for (std::size_t l = 0; l < kWidth; ++l) peak = std::max(peak, vPeak[l]);
  for (; n < count; ++n) {
    const double* newest = x + kHistory + n;
    peak = std::max(peak, std::abs(newest[-static_cast<std::ptrdiff_t>(kCentre)]));
    if constexpr (kFactor > 1) {
      double y[kFactor - 1][1];
      phaseSums(taps, newest, y);
      for (std::size_t p = 0; p + 1 < kFactor; ++p) peak = std::max(peak, std::abs(y[p][0]));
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
