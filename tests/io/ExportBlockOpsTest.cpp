/*
 * Checks the two in-place passes over blocks of float audio, a fade to zero at the end of the
 * output and a ceiling shared by all channels of a frame, plus the conversion from a dB level to
 * that linear ceiling. The fade is applied in blocks and compared with a formula computed here
 * separately. The ceiling tests compare each frame with its values before the pass, then cover
 * non-finite samples, an absent ceiling and ranges that overrun the buffer. The last test runs
 * both passes while counting allocations.
 */
#include "io/ExportBlockOps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::io::applyClickSafeEndFade;
using corvane::io::applyLinkedCeiling;

// With every sample at 1.0, a sample read back after the fade is the gain itself.
juce::AudioBuffer<float> ones(int channels, int frames) {
  juce::AudioBuffer<float> b(channels, frames);
  for (int c = 0; c < channels; ++c) juce::FloatVectorOperations::fill(b.getWritePointer(c), 1.0f, frames);
  return b;
}

// The raised-cosine gain written out from its definition: 1 at the first faded frame, 0 at the last.
double expectedFadeGain(std::int64_t p, std::int64_t length, std::int64_t fadeFrames) {
  // Needs fadeFrames between 1 and length. For length 2000 and 480 fade frames the fade starts at
  // frame 1520.
  const std::int64_t start = length - fadeFrames;
  if (p < start) return 1.0;
  // A one-frame fade would divide 0 by 0 below; its single frame is also the last one, so the gain
  // is 0.
  if (fadeFrames == 1) return 0.0;
  // Dividing by fadeFrames - 1 makes x exactly 0 on the first faded frame and 1 on the last: three
  // frames give gains 1, 0.5 and 0.
  const double x = static_cast<double>(p - start) / static_cast<double>(fadeFrames - 1);
  return 0.5 * (1.0 + std::cos(std::numbers::pi * x));
}

struct FadeCase {
  const char* name;
  double rate;
  double fadeMs;
  int length;
  int expectedFrames;  // worked out by hand: rate x ms / 1000, rounded, at least 1, at most the length
};

class ClickSafeEndFade : public testing::TestWithParam<FadeCase> {};

TEST_P(ClickSafeEndFade, FollowsTheRaisedCosineOverTheLastFrames) {
  const auto& c = GetParam();
  // The result must not depend on how the output is cut. For 2000 frames and a 480-frame fade,
  // blocks of 480 put the fade's start, 1520, inside the block that begins at 1440, while 4096
  // covers the whole output in one call.
  for (int blockSize : {1, 7, 480, 4096}) {
    auto buffer = ones(2, c.length);
    // The buffer holds the whole output, so `first` serves both as buffer offset and as output
    // position. The last block is cut short: with blocks of 7 and 2000 frames it starts at 1995
    // and has 5 frames.
    for (int first = 0; first < c.length; first += blockSize)
      applyClickSafeEndFade(buffer, first, std::min(blockSize, c.length - first), first, c.length, c.rate, c.fadeMs);
    for (int p = 0; p < c.length; ++p) {
      const double g = expectedFadeGain(p, c.length, c.expectedFrames);
      ASSERT_NEAR(buffer.getSample(0, p), g, 1e-7) << c.name << " block " << blockSize << " frame " << p;
      ASSERT_EQ(buffer.getSample(1, p), buffer.getSample(0, p));
    }
    EXPECT_EQ(buffer.getSample(0, c.length - 1), 0.0f) << "the last frame must end at exactly 0";
    // In a one-frame fade the first faded frame is also the last and must be 0, so the check for 1
    // needs at least two.
    if (c.expectedFrames >= 2) {
      EXPECT_EQ(buffer.getSample(0, c.length - c.expectedFrames), 1.0f);
    }
    // When the fade fills the whole output, no frame precedes it and the index would be -1.
    if (c.expectedFrames < c.length) {
      EXPECT_EQ(buffer.getSample(0, c.length - c.expectedFrames - 1), 1.0f);
    }
  }
}

