#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <set>
#include <vector>

#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace corvane::dsp {
namespace {

using analysis::MusicMode;
using test::AllocationTrap;

constexpr double kRate = 48000.0;

// The processor's settings at full amount.
KeyScaleSpectralSettings processorSettings() {
  KeyScaleSpectralSettings s;
  s.enabled = true;
  s.amount = 1.0;
  s.maxCutDb = 1.5;
  s.liftDb = 0.75;
  s.liftEnabled = true;
  s.minKeyConfidence = 0.35;
  s.duck = 1.0;
  s.ratioOffsetDb = 4.0;
  s.minHz = 120.0;
  s.maxHz = 2000.0;
  s.liftMaxHz = 1200.0;
  return s;
}

int pitchClassOf(double hz) {
  const double midi = 69.0 + 12.0 * std::log2(hz / 440.0);
  const long m = std::lround(midi);
  EXPECT_NEAR(midi, double(m), 1e-9) << "a probe sits on a note";
  return static_cast<int>(((m % 12) + 12) % 12);
}

struct ProbeSetCase {
  const char* name;
  int root;
  MusicMode mode;
  bool processorLimits;
  std::size_t cuts, lifts;
  std::set<int> cutClasses, liftClasses;  // absolute pitch classes, 0 = C
  double lowestHz, highestHz;
};

// Counted by hand. Processor limits 120 Hz…2000 Hz (lifts to 1200 Hz) hold MIDI 47 (B2, 123.47 Hz)
// to 95 (B6, 1975.5 Hz), lifts up to MIDI 86; each off-scale pitch class occurs four times there.
// B carries no probe in either key, so the set runs from C3 (MIDI 48) to A♯6 (MIDI 94).
// C major lifts: C 48 60 72 84, E 52 64 76, G 55 67 79. A minor lifts: A 57 69 81, C 48 60 72 84,
// E 52 64 76. Default limits 40 Hz…2000 Hz start at MIDI 28 (E1, 41.2 Hz): C major then has
// C♯ ×5, D♯ ×5, F♯ ×6, G♯ ×6, A♯ ×6 = 28 cuts and C, E, G ×5 each = 15 lifts.
TEST(KeyScaleSpectralStage, ProbeSetFollowsKeyAndLimits) {
  const ProbeSetCase cases[] = {
      {"C major, processor limits",
       0,
       MusicMode::Major,
       true,
       20,
       10,
       {1, 3, 6, 8, 10},
       {0, 4, 7},
       130.81278265029931,
       1864.6550460723597},
      {"A minor, processor limits",
       9,
       MusicMode::Minor,
       true,
       20,
       10,
       {10, 1, 3, 6, 8},
       {9, 0, 4},
       130.81278265029931,
       1864.6550460723597},
      {"C major, default limits",
       0,
       MusicMode::Major,
       false,
       28,
       15,
       {1, 3, 6, 8, 10},
       {0, 4, 7},
       41.20344461410875,
       1864.6550460723597},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyScaleSpectralStage stage;
    stage.prepare(kRate);
    if (c.processorLimits) stage.setSettings(processorSettings());
    stage.setDetectedKey(c.root, c.mode, 0.9);
    EXPECT_EQ(stage.cutProbeCount(), c.cuts);
    EXPECT_EQ(stage.liftProbeCount(), c.lifts);
    ASSERT_EQ(stage.probeCount(), c.cuts + c.lifts);
    std::set<int> cutSeen, liftSeen;
    for (std::size_t i = 0; i < stage.probeCount(); ++i) {
      const int pc = pitchClassOf(stage.probeFrequency(i));
      (stage.probeInScale(i) ? liftSeen : cutSeen).insert(pc);
      if (stage.probeInScale(i)) {
        EXPECT_LE(stage.probeFrequency(i), 1200.0);
      }
      if (i > 0) {
        EXPECT_GT(stage.probeFrequency(i), stage.probeFrequency(i - 1));
      }
    }
    EXPECT_EQ(cutSeen, c.cutClasses);
    EXPECT_EQ(liftSeen, c.liftClasses);
    EXPECT_DOUBLE_EQ(stage.probeFrequency(0), c.lowestHz);
    EXPECT_DOUBLE_EQ(stage.probeFrequency(stage.probeCount() - 1), c.highestHz);
  }
}

// Weights: the outside weight (or 1 for a lift), faded in from half over one `bottom` above it.
TEST(KeyScaleSpectralStage, ProbeWeights) {
  KeyScaleSpectralStage stage;
  stage.prepare(kRate);
  stage.setSettings(processorSettings());
  stage.setDetectedKey(0, MusicMode::Major, 0.9);
  auto weightAt = [&](double hz) {
    for (std::size_t i = 0; i < stage.probeCount(); ++i)
      if (std::abs(stage.probeFrequency(i) - hz) < 1e-6) return stage.probeWeight(i);
    return -1.0;
  };
  EXPECT_NEAR(weightAt(138.59131548843604), 0.5774638145351502, 1e-12);  // C♯3: 0.5 + 0.5·(138.59 - 120)/120
  EXPECT_DOUBLE_EQ(weightAt(277.1826309768721), 1.0);                    // C♯4
  EXPECT_DOUBLE_EQ(weightAt(311.12698372208087), 0.35);                  // D♯4
  EXPECT_DOUBLE_EQ(weightAt(369.99442271163446), 0.55);                  // F♯4
  EXPECT_DOUBLE_EQ(weightAt(415.3046975799451), 0.5);                    // G♯4
  EXPECT_DOUBLE_EQ(weightAt(466.1637615180899), 0.35);                   // A♯4
  EXPECT_DOUBLE_EQ(weightAt(261.6255653005986), 1.0);                    // C4, a lift
  EXPECT_EQ(weightAt(293.6647679174076), -1.0);                          // D4: no probe
  // A minor: interval 4 (C♯) takes the full outside weight.
  stage.setDetectedKey(9, MusicMode::Minor, 0.9);
  EXPECT_DOUBLE_EQ(weightAt(277.1826309768721), 1.0);
}

// Regression: a key that arrives before the settings used to keep probes built for the default
// 40 Hz floor. The limits now rebuild the probes; repeated identical settings and every form of
// "no key" do not.
TEST(KeyScaleSpectralStage, ProbesRebuiltOnLimitChangesOnlyAndNotForNoKeyEveryBlock) {
  KeyScaleSpectralStage stage;
  stage.prepare(kRate);
  stage.setDetectedKey(0, MusicMode::Major, 0.9);
  EXPECT_LT(stage.probeFrequency(0), 120.0);
  stage.setSettings(processorSettings());
  EXPECT_GE(stage.probeFrequency(0), 120.0);
  EXPECT_EQ(stage.probeCount(), 30u);
  const auto builds = stage.probeBuilds();
  for (int block = 0; block < 10; ++block) {
    stage.setSettings(processorSettings());
    stage.setDetectedKey(0, MusicMode::Major, 0.5 + 0.01 * block);
  }
  EXPECT_EQ(stage.probeBuilds(), builds) << "neither settings nor confidence rebuild";

  stage.setDetectedKey(5, MusicMode::None, 0.9);
  EXPECT_EQ(stage.root(), -1);
  EXPECT_EQ(stage.mode(), MusicMode::None);
  EXPECT_EQ(stage.probeCount(), 0u);
  const auto noKeyBuilds = stage.probeBuilds();
  for (int block = 0; block < 10; ++block) {
    stage.setDetectedKey(5, MusicMode::None, 0.9);
    stage.setDetectedKey(-1, MusicMode::Major, 0.9);
    stage.setDetectedKey(12, MusicMode::Minor, 0.9);
  }
  EXPECT_EQ(stage.probeBuilds(), noKeyBuilds);
  EXPECT_EQ(stage.confidence(), 0.0);

  KeyScaleSpectralSettings lowerLift = processorSettings();
  lowerLift.liftMaxHz = 600.0;
  stage.setDetectedKey(0, MusicMode::Major, 0.9);
  stage.setSettings(lowerLift);
  EXPECT_EQ(stage.liftProbeCount(), 7u);  // C 48 60 72, E 52 64, G 55 67 (600 Hz is MIDI 74.4)
}

struct ActiveCase {
  const char* name;
  double confidence;
  double minKeyConfidence;
  bool enabled;
  double amount;
  int root;
  bool active;
};

TEST(KeyScaleSpectralStage, ActiveOnlyWithKeyAndConfidence) {
  const ActiveCase cases[] = {
      {"confident key", 0.9, 0.35, true, 1.0, 0, true},
      {"below the setting", 0.3, 0.35, true, 1.0, 0, false},
      {"confidence 0.1 under the 0.15 floor", 0.1, 0.0, true, 1.0, 0, false},
      {"confidence 0.15 at the floor", 0.15, 0.0, true, 1.0, 0, true},
      {"non-finite confidence counts as 0", std::numeric_limits<double>::quiet_NaN(), 0.0, true, 1.0, 0, false},
      {"disabled", 0.9, 0.35, false, 1.0, 0, false},
      {"no amount", 0.9, 0.35, true, 0.0, 0, false},
      {"no key", 0.9, 0.35, true, 1.0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    KeyScaleSpectralStage stage;
    stage.prepare(kRate);
    auto s = processorSettings();
    s.minKeyConfidence = c.minKeyConfidence;
    s.enabled = c.enabled;
    s.amount = c.amount;
    stage.setSettings(s);
    stage.setDetectedKey(c.root, MusicMode::Major, c.confidence);
    EXPECT_EQ(stage.active(), c.active);
    if (!c.active) {
      // Inactive: the audio is not touched at all, bit for bit, in mono and stereo.
      auto left = test::whiteNoise(4800, 0.3, 1u);
      auto right = test::whiteNoise(4800, 0.3, 2u);
      left[7] = std::numeric_limits<float>::quiet_NaN();
      const auto l0 = left, r0 = right;
      stage.process(left);
      stage.processLinked(left, right);
      EXPECT_TRUE(std::isnan(left[7]));
      left[7] = 0.0f;
      auto l1 = l0;
      l1[7] = 0.0f;
      EXPECT_EQ(left, l1);
      EXPECT_EQ(right, r0);
    }
  }
}

// A steady off-scale partial (C♯4 in C major) stands out of its neighbourhood: its probe cuts it by
// maxCutDb·weight·amount (weight 1 here), so with maxCutDb 4 the tone comes out at 10^(-4/20).
TEST(KeyScaleSpectralStage, SteadyOffScalePartialIsCutByMaxCut) {
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "linked" : "mono");
    KeyScaleSpectralStage stage;
    stage.prepare(kRate);
    auto s = processorSettings();
    s.maxCutDb = 4.0;
    stage.setSettings(s);
    stage.setDetectedKey(0, MusicMode::Major, 0.9);
    ASSERT_TRUE(stage.active());
    const double f = 277.1826309768721;
    auto left = test::sine(f, kRate, 3 * 48000, 0.3);
    auto right = left;
    for (std::size_t start = 0; start < left.size(); start += 480) {
      if (linked)
        stage.processLinked({left.data() + start, 480}, {right.data() + start, 480});
      else
        stage.process({left.data() + start, 480});
    }
    const std::vector<float> tail(left.end() - 48000, left.end());
    EXPECT_NEAR(test::rms(tail) / (0.3 / std::numbers::sqrt2), 0.6309573444801932, 0.02);
    if (linked) {
      EXPECT_EQ(left, right);
    }
  }
}

