#include "analysis/YinPitchDetector.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

using corvane::analysis::PitchEstimate;
using corvane::analysis::YinPitchDetector;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double centsBetween(double a, double b) { return 1200.0 * std::log2(a / b); }

/** Level of a frame straight from the definition: standard deviation with the mean removed. */
double referenceLevelDb(const std::vector<float>& x) {
  double mean = 0.0;
  for (float v : x) mean += v;
  mean /= static_cast<double>(x.size());
  double var = 0.0;
  for (float v : x) var += (v - mean) * (v - mean);
  return 20.0 * std::log10(std::sqrt(var / static_cast<double>(x.size())));
}

std::vector<float> twoTones(double f1, double a1, double f2, double a2, double rate, std::size_t n) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    x[i] = static_cast<float>(a1 * std::sin(2.0 * std::numbers::pi * f1 * t) +
                              a2 * std::sin(2.0 * std::numbers::pi * f2 * t));
  }
  return x;
}

bool sameBits(const PitchEstimate& a, const PitchEstimate& b) {
  return std::bit_cast<std::uint64_t>(a.frequencyHz) == std::bit_cast<std::uint64_t>(b.frequencyHz) &&
         std::bit_cast<std::uint64_t>(a.midiNote) == std::bit_cast<std::uint64_t>(b.midiNote) &&
         std::bit_cast<std::uint64_t>(a.confidence) == std::bit_cast<std::uint64_t>(b.confidence) &&
         std::bit_cast<std::uint64_t>(a.levelDb) == std::bit_cast<std::uint64_t>(b.levelDb) &&
         std::bit_cast<std::uint64_t>(a.periodicity) == std::bit_cast<std::uint64_t>(b.periodicity) &&
         a.voiced == b.voiced;
}

YinPitchDetector prepared(double rate, std::uint64_t maxFrame) {
  YinPitchDetector d;
  d.prepare(rate, maxFrame);
  return d;
}

/** A sine whose frequency moves linearly from f0 to f1 over the frame. */
std::vector<float> glide(double f0, double f1, double rate, std::size_t n) {
  std::vector<float> x(n);
  double phase = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = static_cast<float>(0.4 * std::sin(phase));
    phase += 2.0 * std::numbers::pi * (f0 + (f1 - f0) * static_cast<double>(i) / static_cast<double>(n - 1)) / rate;
  }
  return x;
}

}  // namespace

TEST(YinPitchDetectorTest, ReadsA220HzSineAt24kHz) {
  auto detector = prepared(24000.0, 1024);
  const auto frame = corvane::test::sine(220.0, 24000.0, 1024, 0.5);
  const PitchEstimate e = detector.process(frame);
  EXPECT_TRUE(e.voiced);
  EXPECT_NEAR(e.frequencyHz, 220.0, 0.05);
  EXPECT_NEAR(e.midiNote, 57.0, 0.005);  // A3: 69 - 12
  // 0.5/√2 is -9.03 dB; the exact figure of this frame comes from the definition.
  EXPECT_NEAR(e.levelDb, -9.03, 0.05);
  EXPECT_NEAR(e.levelDb, referenceLevelDb(frame), 1e-9);
  EXPECT_GT(e.confidence, 0.9);
  EXPECT_GT(e.periodicity, 0.9);
}

TEST(YinPitchDetectorTest, SinesAcrossTheVocalRangeReadWithinThreeCents) {
  for (const double rate : {24000.0, 48000.0}) {
    const std::size_t frameLength = rate > 30000.0 ? 2048 : 1024;
    auto detector = prepared(rate, frameLength);
    for (double f = 60.0; f <= 1150.0; f *= 1.0293) {  // about every half semitone
      detector.reset();
      const PitchEstimate e = detector.process(corvane::test::sine(f, rate, frameLength, 0.3, 0.7));
      EXPECT_TRUE(e.voiced) << f << " Hz at " << rate;
      EXPECT_LT(std::abs(centsBetween(e.frequencyHz, f)), 3.0) << f << " Hz at " << rate << " read " << e.frequencyHz;
      EXPECT_NEAR(e.midiNote, 69.0 + 12.0 * std::log2(f / 440.0), 0.03) << f << " Hz";
    }
  }
}

TEST(YinPitchDetectorTest, KeepsTheFundamentalUnderAStrongSecondHarmonic) {
  auto detector = prepared(24000.0, 1024);
  // The octave above is twice as loud as the fundamental: its half period dips deepest first.
  const PitchEstimate e = detector.process(twoTones(150.0, 0.2, 300.0, 0.4, 24000.0, 1024));
  EXPECT_TRUE(e.voiced);
  EXPECT_LT(std::abs(centsBetween(e.frequencyHz, 150.0)), 3.0) << e.frequencyHz;
}

