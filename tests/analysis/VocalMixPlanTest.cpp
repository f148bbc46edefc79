#include "analysis/VocalMixPlan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "analysis/PerformanceLoudness.h"
#include "analysis/VocalEventDetector.h"
#include "dsp/DspConventions.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::analysis::PitchEstimate;
using corvane::dsp::VocalEvent;
using corvane::dsp::VocalEventKind;
using corvane::dsp::VocalMixPlan;

constexpr double kRate = 48000.0;
constexpr double kHop = 0.01;

/** A synthetic take and its pitch track: 200 Hz tones ("words") over silence, optional noise
    bursts, and a pitch estimate per 10 ms that is voiced exactly where the 30 ms analysis window
    lies wholly inside a steady tone. */
struct Take {
  std::vector<float> samples;
  std::vector<PitchEstimate> pitch;

  explicit Take(double seconds) : samples(static_cast<std::size_t>(seconds * kRate), 0.0f) {}

  void word(double start, double end, double rmsDb) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, rmsDb / 20.0);
    for (auto n = static_cast<std::size_t>(start * kRate); n < static_cast<std::size_t>(end * kRate); ++n)
      samples[n] += static_cast<float>(
          amplitude * std::sin(2.0 * std::numbers::pi * 200.0 * (static_cast<double>(n) / kRate - start)));
    words.emplace_back(start, end);
  }

  void noise(double start, double end, double rmsDb, bool highBand, std::uint32_t seed) {
    const auto first = static_cast<std::size_t>(start * kRate), last = static_cast<std::size_t>(end * kRate);
    auto x = corvane::test::whiteNoise(last - first, 1.0, seed);
    if (highBand) {
      // Four 4 kHz high-pass sections: 48 dB per octave below the sibilance band.
      for (int section = 0; section < 4; ++section) {
        corvane::dsp::Biquad hp{corvane::dsp::cookbook::highPass(4000.0, 0.7071, kRate)};
        for (auto& v : x) v = static_cast<float>(hp.process(v));
      }
    }
    const double gain = std::pow(10.0, rmsDb / 20.0) / corvane::test::rms(x);
    for (std::size_t i = 0; i < x.size(); ++i) samples[first + i] += static_cast<float>(gain * x[i]);
  }

  void track() {
    const auto frames = (samples.size() + 479) / 480;
    pitch.assign(frames, PitchEstimate{});
    for (std::size_t k = 0; k < frames; ++k) {
      const double t0 = static_cast<double>(k) * kHop, t1 = t0 + 0.03;
      for (const auto& [start, end] : words)
        if (t0 >= start - 1e-9 && t1 <= end + 1e-9) pitch[k] = {200.0, 55.0, 0.9, -20.0, 0.9, true};
    }
  }

  std::vector<std::pair<double, double>> words;
};

std::vector<VocalEvent> ofKind(const std::vector<VocalEvent>& events, VocalEventKind kind) {
  std::vector<VocalEvent> out;
  for (const auto& e : events)
    if (e.kind == kind) out.push_back(e);
  return out;
}

// Four words 3 dB apart (RMS -23, -20, -17, -14 dBFS), a quiet breath before the first and the
// last, and an isolated high-band burst.
Take fourWordTake() {
  Take t(7.0);
  t.noise(0.25, 0.45, -45.0, false, 1);  // breath before the quietest word
  t.word(0.5, 0.9, -23.0);
  t.word(1.2, 1.6, -20.0);
  t.word(1.9, 2.3, -17.0);
  t.noise(3.7, 3.9, -45.0, false, 2);  // breath before the loudest word (over 3 s after the first)
  t.word(4.0, 4.4, -14.0);
  t.noise(5.5, 5.6, -20.0, true, 3);  // sibilance
  t.track();
  return t;
}

