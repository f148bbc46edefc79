// The true-peak detector's block pass (four consecutive outputs of a phase in the lanes of one
// vector, over a chunk of the block laid out after the history) against the per-sample loop it
// replaced, where the lanes held the four phases of one output. Both sum every phase in the same
// order, so the readings must agree to the bit: sample peak, true peak, the non-finite count and
// each channel's history, through level resets, null channels, non-finite samples and a flush.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "analysis/TruePeakDetector.h"
#include "tests/support/BlockPassCases.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {

/** The per-sample loop, frozen, over the state of the detector it is handed. */
struct TruePeakDetectorTestAccess {
  using Lanes = double __attribute__((vector_size(32)));

  static void perSample(TruePeakDetector& d, int channel, const float* samples, std::size_t count) {
    auto& s = d.states_[static_cast<std::size_t>(channel)];
    constexpr std::ptrdiff_t kTaps = TruePeakDetector::kTaps;
    Lanes tapLanes[kTaps];
    for (std::size_t j = 0; j < kTaps; ++j)
      tapLanes[j] = Lanes{d.taps_[j][0], d.taps_[j][1], d.taps_[j][2], d.taps_[j][3]};
    for (std::size_t n = 0; n < count; ++n) {
      double x = samples == nullptr ? 0.0 : static_cast<double>(samples[n]);
      if (!std::isfinite(x)) {
        ++d.nonFinite_;
        x = 0.0;
      }
      s.samplePeak = std::max(s.samplePeak, std::abs(x));
      const double* newest = s.history.push(x);
      if (d.factor_ == 1) {
        s.truePeak = std::max(s.truePeak, std::abs(newest[-12]));
        continue;
      }
      Lanes a = tapLanes[0] * newest[0], b = tapLanes[1] * newest[-1], c = tapLanes[2] * newest[-2],
            e = tapLanes[3] * newest[-3];
      for (std::ptrdiff_t j = 4; j + 3 < kTaps; j += 4) {
        a += tapLanes[j] * newest[-j];
        b += tapLanes[j + 1] * newest[-j - 1];
        c += tapLanes[j + 2] * newest[-j - 2];
        e += tapLanes[j + 3] * newest[-j - 3];
      }
      const Lanes y = (a + b) + (c + e) + tapLanes[kTaps - 1] * newest[-(kTaps - 1)];
      for (int p = 0; p < 4; ++p)
        if (std::isfinite(y[p])) s.truePeak = std::max(s.truePeak, std::abs(y[p]));
    }
  }

  static void flush(TruePeakDetector& d) {
    for (int c = 0; c < d.channelCount(); ++c) perSample(d, c, nullptr, TruePeakDetector::kTaps);
  }

  /** Every channel's peaks and history, bit for bit (the write position included). */
  static void expectSameStates(const TruePeakDetector& d, const TruePeakDetector& reference) {
    for (std::size_t c = 0; c < d.states_.size(); ++c) {
      const auto &s = d.states_[c], &r = reference.states_[c];
      ASSERT_EQ(s.samplePeak, r.samplePeak) << "channel " << c;
      ASSERT_EQ(s.truePeak, r.truePeak) << "channel " << c;
      ASSERT_EQ(s.history.write, r.history.write) << "channel " << c;
      for (std::size_t k = 0; k < s.history.x.size(); ++k) ASSERT_EQ(s.history.x[k], r.history.x[k]) << "slot " << k;
    }
    ASSERT_EQ(d.nonFiniteCount(), reference.nonFiniteCount());
  }
};

namespace {

using Access = TruePeakDetectorTestAccess;

/** Noise under a swept sine whose level moves, with bursts near full scale (the peaks fall inside
    blocks and across their edges) and now and then a non-finite sample. */
std::vector<float> meterSignal(double rate, std::size_t frames, std::uint32_t seed) {
  auto x = test::whiteNoise(frames, 0.2, seed);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * 3.141592653589793 * std::min(200.0 * std::pow(40.0, std::fmod(t, 1.0)), 0.45 * rate) / rate;
    const double level = 0.3 + 0.6 * std::abs(std::sin(3.0 * t + seed));
    x[i] += static_cast<float>(level * std::sin(phase));
    if (i % 977 == 500) x[i] = seed % 2 == 0 ? 1.4f : -1.7f;
  }
  for (std::size_t i = 313; i < frames; i += 4409)
    x[i] = i % 2 == 0 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  return x;
}

TEST(TruePeakDetectorBlockPass, ReadsTheBitsOfThePerSampleLoopThroughResetsNullChannelsAndFlush) {
  test::forEachRateBlockAndLayout([](double rate, std::size_t block, bool stereo) {
    const int channels = stereo ? 2 : 1;
    const auto frames = static_cast<std::size_t>(rate * 0.4) + 31;
    const std::vector<std::vector<float>> signal{meterSignal(rate, frames, 3), meterSignal(rate, frames, 8)};
    TruePeakDetector detector, reference;
    ASSERT_TRUE(detector.prepare(rate, channels));
    ASSERT_TRUE(reference.prepare(rate, channels));
    for (std::size_t start = 0, index = 0; start < frames; start += block, ++index) {
      const std::size_t n = std::min(block, frames - start);
      // A metering period per block now and then, as the meters use it; and a channel missing.
      if (index % 3 == 1) {
        detector.resetLevels();
        reference.resetLevels();
      }
      const bool missing = index % 7 == 5;
      const float* planes[2] = {signal[0].data() + start, missing ? nullptr : signal[1].data() + start};
      detector.process(planes, channels, static_cast<int>(n));
      for (int c = 0; c < channels; ++c) Access::perSample(reference, c, planes[c], n);
      Access::expectSameStates(detector, reference);
      if (testing::Test::HasFatalFailure()) return;
    }
    detector.flush();
    Access::flush(reference);
    Access::expectSameStates(detector, reference);
    EXPECT_EQ(detector.levels().truePeakDb, reference.levels().truePeakDb);
  });
}

TEST(TruePeakDetectorBlockPass, OneChannelCallsOfAnyLengthKeepTheHistoryOfThePerSampleLoop) {
  // Lengths around the vector width, the interpolator's length and the pass's chunk of 256.
  for (const double rate : {44100.0, 96000.0, 192000.0}) {
    SCOPED_TRACE(rate);
    TruePeakDetector detector, reference;
    ASSERT_TRUE(detector.prepare(rate, 1));
    ASSERT_TRUE(reference.prepare(rate, 1));
    const auto x = meterSignal(rate, 8192, 5);
    std::size_t at = 0;
    for (const std::size_t length : {3u, 4u, 5u, 24u, 25u, 26u, 255u, 256u, 257u, 513u, 1u, 700u, 2u}) {
      detector.processChannel(std::span<const float>(x.data() + at, length), 0);
      Access::perSample(reference, 0, x.data() + at, length);
      at += length;
      Access::expectSameStates(detector, reference);
      if (testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace corvane::dsp
