#include "analysis/TruePeakDetector.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace corvane::dsp {

namespace {
constexpr int kCentre = TruePeakDetector::kTaps / 2;  // 12: the history's centre sample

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

// Four phases side by side: one vector operation per tap does the work of all phases.
using Lanes = double __attribute__((vector_size(32)));

// The hot loop of the detector, compiled twice: for processors with AVX2 (one 256-bit operation per
// tap) and for any x86-64. Both sum in the same order without fused multiply-adds, so the two give
// identical readings. A sanitizer build has one version: the clones' resolver runs while the
// program is loaded, before a sanitizer's runtime is ready for instrumented code.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(CORVANE_SANITIZER_BUILD)
__attribute__((target_clones("arch=skylake-avx512", "avx2", "default")))
#endif
void runSamples(WindowedSinc::History<std::uint32_t>& history, double& samplePeak, double& truePeak,
                std::uint64_t& nonFinite, const std::array<std::array<double, 4>, TruePeakDetector::kTaps>& taps,
                std::uint32_t factor, const float* samples, std::size_t count) noexcept {
  constexpr std::uint32_t kTaps = TruePeakDetector::kTaps;
  Lanes tapLanes[kTaps];
  for (std::uint32_t j = 0; j < kTaps; ++j) tapLanes[j] = Lanes{taps[j][0], taps[j][1], taps[j][2], taps[j][3]};
  double sPeak = samplePeak, tPeak = truePeak;
  for (std::size_t n = 0; n < count; ++n) {
    double x = samples == nullptr ? 0.0 : static_cast<double>(samples[n]);
    if (!std::isfinite(x)) {
      ++nonFinite;
      x = 0.0;
    }
    sPeak = std::max(sPeak, std::abs(x));
    const double* newest = history.push(x);  // newest - j stays inside the doubled ring
    if (factor == 1) {
      tPeak = std::max(tPeak, std::abs(newest[-kCentre]));
      continue;
    }
    // Four partial sums (taps j, j + 4, ...) keep the additions from forming one long chain.
    Lanes a = tapLanes[0] * newest[0], b = tapLanes[1] * newest[-1], c = tapLanes[2] * newest[-2],
          d = tapLanes[3] * newest[-3];
    for (std::ptrdiff_t j = 4; j + 3 < static_cast<std::ptrdiff_t>(kTaps); j += 4) {
      a += tapLanes[j] * newest[-j];
      b += tapLanes[j + 1] * newest[-j - 1];
      c += tapLanes[j + 2] * newest[-j - 2];
      d += tapLanes[j + 3] * newest[-j - 3];
    }
    const Lanes y = (a + b) + (c + d) + tapLanes[kTaps - 1] * newest[-static_cast<std::ptrdiff_t>(kTaps - 1)];
    for (int p = 0; p < 4; ++p)
      if (std::isfinite(y[p])) tPeak = std::max(tPeak, std::abs(y[p]));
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