TEST(VocalEventDetector, FourWordsBreathsAndSibilance) {
  const Take t = fourWordTake();
  const auto events = corvane::dsp::VocalEventDetector{}.detect(t.samples, kRate, t.pitch, kHop, 0.0);
  const auto words = ofKind(events, VocalEventKind::Word);
  ASSERT_EQ(words.size(), 4u);
  // Word levels are the tones' RMS; the median of -23, -20, -17, -14 is -18.5.
  const double levels[] = {-23.0, -20.0, -17.0, -14.0};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(words[i].levelDb, levels[i], 0.05) << i;
    EXPECT_NEAR(words[i].referenceDb, -18.5, 0.05);
    EXPECT_NEAR(words[i].gainDb, (-18.5 - levels[i]) * 0.82, 0.15) << i;
    EXPECT_NEAR(words[i].strength, 0.9, 1e-12);
  }

  const auto sibilance = ofKind(events, VocalEventKind::Sibilance);
  ASSERT_EQ(sibilance.size(), 1u);
  EXPECT_NEAR(sibilance[0].startSeconds, 5.48, 0.021);
  EXPECT_EQ(sibilance[0].gainDb, -6.0) << "far above the quiet high band of the words near it";

  const auto breaths = ofKind(events, VocalEventKind::Breath);
  ASSERT_EQ(breaths.size(), 2u);
  // Each breath alone within 3 s: its own level is the reference, a = 1.5. The vocal level V is the
  // median voiced frame level (-18.5); before the quietest word the full -1.5 dB, before the
  // loudest (-14 > V + 2.5) 0.55 of it.
  EXPECT_NEAR(breaths[0].levelDb, -45.0, 1.0);
  EXPECT_EQ(breaths[0].referenceDb, breaths[0].levelDb);
  EXPECT_DOUBLE_EQ(breaths[0].gainDb, -1.5);
  EXPECT_NEAR(breaths[0].nextVoicedLevelDb, -23.0, 0.05);
  EXPECT_DOUBLE_EQ(breaths[1].gainDb, -0.55 * 1.5);
  EXPECT_NEAR(breaths[1].nextVoicedLevelDb, -14.0, 0.05);
  EXPECT_GT(breaths[1].gapAfterSeconds, 0.0);

  // Sorted by start, then word, sibilance, breath, tonal: the first word and the tonal block of
  // frames 50 to 74 both start at 0.5 s, the word first.
  bool tie = false;
  for (std::size_t i = 1; i < events.size(); ++i)
    if (events[i].startSeconds == events[i - 1].startSeconds) {
      tie = true;
      EXPECT_EQ(events[i - 1].kind, VocalEventKind::Word);
      EXPECT_EQ(events[i].kind, VocalEventKind::Tonal);
    }
  EXPECT_TRUE(tie);
  for (std::size_t i = 1; i < events.size(); ++i) {
    const auto& a = events[i - 1];
    const auto& b = events[i];
    EXPECT_TRUE(a.startSeconds < b.startSeconds ||
                (a.startSeconds == b.startSeconds && static_cast<int>(a.kind) <= static_cast<int>(b.kind)));
  }
}

// At 8 kHz every high-band probe lies above 0.48 x rate: the high band reads -120 and nothing can
// be sibilance, however bright.
TEST(VocalEventDetector, NoSibilanceWithoutHighProbes) {
  std::vector<float> x = corvane::test::whiteNoise(8000, 0.3, 9);
  std::vector<float> take(24000, 0.0f);
  std::copy(x.begin(), x.begin() + 800, take.begin() + 8000);  // 100 ms burst
  const auto events = corvane::dsp::VocalEventDetector{}.detect(take, 8000.0, {}, kHop, 0.0);
  EXPECT_TRUE(ofKind(events, VocalEventKind::Sibilance).empty());
  const auto at48k = corvane::dsp::VocalEventDetector{}.detect(fourWordTake().samples, kRate, {}, kHop, 0.0);
  EXPECT_FALSE(ofKind(at48k, VocalEventKind::Sibilance).empty()) << "the same detector finds it at 48 kHz";
}

TEST(VocalEventDetector, InvalidArgumentsGiveNoEvents) {
  const Take t = fourWordTake();
  const corvane::dsp::VocalEventDetector d;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  EXPECT_TRUE(d.detect({}, kRate, t.pitch, kHop, 0.0).empty());
  for (double rate : {nan, inf, 999.0}) EXPECT_TRUE(d.detect(t.samples, rate, t.pitch, kHop, 0.0).empty()) << rate;
  for (double hop : {nan, inf, 0.0, -0.01}) EXPECT_TRUE(d.detect(t.samples, kRate, t.pitch, hop, 0.0).empty()) << hop;
  EXPECT_TRUE(d.detect(t.samples, kRate, t.pitch, kHop, nan).empty());
}