TEST(YinPitchDetectorTest, FramesThatCannotBeAnalysedEndUnvoiced) {
  struct Case {
    std::string what;
    std::vector<float> frame;
    double expectedLevelDb;  // NaN: not checked
  };
  const double quietAmplitude = std::pow(10.0, -70.0 / 20.0) * std::sqrt(2.0);  // -70 dBFS RMS
  auto tooFewFinite = corvane::test::sine(220.0, 24000.0, 1024);
  for (std::size_t i = 0; i < 257; ++i) tooFewFinite[i * 3] = std::numeric_limits<float>::quiet_NaN();
  const std::vector<Case> cases = {
      {"silence", std::vector<float>(1024, 0.0f), -120.0},
      {"DC only", std::vector<float>(1024, 0.25f), -120.0},
      {"-70 dBFS sine under the gate", corvane::test::sine(220.0, 24000.0, 1024, quietAmplitude), -70.0},
      {"31 samples", corvane::test::sine(220.0, 24000.0, 31), -120.0},
      {"longer than prepared", corvane::test::sine(220.0, 24000.0, 1025), -120.0},
      {"257 of 1024 not finite", tooFewFinite, -120.0},
  };
  for (const auto& c : cases) {
    auto detector = prepared(24000.0, 1024);
    const PitchEstimate e = detector.process(c.frame);
    EXPECT_FALSE(e.voiced) << c.what;
    EXPECT_EQ(e.frequencyHz, 0.0) << c.what;
    EXPECT_EQ(e.midiNote, 0.0) << c.what;
    EXPECT_NEAR(e.levelDb, c.expectedLevelDb, 0.05) << c.what;
  }
}

TEST(YinPitchDetectorTest, NonFiniteSamplesUpToAQuarterAreBridged) {
  auto frame = corvane::test::sine(220.0, 24000.0, 1024, 0.5);
  auto isolated = frame;
  for (std::size_t i = 5; i < 1024; i += 97) isolated[i] = std::numeric_limits<float>::infinity();
  auto quarter = frame;  // exactly 256 of 1024: still enough finite samples
  for (std::size_t i = 0; i < 256; ++i) quarter[i * 4 + 1] = std::numeric_limits<float>::quiet_NaN();
  for (const auto* x : {&isolated, &quarter}) {
    auto detector = prepared(24000.0, 1024);
    const PitchEstimate e = detector.process(*x);
    EXPECT_TRUE(e.voiced);
    EXPECT_LT(std::abs(centsBetween(e.frequencyHz, 220.0)), 3.0) << e.frequencyHz;
    EXPECT_TRUE(std::isfinite(e.levelDb) && std::isfinite(e.confidence) && std::isfinite(e.periodicity));
  }
}

TEST(YinPitchDetectorTest, RateSetsTheLagRange) {
  // At 8 kHz the shortest lag is 6 (1333 Hz) and the longest 146 for a long frame (54.8 Hz): a
  // 56 Hz tone (lag 142.9) is in range.
  auto detector = prepared(8000.0, 2048);
  const PitchEstimate low = detector.process(corvane::test::sine(56.0, 8000.0, 2048));
  EXPECT_TRUE(low.voiced);
  EXPECT_LT(std::abs(centsBetween(low.frequencyHz, 56.0)), 3.0) << low.frequencyHz;
  // A non-finite rate falls back to 48 kHz.
  auto fallback = prepared(kNaN, 2048);
  EXPECT_EQ(fallback.sampleRate(), 48000.0);
  EXPECT_NEAR(fallback.process(corvane::test::sine(330.0, 48000.0, 2048)).frequencyHz, 330.0, 0.2);
}