// Worked lengths: 48000 x 0.01 / 1000 is 0.48, which rounds to 0 and is raised to 1; 1000 x 2.5 /
// 1000 is 2.5, which becomes 3; 480 frames are cut to an output of 100.
INSTANTIATE_TEST_SUITE_P(Cases, ClickSafeEndFade,
                         testing::Values(FadeCase{"10 ms at 48 kHz", 48000.0, 10.0, 2000, 480},
                                         FadeCase{"10 ms at 44.1 kHz", 44100.0, 10.0, 2000, 441},
                                         FadeCase{"output shorter than the fade", 48000.0, 10.0, 100, 100},
                                         FadeCase{"rounds to no frame", 48000.0, 0.01, 50, 1},
                                         FadeCase{"half a frame rounds away from zero", 1000.0, 2.5, 50, 3},
                                         FadeCase{"two frames", 1000.0, 2.0, 50, 2},
                                         FadeCase{"one frame output", 48000.0, 10.0, 1, 1}),
                         [](const auto& param) {
                           std::string name = param.param.name;
                           // GoogleTest accepts only letters, digits and underscores here, and
                           // names must stay distinct after the replacement. "10 ms at 44.1 kHz"
                           // becomes "10_ms_at_44_1_kHz".
                           for (auto& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(ClickSafeEndFadeRange, LeavesRangesBeforeTheFadeAndDegenerateSettingsAlone) {
  auto buffer = ones(1, 1000);
  applyClickSafeEndFade(buffer, 0, 1000, 0, 10000, 48000.0, 10.0);  // ends long before the last 480 frames
  // From here the block reaches the end of the output, so a fade would show if a zero rate, zero
  // duration or NaN rate were accepted.
  applyClickSafeEndFade(buffer, 0, 1000, 0, 1000, 0.0, 10.0);
  applyClickSafeEndFade(buffer, 0, 1000, 0, 1000, 48000.0, 0.0);
  applyClickSafeEndFade(buffer, 0, 1000, 0, 1000, std::numeric_limits<double>::quiet_NaN(), 10.0);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buffer.getSample(0, i), 1.0f);

  juce::AudioBuffer<float> none(0, 16);
  applyClickSafeEndFade(none, 0, 16, 0, 16, 48000.0, 10.0);  // no channel: nothing to do, no crash
}

TEST(ClickSafeEndFadeRange, WorksOnASubRangeOfTheBlock) {
  // The encoder fades c frames starting at buffer sample d, after a latency skip.
  auto buffer = ones(1, 600);
  // Buffer sample 100 is output frame 1500, so the fade begins at sample 120 and reaches 0 at
  // sample 599.
  applyClickSafeEndFade(buffer, 100, 500, 1500, 2000, 48000.0, 10.0);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(buffer.getSample(0, i), 1.0f);
  for (int i = 100; i < 600; ++i)
    ASSERT_NEAR(buffer.getSample(0, i), expectedFadeGain(1500 + i - 100, 2000, 480), 1e-7);
}

TEST(LinkedCeiling, ScalesTheWholeFrameAndKeepsTheBalance) {
  juce::AudioBuffer<float> b(2, 1);
  b.setSample(0, 0, 1.5f);
  b.setSample(1, 0, 0.3f);
  applyLinkedCeiling(b, 0, 1, 0.8f);
  EXPECT_LE(b.getSample(0, 0), 0.8f);
  // Rounding may leave the peak up to two float steps under the ceiling, but never above it.
  EXPECT_GE(b.getSample(0, 0), std::nextafter(std::nextafter(0.8f, 0.0f), 0.0f));
  EXPECT_NEAR(b.getSample(0, 0) / b.getSample(1, 0), 5.0, 1e-6);
}

TEST(LinkedCeiling, HoldsEveryFrameOfManyChannelsUnderTheCeiling) {
  const float ceiling = 0.79432815f;
  for (int channels : {1, 2, 6}) {
    juce::AudioBuffer<float> b(channels, 4096);
    for (int c = 0; c < channels; ++c) {
      const auto noise = corvane::test::whiteNoise(4096, 2.0, 17u + static_cast<unsigned>(c));
      std::copy(noise.begin(), noise.end(), b.getWritePointer(c));
    }
    // The pass overwrites its input, so the untouched values are kept for comparison.
    juce::AudioBuffer<float> original(b);
    applyLinkedCeiling(b, 0, 4096, ceiling);
    for (int i = 0; i < 4096; ++i) {
      float peakBefore = 0.0f;
      // The loudest channel sets the gain for the whole frame: a peak of 1.6 gives about 0.496,
      // applied to quieter channels too.
      for (int c = 0; c < channels; ++c) peakBefore = std::max(peakBefore, std::abs(original.getSample(c, i)));
      for (int c = 0; c < channels; ++c) {
        const float after = b.getSample(c, i);
        ASSERT_LE(std::abs(after), ceiling);
        if (peakBefore <= ceiling) {
          ASSERT_EQ(after, original.getSample(c, i)) << "frames at or under the ceiling stay bit-exact";
        } else {
          // Linked: every channel carries the same gain, ceiling / frame peak.
          ASSERT_NEAR(after, original.getSample(c, i) * (ceiling / peakBefore), 1e-6);
        }
      }
    }
  }
}

TEST(LinkedCeiling, ZeroesNonFiniteSamplesWithoutScalingTheirFrame) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  juce::AudioBuffer<float> b(2, 3);
  // Each frame pairs a non-finite left sample with a finite right one no louder than the ceiling.
  // If infinity counted towards the peak, the gain would be 0.8 / inf = 0 and silence the right
  // channel.
  const float left[] = {nan, inf, -inf};
  const float right[] = {0.5f, -0.25f, 0.8f};
  for (int i = 0; i < 3; ++i) {
    b.setSample(0, i, left[i]);
    b.setSample(1, i, right[i]);
  }
  applyLinkedCeiling(b, 0, 3, 0.8f);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(b.getSample(0, i), 0.0f);
    EXPECT_EQ(b.getSample(1, i), right[i]);
  }
}

