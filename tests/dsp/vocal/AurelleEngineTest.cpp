#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/vocal/AurelleEngine.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace aurelle {
namespace {

using corvane::test::AllocationTrap;

constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Parameters zeroWithGain(float outputDb) {
  Parameters p;
  p.outputDb = outputDb;
  return p;
}

struct TargetCase {
  const char* name;
  Parameters in;
  std::array<double, 8> expected;  // six amounts, overall, linear output gain
};

TEST(AurelleEngine, TargetsBlendAmountsWithOverallAndSanitise) {
  const float inf = std::numeric_limits<float>::infinity();
  // t = a + (1 - a)·k·overall with k = 0.55, 0.5, 0.6, 0.45, 0.4, 0.5.
  const TargetCase cases[] = {
      {"overall 1 alone gives k", {0, 0, 0, 0, 0, 0, 1, 0, 0}, {0.55, 0.5, 0.6, 0.45, 0.4, 0.5, 1.0, 1.0}},
      {"all zero", {0, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 1.0}},
      {"half amounts, half overall",
       {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0, 1},
       {0.6375, 0.625, 0.65, 0.6125, 0.6, 0.625, 0.5, 1.0}},
      {"full amounts stay full", {1, 1, 1, 1, 1, 1, 1, 0, 2}, {1, 1, 1, 1, 1, 1, 1, 1.0}},
      {"non-finite, negative and above one",
       {kNaN, -0.5f, 3.0f, inf, -inf, 0.25f, kNaN, kNaN, 7},
       {0, 0, 1, 0, 0, 0.25, 0, 1.0}},
      {"output gain clamped high", {0, 0, 0, 0, 0, 0, 0, 20.0f, 0}, {0, 0, 0, 0, 0, 0, 0, 3.9810717055349722}},
      {"output gain clamped low", {0, 0, 0, 0, 0, 0, 0, -40.0f, 0}, {0, 0, 0, 0, 0, 0, 0, 0.25118864315095796}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AurelleEngine engine;
    engine.setParameters(c.in);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_NEAR(engine.targets()[i], c.expected[i], 1e-6) << i;
  }
}

// With every amount and overall at 0 the engine is a pure gain: the presence cut stays 0 and every
// blend has weight 0, so each sample is the input times 10^(6/20). A channel count of 3 processes
// two channels and leaves the third alone.
TEST(AurelleEngine, ZeroAmountsArePureOutputGain) {
  const double gain = 1.9952623149688795;
  for (std::size_t channels : {1u, 2u, 3u}) {
    SCOPED_TRACE(channels);
    AurelleEngine engine;
    engine.setParameters(zeroWithGain(6.0f));
    engine.prepare(kRate, 512, channels);
    EXPECT_EQ(engine.channelCount(), std::min<std::size_t>(channels, 2));
    std::vector<std::vector<float>> audio;
    for (std::size_t c = 0; c < channels; ++c)
      audio.push_back(corvane::test::whiteNoise(4096, 0.4, 11u + static_cast<unsigned>(c)));
    const auto original = audio;
    std::vector<float*> pointers;
    for (auto& ch : audio) pointers.push_back(ch.data());
    for (std::size_t start = 0; start < 4096; start += 512) {
      std::vector<float*> block;
      for (auto* p : pointers) block.push_back(p + start);
      engine.process(block.data(), channels, 512);
    }
    EXPECT_EQ(engine.presenceCutDb(), 0.0);
    for (std::size_t c = 0; c < channels; ++c)
      for (std::size_t n = 0; n < 4096; ++n) {
        const float expected = c < 2 ? static_cast<float>(double(original[c][n]) * gain) : original[c][n];
        ASSERT_EQ(audio[c][n], expected) << "channel " << c << " sample " << n;
      }
  }
}

// A second channel given to an engine prepared for one has its own state: both channels of
// identical input come out identical.
TEST(AurelleEngine, StereoAfterMonoPrepareKeepsTwoChannelStates) {
  AurelleEngine engine;
  engine.setParameters({0.5f, 0.5f, 0.8f, 0.5f, 0.5f, 0.7f, 0.5f, 0.0f, 2});
  engine.prepare(kRate, 256, 1);
  auto left = corvane::test::whiteNoise(2048, 0.5, 3u);
  auto right = left;
  float* pointers[] = {left.data(), right.data()};
  engine.process(pointers, 2, left.size());
  for (std::size_t n = 0; n < left.size(); ++n) ASSERT_EQ(left[n], right[n]) << n;
}

TEST(AurelleEngine, NewParametersGlideOverFiveMilliseconds) {
  AurelleEngine engine;
  engine.prepare(kRate, 64, 1);
  engine.setParameters(zeroWithGain(6.0f));
  std::vector<float> x(2, 0.5f);
  float* pointers[] = {x.data()};
  engine.process(pointers, 1, x.size());
  const double c = std::exp(-1.0 / (0.005 * kRate));
  const double g1 = c * 1.0 + (1.0 - c) * 1.9952623149688795;
  const double g2 = c * g1 + (1.0 - c) * 1.9952623149688795;
  EXPECT_FLOAT_EQ(x[0], static_cast<float>(0.5 * g1));
  EXPECT_FLOAT_EQ(x[1], static_cast<float>(0.5 * g2));
}

struct CapCase {
  double rate;
  std::array<double, 4> engineHz;                // presence, smoothing, exciter, air
  std::array<std::array<double, 2>, 5> bandsHz;  // analyser high-pass, low-pass
};

TEST(AurelleEngine, SectionFrequenciesAreCappedByTheRate) {
  const CapCase cases[] = {
      {48000.0,
       {4300.0, 15500.0, 8500.0, 12000.0},
       {{{2000.0, 4500.0}, {4000.0, 7000.0}, {5500.0, 10000.0}, {7000.0, 12000.0}, {10000.0, 0.0}}}},
      // 0.49·8000 = 3920, 0.4·8000 = 3200, 0.3·8000 = 2400, 0.32·8000 = 2560.
      {8000.0,
       {3920.0, 3200.0, 2400.0, 2560.0},
       {{{2000.0, 3920.0}, {3920.0, 3920.0}, {3920.0, 3920.0}, {3920.0, 3920.0}, {3920.0, 0.0}}}},
      // A rate that is not finite counts as 48 kHz.
      {std::numeric_limits<double>::infinity(),
       {4300.0, 15500.0, 8500.0, 12000.0},
       {{{2000.0, 4500.0}, {4000.0, 7000.0}, {5500.0, 10000.0}, {7000.0, 12000.0}, {10000.0, 0.0}}}},
      // The rate is floored at 1000 Hz; 0.3·1000 = 300 and so on.
      {10.0,
       {490.0, 400.0, 300.0, 320.0},
       {{{490.0, 490.0}, {490.0, 490.0}, {490.0, 490.0}, {490.0, 490.0}, {490.0, 0.0}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    AurelleEngine engine;
    engine.prepare(c.rate, 0, 2);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(engine.sectionFrequencies()[i], c.engineHz[i]) << i;
    for (int b = 0; b < 5; ++b) {
      EXPECT_DOUBLE_EQ(engine.analyzer().bandEdges(b)[0], c.bandsHz[std::size_t(b)][0]) << b;
      EXPECT_DOUBLE_EQ(engine.analyzer().bandEdges(b)[1], c.bandsHz[std::size_t(b)][1]) << b;
    }
  }
}

// Bright noise is harsh: the presence cut deepens, but never below -7 dB (-7.84 dB at the mode's
// intensity 1.12), and returns to 0 in silence. The 4.3 kHz band of the output is cut, not more.
TEST(AurelleEngine, PresenceCutFollowsHarshnessWithinItsDepth) {
  AurelleEngine engine;
  engine.setParameters({1.0f, 0, 0, 0, 0, 0, 0, 0, 2});
  engine.prepare(kRate, 512, 1);
  auto x = corvane::test::whiteNoise(48000, 0.5, 5u);
  double deepest = 0.0;
  for (std::size_t start = 0; start < x.size(); start += 480) {
    float* p[] = {x.data() + start};
    engine.process(p, 1, 480);
    deepest = std::min(deepest, engine.presenceCutDb());
    ASSERT_GE(engine.presenceCutDb(), -7.0);
  }
  EXPECT_LT(deepest, -1.0);
  std::vector<float> silence(96000, 0.0f);
  float* p[] = {silence.data()};
  engine.process(p, 1, silence.size());
  EXPECT_EQ(engine.presenceCutDb(), 0.0);
}

// Magnitude of one frequency in a block, by a direct DFT sum.
double toneAmplitude(const std::vector<float>& x, std::size_t from, double hz) {
  double re = 0.0, im = 0.0;
  for (std::size_t n = from; n < x.size(); ++n) {
    const double phase = 2.0 * std::numbers::pi * hz * double(n) / kRate;
    re += x[n] * std::cos(phase);
    im += x[n] * std::sin(phase);
  }
  return 2.0 * std::hypot(re, im) / double(x.size() - from);
}

// The exciter adds odd harmonics (its soft clips are odd-symmetric) above its 8.5 kHz high-pass: a
// 3 kHz tone gains a 9 kHz partial that the plain path does not have.
TEST(AurelleEngine, ExciterAddsHarmonicsAboveItsHighPass) {
  auto run = [](float exciter) {
    AurelleEngine engine;
    engine.setParameters({0, 0, exciter, 1.0f, 0, 0, 0, 0, 2});
    engine.prepare(kRate, 512, 1);
    auto x = corvane::test::sine(3000.0, kRate, 9600, 0.5);
    float* p[] = {x.data()};
    engine.process(p, 1, x.size());
    return x;
  };
  const auto plain = run(0.0f);
  const auto excited = run(1.0f);
  EXPECT_LT(toneAmplitude(plain, 4800, 9000.0), 1e-6);
  EXPECT_GT(toneAmplitude(excited, 4800, 9000.0), 1e-3);
  EXPECT_NEAR(toneAmplitude(excited, 4800, 3000.0), 0.5, 0.05) << "the fundamental stays";
}

TEST(AurelleEngine, NothingHappensWithoutPreparationOrPointers) {
  auto x = corvane::test::whiteNoise(64, 0.5, 9u);
  const auto original = x;
  AurelleEngine unprepared;
  unprepared.setParameters(zeroWithGain(6.0f));
  float* one[] = {x.data()};
  unprepared.process(one, 1, x.size());
  EXPECT_EQ(x, original);

  AurelleEngine engine;
  engine.setParameters(zeroWithGain(6.0f));
  engine.prepare(kRate, 64, 2);
  float* missingSecond[] = {x.data(), nullptr};
  engine.process(missingSecond, 2, x.size());
  engine.process(nullptr, 1, x.size());
  float* missingFirst[] = {nullptr};
  engine.process(missingFirst, 1, x.size());
  engine.process(one, 0, x.size());
  EXPECT_EQ(x, original);
  // A mono call needs only the first pointer.
  float* monoWithNull[] = {x.data(), nullptr};
  engine.process(monoWithNull, 1, x.size());
  EXPECT_FLOAT_EQ(x[10], static_cast<float>(double(original[10]) * 1.9952623149688795));
}

// A non-finite sample counts as 0: the run with NaN and infinity matches the run with zeros there.
TEST(AurelleEngine, NonFiniteSamplesCountAsSilenceAndLeaveNoTrace) {
  auto run = [](float bad) {
    AurelleEngine engine;
    engine.setParameters({1, 1, 1, 1, 1, 1, 1, 0, 2});
    engine.prepare(kRate, 512, 2);
    auto left = corvane::test::whiteNoise(4096, 0.5, 1u);
    auto right = corvane::test::whiteNoise(4096, 0.5, 2u);
    left[100] = bad;
    right[200] = bad == 0.0f ? 0.0f : std::numeric_limits<float>::infinity();
    float* p[] = {left.data(), right.data()};
    engine.process(p, 2, left.size());
    return std::pair{left, right};
  };
  const auto withBad = run(kNaN);
  const auto withZero = run(0.0f);
  EXPECT_EQ(withBad.first, withZero.first);
  EXPECT_EQ(withBad.second, withZero.second);
  for (std::size_t n = 0; n < withBad.first.size(); ++n)
    ASSERT_TRUE(std::isfinite(withBad.first[n]) && std::isfinite(withBad.second[n])) << n;
  EXPECT_GT(corvane::test::rms(withBad.first), 0.05);
}

TEST(AurelleEngine, ProcessAllocatesNothing) {
  AurelleEngine engine;
  engine.setParameters({0.35f, 0.25f, 0.2f, 0.15f, 0.1f, 0.2f, 1.0f, 0.0f, 1});
  engine.prepare(kRate, 512, 2);
  auto left = corvane::test::whiteNoise(512, 0.5, 1u);
  auto right = corvane::test::whiteNoise(512, 0.5, 2u);
  float* p[] = {left.data(), right.data()};
  AllocationTrap trap;
  for (int i = 0; i < 8; ++i) {
    engine.setParameters({0.35f, 0.25f, 0.2f, 0.15f, 0.1f, 0.2f, 0.1f * float(i), 0.0f, i % 3});
    engine.process(p, 2, left.size());
  }
  engine.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace aurelle