// A glide over three semitones leaves a broad dip whose floor is ambiguous; continuity settles it
// toward the previous voiced pitch — until five unvoiced frames in a row have made it forget.
TEST(YinPitchDetectorTest, ContinuityPullsTowardThePreviousPitchUntilFiveUnvoicedFrames) {
  const double low = 150.0;
  const double high = 150.0 * 1.182;
  const auto ambiguous = glide(low, high, 24000.0, 1024);
  const std::vector<float> silence(1024, 0.0f);
  auto after = [&](double previousHz, int gaps) {
    auto detector = prepared(24000.0, 1024);
    EXPECT_TRUE(detector.process(corvane::test::sine(previousHz, 24000.0, 1024, 0.4)).voiced);
    for (int i = 0; i < gaps; ++i) EXPECT_FALSE(detector.process(silence).voiced);
    return detector.process(ambiguous);
  };

  auto fresh = prepared(24000.0, 1024);
  const PitchEstimate alone = fresh.process(ambiguous);
  const PitchEstimate fromBelow = after(low, 0);
  const PitchEstimate fromAbove = after(high, 0);
  ASSERT_TRUE(alone.voiced && fromBelow.voiced && fromAbove.voiced);
  EXPECT_LT(fromBelow.frequencyHz, alone.frequencyHz);
  EXPECT_GT(fromAbove.frequencyHz, alone.frequencyHz);

  // Unvoiced frames leave the previous lag alone until the fifth, which clears it.
  for (int gaps = 1; gaps <= 4; ++gaps) EXPECT_TRUE(sameBits(after(high, gaps), fromAbove)) << gaps;
  EXPECT_TRUE(sameBits(after(high, 5), alone));
  EXPECT_TRUE(sameBits(after(high, 9), alone));

  auto detector = prepared(24000.0, 1024);
  (void)detector.process(corvane::test::sine(high, 24000.0, 1024, 0.4));
  detector.reset();
  EXPECT_TRUE(sameBits(detector.process(ambiguous), alone));
}

TEST(YinPitchDetectorTest, ContinuityNeverPullsAcrossMoreThan700Cents) {
  const auto ambiguous = glide(150.0, 150.0 * 1.182, 24000.0, 1024);
  auto fresh = prepared(24000.0, 1024);
  const PitchEstimate alone = fresh.process(ambiguous);
  // 1.6 times the glide's top is 814 cents above it and further still from the reading.
  for (const double previousHz : {150.0 * 1.182 * 1.6, 150.0 / 1.6}) {
    auto primed = prepared(24000.0, 1024);
    ASSERT_TRUE(primed.process(corvane::test::sine(previousHz, 24000.0, 1024, 0.4)).voiced);
    EXPECT_TRUE(sameBits(primed.process(ambiguous), alone)) << previousHz;
  }
}