TEST(LinkedCeiling, WithoutACeilingLeavesEverythingIncludingNaN) {
  juce::AudioBuffer<float> b(1, 2);
  b.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
  b.setSample(0, 1, 4.0f);
  // Zeroing non-finite samples is part of the ceiling pass, so it is switched off along with the
  // scaling.
  applyLinkedCeiling(b, 0, 2, std::nullopt);
  EXPECT_TRUE(std::isnan(b.getSample(0, 0)));
  EXPECT_EQ(b.getSample(0, 1), 4.0f);
}

TEST(LinkedCeiling, ClampsTheRangeToTheBuffer) {
  auto b = ones(1, 10);
  b.setSample(0, 9, 2.0f);
  applyLinkedCeiling(b, 12, 5, 0.5f);  // starts past the end: nothing
  applyLinkedCeiling(b, 8, 0, 0.5f);   // empty range: nothing
  EXPECT_EQ(b.getSample(0, 8), 1.0f);
  // The start moves to 0 but the count stays 9. If the count shrank by 3 as well, the range would
  // end at frame 5 and frame 8 would still be 1.0.
  applyLinkedCeiling(b, -3, 9, 0.5f);  // starts at 0, covers frames 0..8 only
  EXPECT_LE(b.getSample(0, 8), 0.5f);
  EXPECT_EQ(b.getSample(0, 9), 2.0f);
  applyLinkedCeiling(b, 9, 100, 0.5f);  // runs past the end: limited to the last frame
  EXPECT_LE(b.getSample(0, 9), 0.5f);
}

TEST(LinearExportCeiling, IsTheSecondFloatAtOrBelowTheExactLevel) {
  const struct {
    double dbfs;
    float expected;  // 10^(dB/20) in long double, then the largest float not above it, then one step down
  } table[] = {{-1.0, 0.89125085f}, {-2.0, 0.79432815f}, {0.0, std::nextafter(1.0f, 0.0f)}, {-6.0, 0.0f}};
  for (const auto& row : table) {
    const long double exact = std::pow(10.0L, static_cast<long double>(row.dbfs) / 20.0L);
    float below = static_cast<float>(exact);
    // The cast rounds to the nearest float, which can lie above the exact level.
    if (static_cast<long double>(below) > exact) below = std::nextafter(below, 0.0f);
    // A 0.0f entry marks a row without a literal, as for -6 dB; its expected value is computed
    // instead.
    const float expected = row.expected != 0.0f ? row.expected : std::nextafter(below, 0.0f);
    const auto ceiling = corvane::io::linearExportCeiling(row.dbfs);
    ASSERT_TRUE(ceiling.has_value());
    EXPECT_EQ(*ceiling, std::nextafter(below, 0.0f)) << row.dbfs;
    EXPECT_EQ(*ceiling, expected) << row.dbfs;
    EXPECT_LE(static_cast<long double>(std::nextafter(*ceiling, 2.0f)), exact) << "one whole float step below";
  }
  // -1000 dB is 10^-50, smaller than the smallest positive float, so there is no usable ceiling.
  EXPECT_FALSE(corvane::io::linearExportCeiling(-1000.0).has_value());
  EXPECT_FALSE(corvane::io::linearExportCeiling(std::nan("")).has_value());
}

TEST(ExportBlockOps, AllocateNothing) {
  // Created before the trap so that its own allocation is not counted. Both passes have real work:
  // frames 7712 to 8191 fade, and the frames still at 1.0 exceed the 0.5 ceiling.
  auto b = ones(6, 8192);
  corvane::test::AllocationTrap trap;
  applyClickSafeEndFade(b, 0, 8192, 0, 8192, 48000.0, 10.0);
  applyLinkedCeiling(b, 0, 8192, 0.5f);
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