// A chord tone (C4 in C major) that decays after its attack is lifted once it has fallen 3 dB below
// its held level; no probe ever acts beyond its factor: cuts down to weight·amount·(10^(-maxCut/20) - 1),
// lifts up to weight·amount·(10^(lift/20) - 1).
TEST(KeyScaleSpectralStage, DecayingChordToneIsLiftedAndActionsStayWithinFactors) {
  KeyScaleSpectralStage stage;
  stage.prepare(kRate);
  stage.setSettings(processorSettings());  // maxCutDb 1.5, liftDb 0.75
  stage.setDetectedKey(0, MusicMode::Major, 0.9);
  const double cut = std::pow(10.0, -1.5 / 20.0) - 1.0;
  const double lift = std::pow(10.0, 0.75 / 20.0) - 1.0;
  std::size_t c4 = stage.probeCount();
  for (std::size_t i = 0; i < stage.probeCount(); ++i)
    if (std::abs(stage.probeFrequency(i) - 261.6255653005986) < 1e-6) c4 = i;
  ASSERT_LT(c4, stage.probeCount());

  // Half a second steady, then a decay of 12 dB per second, over a little noise.
  const double f = 261.6255653005986;
  auto x = test::whiteNoise(3 * 48000, 0.002, 9u);
  for (std::size_t n = 0; n < x.size(); ++n) {
    const double t = double(n) / kRate;
    const double level = t < 0.5 ? 1.0 : std::pow(10.0, -12.0 * (t - 0.5) / 20.0);
    x[n] += static_cast<float>(0.3 * level * std::sin(2.0 * std::numbers::pi * f * t));
  }
  double largestLift = 0.0;
  for (std::size_t start = 0; start < x.size(); start += 480) {
    stage.process({x.data() + start, 480});
    for (std::size_t i = 0; i < stage.probeCount(); ++i) {
      const double c = stage.probeCoefficient(i);
      const double w = stage.probeWeight(i);
      if (stage.probeInScale(i)) {
        ASSERT_GE(c, 0.0);
        ASSERT_LE(c, w * lift + 1e-12);
      } else {
        ASSERT_LE(c, 0.0);
        ASSERT_GE(c, w * cut - 1e-12);
      }
    }
    largestLift = std::max(largestLift, stage.probeCoefficient(c4));
  }
  EXPECT_GT(largestLift, 0.8 * lift) << "the decaying C4 is lifted";
}