TEST(YinPitchDetectorTest, SlicedAndWholeAnalysisAgreeBitForBit) {
  std::mt19937 rng(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  YinPitchDetector whole = prepared(24000.0, 1024);
  YinPitchDetector sliced = prepared(24000.0, 1024);
  int voicedCount = 0;
  for (int frameIndex = 0; frameIndex < 400; ++frameIndex) {
    const auto length = static_cast<std::size_t>(unit(rng) < 0.85 ? 1024 : 20 + unit(rng) * 1100);
    std::vector<float> frame;
    const int kind = frameIndex % 5;
    if (kind == 0) {
      frame = corvane::test::whiteNoise(length, std::pow(10.0, -4.0 * unit(rng)), static_cast<std::uint32_t>(rng()));
    } else if (kind == 1) {
      frame.assign(length, 0.0f);
    } else {
      const double f = 50.0 * std::pow(26.0, unit(rng));
      frame = corvane::test::sine(f, 24000.0, length, 0.01 + unit(rng), unit(rng) * 6.0);
      if (kind == 3) {  // a note change inside the frame
        const auto second = corvane::test::sine(f * (1.1 + unit(rng)), 24000.0, length, 0.3);
        for (std::size_t i = length / 2; i < length; ++i) frame[i] = second[i];
      }
      const int holes = static_cast<int>(unit(rng) * unit(rng) * static_cast<double>(length) * 0.35);
      for (int h = 0; h < holes; ++h) {
        const auto at = static_cast<std::size_t>(unit(rng) * static_cast<double>(length - 1));
        frame[at] = h % 3 == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
      }
    }

    const PitchEstimate expected = whole.process(frame);
    sliced.beginProcess(frame);
    int guard = 0;
    const bool unitSteps = frameIndex % 7 == 0;
    while (true) {
      const std::uint64_t budget = unitSteps ? 1 : static_cast<std::uint64_t>(unit(rng) * unit(rng) * 64.0);
      if (budget == 0) {
        const PitchEstimate before = sliced.processResult();
        EXPECT_FALSE(sliced.processSlice(0));  // nothing advances on an empty budget
        EXPECT_TRUE(sameBits(before, sliced.processResult()));
        continue;
      }
      if (sliced.processSlice(budget)) break;
      ASSERT_LT(++guard, 100000);
    }
    EXPECT_TRUE(sliced.processSlice(0));  // done stays done
    ASSERT_TRUE(sameBits(expected, sliced.processResult()))
        << "frame " << frameIndex << ": " << expected.frequencyHz << " vs " << sliced.processResult().frequencyHz;
    voicedCount += expected.voiced ? 1 : 0;
  }
  // The mix must exercise both outcomes for the comparison to mean anything.
  EXPECT_GT(voicedCount, 80);
  EXPECT_LT(voicedCount, 320);
}

// The live analyser hands a busy detector one slice per sample; over a block it asks for a run of
// them at once and needs the call that finished the frame, including when a call's budget is spent
// exactly on the last step and the free states after it fall into the next call.
TEST(YinPitchDetectorTest, RunsOfSlicesFinishInTheCallSingleSlicesWould) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (const std::uint64_t budget : {1u, 2u, 3u, 24u, 61u, 4000u}) {
    YinPitchDetector single = prepared(24000.0, 1024);
    YinPitchDetector runs = prepared(24000.0, 1024);
    for (int frameIndex = 0; frameIndex < 40; ++frameIndex) {
      const auto length = static_cast<std::size_t>(frameIndex % 8 == 7 ? 20 + unit(rng) * 1000 : 1024);
      std::vector<float> frame;
      switch (frameIndex % 4) {
        case 0:
          frame.assign(length, 0.0f);
          break;  // gated after the statistics pass
        case 1:
          frame = corvane::test::whiteNoise(length, 0.1, static_cast<std::uint32_t>(rng()));
          break;
        default:
          frame = corvane::test::sine(60.0 + 900.0 * unit(rng), 24000.0, length, 0.3);
          break;
      }
      if (frameIndex % 5 == 4) frame[length / 3] = std::numeric_limits<float>::quiet_NaN();  // the bridged sums

      single.beginProcess(frame);
      std::uint64_t expectedCall = 1;
      while (!single.processSlice(budget)) ++expectedCall;

      runs.beginProcess(frame);
      std::uint64_t callsBefore = 0;
      std::uint64_t finishedAt = 0;
      while (finishedAt == 0) {
        const auto calls = static_cast<std::uint64_t>(1 + unit(rng) * 300.0);
        const std::uint64_t call = runs.processSlices(budget, calls);
        finishedAt = call == 0 ? 0 : callsBefore + call;
        callsBefore += calls;
        ASSERT_LT(callsBefore, 10'000'000u);
      }
      EXPECT_EQ(finishedAt, expectedCall) << "budget " << budget << ", frame " << frameIndex;
      ASSERT_TRUE(sameBits(single.processResult(), runs.processResult()))
          << "budget " << budget << ", frame " << frameIndex;
    }
  }
}

TEST(YinPitchDetectorTest, IdleDetectorDoesNothing) {
  YinPitchDetector detector = prepared(24000.0, 1024);
  EXPECT_FALSE(detector.processSlice(1000));
  EXPECT_EQ(detector.processResult().levelDb, -120.0);
  EXPECT_FALSE(detector.processResult().voiced);
  YinPitchDetector unprepared;  // no buffers: every frame is rejected
  EXPECT_FALSE(unprepared.process(corvane::test::sine(220.0, 48000.0, 1024)).voiced);
}

// The live analyser gives a 1024-sample frame at most 3072 steps (24 per sample over a hop of 128).
TEST(YinPitchDetectorTest, A1024SampleFrameNeedsAtMost3072Steps) {
  auto detector = prepared(24000.0, 1024);
  for (const double f : {60.0, 220.0, 1100.0}) {
    const auto frame = twoTones(f, 0.3, f * 1.5, 0.1, 24000.0, 1024);
    detector.beginProcess(frame);
    int calls = 1;
    while (!detector.processSlice(1)) ++calls;
    EXPECT_LE(calls, 3072) << f;
  }
}

TEST(YinPitchDetectorTest, AnalysisAllocatesNothingAfterPrepare) {
  auto detector = prepared(24000.0, 1024);
  const auto tone = corvane::test::sine(220.0, 24000.0, 1024);
  const auto noise = corvane::test::whiteNoise(1024, 0.3, 7);
  corvane::test::AllocationTrap trap;
  for (int i = 0; i < 4; ++i) {
    (void)detector.process(tone);
    (void)detector.process(noise);
    detector.beginProcess(tone);
    while (!detector.processSlice(17)) {
    }
  }
  detector.reset();
  EXPECT_EQ(trap.count(), 0u);
}