TEST(VocalMixPlan, WordSpansAreReducedAndRamped) {
  const Take t = fourWordTake();
  VocalMixPlan plan;
  const auto summary = plan.build(t.samples, kRate, t.pitch, kHop, {});
  EXPECT_TRUE(summary.built);
  EXPECT_EQ(summary.wordCount, 4);
  EXPECT_EQ(summary.sibilanceCount, 1);
  EXPECT_EQ(summary.breathCount, 2);
  const auto& events = plan.events();
  ASSERT_EQ(plan.eventGains().size(), events.size());
  std::size_t wordIndex = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].kind == VocalEventKind::Tonal) {
      EXPECT_EQ(plan.eventGains()[i], 0.0) << "tonal events make no span";
    } else if (events[i].kind == VocalEventKind::Word) {
      EXPECT_DOUBLE_EQ(plan.eventGains()[i], events[i].gainDb * (1.0 - 0.18));
      ++wordIndex;
    } else {
      EXPECT_DOUBLE_EQ(plan.eventGains()[i], events[i].gainDb);
    }
  }
  EXPECT_EQ(wordIndex, 4u);

  // 8 ms ramps: 384 samples at 48 kHz. First sample 0, the 193rd (a = 192) half, full after the
  // ramp, the last sample 1/384 of the gain.
  for (const auto& s : plan.spans()) EXPECT_EQ(s.rampSamples, 384);
  const VocalMixPlan::Span& first = plan.spans().front();  // the first breath
  EXPECT_EQ(plan.eventGainDbAt(first.startSample), 0.0);
  EXPECT_DOUBLE_EQ(plan.eventGainDbAt(first.startSample + 192), 0.5 * first.gainDb);
  EXPECT_DOUBLE_EQ(plan.eventGainDbAt(first.startSample + 384), first.gainDb);
  EXPECT_DOUBLE_EQ(plan.eventGainDbAt(first.endSample - 1), first.gainDb / 384.0);
  EXPECT_EQ(plan.eventGainDbAt(first.endSample + 100), 0.0);
  EXPECT_DOUBLE_EQ(plan.gainDbAt(first.startSample + 384), first.gainDb + plan.loudnessOffsetDb());
}

/** The plan's gain by the definition: a walk over every span. */
double walkAllSpans(const VocalMixPlan& plan, std::int64_t s) {
  double sum = 0.0;
  for (const auto& span : plan.spans()) {
    if (s < span.startSample || s >= span.endSample) continue;
    const std::int64_t a = s - span.startSample, b = span.endSample - s;
    const double w = a < span.rampSamples   ? double(a) / double(span.rampSamples)
                     : b < span.rampSamples ? double(b) / double(span.rampSamples)
                                            : 1.0;
    sum += w * span.gainDb;
  }
  return sum;
}

TEST(VocalMixPlan, IndexedLookupEqualsTheWalkForwardsBackwardsAndJumping) {
  const Take t = fourWordTake();
  VocalMixPlan plan;
  plan.build(t.samples, kRate, t.pitch, kHop, {});
  ASSERT_GE(plan.spans().size(), 6u);
  const auto n = static_cast<std::int64_t>(t.samples.size());
  for (std::int64_t s = -10; s < n + 10; ++s) ASSERT_EQ(plan.eventGainDbAt(s), walkAllSpans(plan, s)) << s;
  for (std::int64_t s = n + 10; s >= -10; s -= 7) ASSERT_EQ(plan.eventGainDbAt(s), walkAllSpans(plan, s)) << s;
  std::uint32_t seed = 5;
  for (int i = 0; i < 20000; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const std::int64_t s = static_cast<std::int64_t>(seed % static_cast<std::uint32_t>(n));
    ASSERT_EQ(plan.eventGainDbAt(s), walkAllSpans(plan, s)) << s;
  }
  corvane::test::AllocationTrap trap;
  double sink = 0.0;
  for (std::int64_t s = 0; s < n; ++s) sink += plan.gainDbAt(s) + plan.eventGainDbAt(s);
  EXPECT_EQ(trap.count(), 0u);
  EXPECT_TRUE(std::isfinite(sink));
}