TEST(KeyScaleSpectralStage, SettingsClampWithNaNAsLowerBound) {
  KeyScaleSpectralStage stage;
  stage.prepare(kRate);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  stage.setSettings({true, nan, nan, nan, true, nan, nan, nan, nan, nan, nan});
  const auto& s = stage.settings();
  EXPECT_EQ(s.amount, 0.0);
  EXPECT_EQ(s.maxCutDb, 0.0);
  EXPECT_EQ(s.liftDb, 0.0);
  EXPECT_EQ(s.minKeyConfidence, 0.0);
  EXPECT_EQ(s.duck, 0.0);
  EXPECT_EQ(s.ratioOffsetDb, 0.0);
  EXPECT_EQ(s.minHz, 40.0);
  stage.setSettings({true, 5.0, 9.0, 9.0, true, 2.0, 2.0, 9.0, 10.0, -5.0, 0.0});
  EXPECT_EQ(s.amount, 1.0);
  EXPECT_EQ(s.maxCutDb, 4.0);
  EXPECT_EQ(s.liftDb, 2.0);
  EXPECT_EQ(s.minKeyConfidence, 1.0);
  EXPECT_EQ(s.duck, 1.0);
  EXPECT_EQ(s.ratioOffsetDb, 6.0);
  EXPECT_EQ(s.minHz, 40.0);
  stage.setDetectedKey(0, MusicMode::Major, 0.9);
  EXPECT_EQ(stage.probeCount(), 43u) << "maxHz and liftMaxHz not above 0 fall back to 2000 and 1200";
}

TEST(KeyScaleSpectralStage, ProcessAndKeyUpdatesAllocateNothing) {
  KeyScaleSpectralStage stage;
  stage.prepare(kRate);
  stage.setSettings(processorSettings());
  auto left = test::whiteNoise(512, 0.3, 1u);
  auto right = test::whiteNoise(512, 0.3, 2u);
  AllocationTrap trap;
  for (int block = 0; block < 24; ++block) {
    stage.setDetectedKey(block % 12, block % 2 ? MusicMode::Major : MusicMode::Minor, 0.9);
    stage.setSettings(processorSettings());
    stage.processLinked(left, right);
    stage.process(left);
  }
  stage.reset();
  EXPECT_EQ(trap.count(), 0u);
}

}  // namespace
}  // namespace corvane::dsp
