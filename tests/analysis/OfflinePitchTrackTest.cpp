#include "analysis/OfflinePitchTrack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "analysis/YinPitchDetector.h"

namespace {

using corvane::analysis::PitchEstimate;
using corvane::analysis::trackPitch;

constexpr double kRate = 48000.0;
constexpr std::size_t kWindow = 2208;  // 46 ms and 10 ms hops, as the corpus measurement uses
constexpr std::size_t kHop = 480;

bool sameBits(const PitchEstimate& a, const PitchEstimate& b) {
  return std::bit_cast<std::uint64_t>(a.frequencyHz) == std::bit_cast<std::uint64_t>(b.frequencyHz) &&
         std::bit_cast<std::uint64_t>(a.midiNote) == std::bit_cast<std::uint64_t>(b.midiNote) &&
         std::bit_cast<std::uint64_t>(a.confidence) == std::bit_cast<std::uint64_t>(b.confidence) &&
         std::bit_cast<std::uint64_t>(a.levelDb) == std::bit_cast<std::uint64_t>(b.levelDb) &&
         std::bit_cast<std::uint64_t>(a.periodicity) == std::bit_cast<std::uint64_t>(b.periodicity) &&
         a.voiced == b.voiced;
}

/** The plain statement: one detector, every frame in order. */
std::vector<PitchEstimate> walkEveryFrame(const std::vector<float>& x) {
  corvane::analysis::YinPitchDetector detector;
  detector.prepare(kRate, kWindow);
  std::vector<PitchEstimate> frames;
  for (std::size_t start = 0; start + kWindow < x.size(); start += kHop)
    frames.push_back(detector.process(std::span<const float>(x.data() + start, kWindow)));
  return frames;
}

/** Seconds of random material: stretches of sung-like tones, glides, two competing tones, noise
    and silence, so the detector's continuity is sometimes settled at the half and sometimes not. */
std::vector<float> randomMaterial(double seconds, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<float> x(static_cast<std::size_t>(seconds * kRate));
  std::size_t i = 0;
  double phase1 = 0.0, phase2 = 0.0;
  while (i < x.size()) {
    const auto length = std::min(x.size() - i, static_cast<std::size_t>((0.05 + 1.5 * unit(rng)) * kRate));
    const int kind = static_cast<int>(unit(rng) * 5.0);
    const double f0 = 90.0 * std::pow(8.0, unit(rng));
    const double f1 = f0 * std::pow(2.0, (unit(rng) - 0.5) * 0.8);
    const double ratio = std::pow(2.0, (3.0 + 4.0 * unit(rng)) / 12.0);
    for (std::size_t n = 0; n < length; ++n, ++i) {
      const double t = static_cast<double>(n) / static_cast<double>(length);
      double v = 0.0;
      switch (kind) {
        case 0:  // a held tone with harmonics
          phase1 += 2.0 * std::numbers::pi * f0 / kRate;
          v = 0.3 * std::sin(phase1) + 0.15 * std::sin(2.0 * phase1);
          break;
        case 1:  // a glide
          phase1 += 2.0 * std::numbers::pi * (f0 + (f1 - f0) * t) / kRate;
          v = 0.3 * std::sin(phase1) + 0.1 * std::sin(3.0 * phase1);
          break;
        case 2:  // two tones a third to a fifth apart, of equal strength
          phase1 += 2.0 * std::numbers::pi * f0 / kRate;
          phase2 += 2.0 * std::numbers::pi * f0 * ratio / kRate;
          v = 0.25 * std::sin(phase1) + 0.25 * std::sin(phase2);
          break;
        case 3:  // noise
          v = 0.2 * (unit(rng) - 0.5);
          break;
        default:  // silence
          break;
      }
      x[i] = static_cast<float>(v);
    }
  }
  return x;
}

/** Whatever happens at the half, the track is the one a single walk gives. With the default
    warm-up the halves join on all this material; with none (the second half's detector starting
    cold at the half) they often disagree, and the first half's detector must walk on. */
TEST(OfflinePitchTrack, EqualsOneDetectorWalkingEveryFrameWhetherTheHalvesJoinOrNot) {
  int joined = 0, walkedOn = 0;
  for (std::uint32_t seed = 1; seed <= 8; ++seed) {
    const auto x = randomMaterial(6.0, seed);
    const auto expected = walkEveryFrame(x);
    for (const std::size_t warmUp : {corvane::analysis::kPitchTrackWarmUp, std::size_t{0}}) {
      const auto track = trackPitch(x, kRate, kWindow, kHop, warmUp);
      ASSERT_EQ(track.frames.size(), expected.size());
      for (std::size_t k = 0; k < expected.size(); ++k)
        ASSERT_TRUE(sameBits(track.frames[k], expected[k]))
            << "seed " << seed << " warm-up " << warmUp << " frame " << k;
      if (warmUp > 0) {
        EXPECT_TRUE(track.halvesJoined) << "seed " << seed;
      }
      (track.halvesJoined ? joined : walkedOn) += 1;
    }
  }
  EXPECT_GT(walkedOn, 0);
}

TEST(OfflinePitchTrack, ShortAndEmptySignalsTakeOneWalk) {
  const auto x = randomMaterial(2.0, 99);  // under the length worth a second thread
  const auto track = trackPitch(x, kRate, kWindow, kHop);
  EXPECT_FALSE(track.halvesJoined);
  const auto expected = walkEveryFrame(x);
  ASSERT_EQ(track.frames.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) ASSERT_TRUE(sameBits(track.frames[k], expected[k]));
  const std::vector<float> tooShort(kWindow, 0.1f);  // no frame has a sample after its window
  EXPECT_TRUE(trackPitch(tooShort, kRate, kWindow, kHop).frames.empty());
  EXPECT_TRUE(trackPitch(x, kRate, 0, kHop).frames.empty());
}

}  // namespace