TEST(VocalMixPlan, DisabledOrInvalidBuildEmptiesThePlan) {
  const Take t = fourWordTake();
  VocalMixPlan plan;
  plan.build(t.samples, kRate, t.pitch, kHop, {});
  ASSERT_TRUE(plan.isBuilt());
  corvane::dsp::VocalMixPlanSettings off;
  off.enabled = false;
  EXPECT_FALSE(plan.build(t.samples, kRate, t.pitch, kHop, off).built);
  EXPECT_FALSE(plan.isBuilt());
  EXPECT_TRUE(plan.spans().empty());
  EXPECT_EQ(plan.gainDbAt(24000), 0.0);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (double rate : {nan, inf, 0.0}) EXPECT_FALSE(plan.build(t.samples, rate, t.pitch, kHop, {}).built) << rate;
  for (double hop : {nan, inf, 0.0}) EXPECT_FALSE(plan.build(t.samples, kRate, t.pitch, hop, {}).built) << hop;
  EXPECT_FALSE(plan.build({}, kRate, t.pitch, kHop, {}).built);
}

// A stereo-less take of steady 1 kHz tone: its loudness is known by hand (a sine of RMS r dBFS on
// one channel reads r - 0.691 + 0.691 = r LUFS, the K-weighting gain at 1 kHz cancelling the
// offset to within 0.01 LU).
TEST(PerformanceLoudness, OffsetIntoTheWindow) {
  struct Case {
    double rmsDb, offset, after;
    bool already, inWindow;
  };
  for (const Case c : {Case{-20.0, 7.0, -13.0, false, true}, Case{-13.5, 0.0, -13.5, true, true},
                       Case{-30.0, 12.0, -18.0, false, false}, Case{-8.0, -5.0, -13.0, false, true}}) {
    SCOPED_TRACE(c.rmsDb);
    auto x = corvane::test::sine(1000.0, kRate, static_cast<std::size_t>(5 * kRate),
                                 std::sqrt(2.0) * std::pow(10.0, c.rmsDb / 20.0));
    const auto r = corvane::dsp::PerformanceLoudness::normalise(x, kRate, -14.0, -12.0, 12.0);
    EXPECT_TRUE(r.measured);
    EXPECT_NEAR(r.loudnessLufs, c.rmsDb, 0.02);
    EXPECT_NEAR(r.offsetDb, c.offset, 0.02);
    EXPECT_EQ(r.alreadyInWindow, c.already);
    EXPECT_EQ(r.inWindow, c.inWindow);
    EXPECT_NEAR(20.0 * std::log10(corvane::test::rms(x)), c.after, 0.02) << "samples scaled in place";
  }
  // The plan applies the same offset to a take without events, and reports whether it landed.
  for (const Case c : {Case{-20.0, 7.0, -13.0, false, true}, Case{-30.0, 12.0, -18.0, false, false}}) {
    const auto x = corvane::test::sine(1000.0, kRate, static_cast<std::size_t>(5 * kRate),
                                       std::sqrt(2.0) * std::pow(10.0, c.rmsDb / 20.0));
    VocalMixPlan plan;
    const auto summary = plan.build(x, kRate, {}, kHop, {});
    EXPECT_TRUE(summary.built);
    EXPECT_EQ(summary.wordCount + summary.sibilanceCount + summary.breathCount, 0);
    EXPECT_NEAR(summary.takeLoudnessLufs, c.rmsDb, 0.02);
    EXPECT_NEAR(summary.loudnessOffsetDb, c.offset, 0.02);
    EXPECT_EQ(summary.normalised, c.inWindow);
    EXPECT_EQ(plan.gainDbAt(1000), summary.loudnessOffsetDb);
  }
  std::vector<float> quiet(48000, 1e-5f);
  const auto r = corvane::dsp::PerformanceLoudness::normalise(quiet, kRate, -14.0, -12.0, 12.0);
  EXPECT_FALSE(r.measured);
  EXPECT_EQ(r.loudnessLufs, -120.0);
  EXPECT_EQ(quiet[0], 1e-5f);
}

}  // namespace
