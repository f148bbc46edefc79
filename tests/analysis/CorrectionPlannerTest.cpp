/*
 * Drives a planner frame by frame with synthetic pitch estimates and compares the frames it
 * returns with values worked out beside each test. The planner carries its target, averages and
 * glide from one update to the next, so the order of calls is part of what is tested: the scale
 * and settings go in first, a steady note then brings the glide to rest, and a changed input or
 * setting shows a single effect. Where several inputs must start from the same settled state, the
 * planner is copied rather than settled again. Separate tests cover the clamping of settings, the
 * derivation of settings from a reference, and the absence of allocations.
 */
#include "analysis/CorrectionPlanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "analysis/ReferenceTunedSettings.h"
#include "tests/support/AllocationTrap.h"

using corvane::analysis::PitchEstimate;
using corvane::dsp::CorrectionFrame;
using corvane::dsp::CorrectionPlanner;
using corvane::dsp::CorrectionSettings;
using corvane::dsp::Scale;
using corvane::dsp::ScaleKind;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// One frame lasts 5.33 ms, so a single frame is shorter than the 18 ms note hold and the 30 ms
// after which a gap begins to fade the internal correction.
constexpr double kHop = 128.0 / 24000.0;  // the live analyser's frame interval

// Builds a usable estimate whose frequency agrees with its note, 69 being 440 Hz. The default
// confidence of 0.9 lies above 0.65 + 0.18 = 0.83, where the default ramp reaches full weight, so
// tests that leave it alone see the whole correction.
PitchEstimate voicedAt(double midi, double confidence = 0.9) {
  PitchEstimate e;
  e.midiNote = midi;
  e.frequencyHz = 440.0 * std::exp2((midi - 69.0) / 12.0);
  e.confidence = confidence;
  e.periodicity = confidence;
  e.levelDb = -20.0;
  e.voiced = true;
  return e;
}

// Relies on a default-constructed estimate counting as not voiced, which sends the planner down
// its release path.
PitchEstimate unvoiced() { return PitchEstimate{}; }

CorrectionPlanner planner(Scale scale, CorrectionSettings settings = {}) {
  CorrectionPlanner p;
  p.setScale(scale);
  p.setSettings(settings);
  return p;
}

// 200 cents is the highest range hard mode accepts, so the 70-cent corrections used below are not
// cut short as they would be by the soft limit of 20.
CorrectionSettings hardSettings(double rangeCents = 200.0) {
  CorrectionSettings s;
  s.hardMode = 1;
  s.rangeCents = rangeCents;
  return s;
}

// Repeats one note and returns the last frame. The planner is taken by reference because the
// caller goes on from the state reached here. The default interval makes 300 frames 1.6 s, over a
// hundred of hard mode's 14 ms time constants, which is why a glide may be expected at its goal
// within 1e-9.
CorrectionFrame steady(CorrectionPlanner& p, double midi, int frames, double dt = kHop, double confidence = 0.9) {
  CorrectionFrame f;
  for (int i = 0; i < frames; ++i) f = p.update(voicedAt(midi, confidence), dt);
  return f;
}

}  // namespace

// C major, soft: 61.3 lies between C# (out) and D; D at 70 cents is beyond the soft 20-cent limit.
TEST(CorrectionPlannerTest, SoftModeSettlesAtTheRangeLimit) {
  auto p = planner(Scale(0, ScaleKind::Major));
  const CorrectionFrame f = steady(p, 61.3, 400);
  EXPECT_EQ(f.targetNote, 62.0);
  EXPECT_NEAR(f.correctionCents, 20.0, 1e-9);
  EXPECT_NEAR(f.pitchRatio, std::exp2(20.0 / 1200.0), 1e-12);
  EXPECT_TRUE(f.active);
  EXPECT_FALSE(f.transition);
  EXPECT_EQ(f.midiNote, 61.3);
  EXPECT_EQ(f.confidence, 0.9);
}

// Hard, 200-cent range: a steady tone keeps no vibrato, so the goal is the full 70 cents, reached
// with a time constant of a fifth of the 70 ms retune time.
TEST(CorrectionPlannerTest, HardModeGlidesToTheFullCorrectionIn14Milliseconds) {
  auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
  // The share of the distance to the goal that is left after one frame: exp(-5.33 / 14) is about
  // 0.683. The correction therefore reads about 22.2 cents after the first frame and 37.3 after
  // the second.
  const double g = std::exp(-kHop / 0.014);
  for (int i = 1; i <= 5; ++i) {
    const CorrectionFrame f = p.update(voicedAt(61.3), kHop);
    EXPECT_EQ(f.targetNote, 62.0);
    EXPECT_NEAR(f.correctionCents, 70.0 * (1.0 - std::pow(g, i)), 1e-9) << "frame " << i;
  }
  EXPECT_NEAR(steady(p, 61.3, 200).correctionCents, 70.0, 1e-9);
}

TEST(CorrectionPlannerTest, SoftPendingNoteIsTakenAfterItsHoldTime) {
  const double dt = 0.005;
  // The two inputs straddle the switching point. 61 wins once the average exceeds 60.64, since
  // 0.64 = 0.36 + 0.28; an average drawn toward 60.65 gets there slowly, after 76 frames, and one
  // drawn toward 60.6 stays below it.
  for (const double moved : {60.65, 60.6}) {
    auto p = planner(Scale());
    ASSERT_EQ(steady(p, 60.0, 200, dt).targetNote, 60.0);
    // The soft target follows the 90 ms average; 61 only beats 60 once the average is more than
    // 28 cents nearer to it. From there four frames (20 ms ≥ 18 ms) must pass.
    const double a = std::exp(-dt / 0.09);
    // Mirrors the planner's own average, which stands at exactly 60 because it has been fed
    // nothing else so far.
    double average = 60.0;
    int firstFavoured = -1;
    int switchedAt = -1;
    for (int i = 0; i < 600; ++i) {
      average = a * average + (1.0 - a) * moved;
      if (firstFavoured < 0 && std::abs(average - 60.0) > std::abs(61.0 - average) + 0.28) firstFavoured = i;
      const CorrectionFrame f = p.update(voicedAt(moved), dt);
      if (switchedAt < 0 && f.targetNote == 61.0) switchedAt = i;
      if (switchedAt < 0) {
        EXPECT_EQ(f.targetNote, 60.0);
      }
    }
    if (moved == 60.6) {
      EXPECT_EQ(firstFavoured, -1);  // 0.6 < 0.4 + 0.28: never
      EXPECT_EQ(switchedAt, -1);
    } else {
      ASSERT_GE(firstFavoured, 0);
      // The frame that first favours 61 counts toward the hold: three frames give 15 ms, too short
      // for 18 ms, and the fourth gives 20 ms. With the average crossing at index 75, the switch
      // comes at index 78.
      EXPECT_EQ(switchedAt, firstFavoured + 3);
    }
  }
}

// Hard mode uses the configured hysteresis only up to 8 cents, so 28 acts as 8 while 5 stays 5.
// The input 60.53 separates the two, staying on 60 with the first and moving to 61 with the
// second.
TEST(CorrectionPlannerTest, HardModeSwitchesWithAtMostEightCentsOfHysteresis) {
  struct Case {
    double hysteresis;
    double input;
    double expected;
  };
  const Case cases[] = {
      {28.0, 60.55, 61.0},  // 0.55 > 0.45 + 0.08
      {28.0, 60.53, 60.0},  // 0.53 ≤ 0.47 + 0.08
      {5.0, 60.53, 61.0},   // 0.53 > 0.47 + 0.05
      {5.0, 60.51, 60.0},   // 0.51 ≤ 0.49 + 0.05
  };
  for (const auto& c : cases) {
    auto settings = hardSettings();
    settings.hysteresisCents = c.hysteresis;
    auto p = planner(Scale(), settings);
    steady(p, 60.0, 10);
    // One frame is enough to switch, so hard mode applies neither the average nor the hold time
    // that delay a soft change of note.
    EXPECT_EQ(p.update(voicedAt(c.input), kHop).targetNote, c.expected) << c.hysteresis << " / " << c.input;
  }
}

TEST(CorrectionPlannerTest, ConfidenceRampsTheCorrectionIn) {
  struct Case {
    double confidence;
    bool usable;
    bool active;
    double weight;  // smoothstep of (c - 0.65) / 0.18
  };
  // The threshold itself is usable but has zero weight: at 0.65 a target is reported while the
  // correction stays inactive. At 0.74 the ramp is half way, and smoothstep gives 3 × 0.25 - 2 ×
  // 0.125 = 0.5.
  const Case cases[] = {
      {0.64, false, false, 0.0}, {0.65, true, false, 0.0}, {0.74, true, true, 0.5}, {0.83, true, true, 1.0}};
  for (const auto& c : cases) {
    auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
    const CorrectionFrame f = p.update(voicedAt(61.3, c.confidence), kHop);
    EXPECT_EQ(f.active, c.active) << c.confidence;
    EXPECT_EQ(f.targetNote, c.usable ? 62.0 : 0.0) << c.confidence;
    // Hard mode, first frame: desired = 70 w, then one glide step from 0.
    EXPECT_NEAR(f.correctionCents, 70.0 * c.weight * (1.0 - std::exp(-kHop / 0.014)), 1e-9) << c.confidence;
  }
}

TEST(CorrectionPlannerTest, GapsFadeTheOutputAndReleaseAfter160Milliseconds) {
  const double gapStep = 1.0 / 64.0;  // exact in binary, so the gap clock has no rounding
  const double g = std::exp(-kHop / 0.014);
  // The gap lengths sit on both sides of each limit: 1 and 2 frames last 15.6 and 31.3 ms, around
  // the 30 ms hold, and 10 and 11 last 156.3 and 171.9 ms, around the 160 ms release.
  for (const int gapFrames : {1, 2, 6, 10, 11}) {
    auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
    ASSERT_NEAR(steady(p, 61.3, 300).correctionCents, 70.0, 1e-9);
    // Two values are followed because the planner keeps the correction it will resume from apart
    // from the one it reports. After two gap frames the internal one is still about 57.6 cents,
    // while the reported one is down to about 3.1.
    double internal = 70.0;
    double output = 70.0;
    CorrectionFrame f;
    for (int i = 1; i <= gapFrames; ++i) {
      f = p.update(unvoiced(), gapStep);
      // The reported correction fades at 10 ms at once; the internal one only after 30 ms, at 80 ms.
      if (i * gapStep > 0.03) internal *= std::exp(-gapStep / 0.08);
      output *= std::exp(-gapStep / 0.01);
      // With these steps the cut-off takes effect on the eighth gap frame, so the output is
      // already exactly zero before the release.
      if (output < 0.001) output = 0.0;  // a faded remainder under a thousandth of a cent is dropped
      const bool released = i * gapStep >= 0.16;
      EXPECT_NEAR(f.correctionCents, released ? 0.0 : output, 1e-9) << gapFrames << " / " << i;
      // A target of 0 means that no note is reported, even while the planner still holds one
      // internally to resume with.
      EXPECT_EQ(f.targetNote, 0.0);
      EXPECT_FALSE(f.active);
    }
    // The first usable frame glides on from the internal correction, not from the faded output.
    // After a two-frame gap that is 0.683 × 57.6 + 0.317 × 70, about 61.5 cents, where a fresh
    // start would give 22.2.
    const CorrectionFrame back = p.update(voicedAt(61.3), kHop);
    EXPECT_EQ(back.targetNote, 62.0);
    if (gapFrames * gapStep < 0.16) {
      // The held target and the faded internal correction carry on.
      EXPECT_NEAR(back.correctionCents, g * internal + (1.0 - g) * 70.0, 1e-9) << gapFrames;
    } else {
      // Everything was released: the same as a fresh start.
      EXPECT_NEAR(back.correctionCents, 70.0 * (1.0 - g), 1e-9) << gapFrames;
    }
  }
}

TEST(CorrectionPlannerTest, UnusableFramesTakeTheReleasePath) {
  auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
  steady(p, 61.3, 300);
  PitchEstimate nanPitch = voicedAt(61.3);
  nanPitch.midiNote = kNaN;
  PitchEstimate notVoiced = voicedAt(61.3);
  notVoiced.voiced = false;
  PitchEstimate nanConfidence = voicedAt(61.3);
  nanConfidence.confidence = kNaN;
  for (const auto& e : {nanPitch, notVoiced, nanConfidence}) {
    // A copy gives each bad estimate the same settled 70-cent state; on a shared planner the fades
    // would add up from case to case.
    auto q = p;
    const CorrectionFrame f = q.update(e, 0.005);
    EXPECT_EQ(f.targetNote, 0.0);
    // 5 ms at the 10 ms output fade leaves exp(-0.5) of the 70 cents, about 42.5.
    EXPECT_NEAR(f.correctionCents, 70.0 * std::exp(-0.5), 1e-9);
  }
  // Here the pitch is good and only the frame time is unusable, which is enough to withhold the
  // target.
  for (const double dt : {0.0, -1.0, kNaN, kInf}) {
    auto q = p;
    const CorrectionFrame f = q.update(voicedAt(61.3), dt);
    EXPECT_EQ(f.targetNote, 0.0) << dt;
    EXPECT_TRUE(std::isfinite(f.correctionCents)) << dt;
    // An infinite gap releases at once; a NaN frame time counts as no time at all.
    if (dt == kInf) {
      EXPECT_EQ(f.correctionCents, 0.0);
    }
    // Since no time passed, the internal correction is still 70 and the next good frame reports it
    // in full at once.
    if (std::isnan(dt)) {
      EXPECT_NEAR(q.update(voicedAt(61.3), kHop).correctionCents, 70.0, 1e-6);
    }
  }
}

// Infinity is replaced like NaN rather than clamped, so an infinite speed becomes the default 850,
// whereas a finite 1e7 is kept. The range limit depends on the mode in the same settings, so the
// two have to be judged together.
TEST(CorrectionPlannerTest, SetSettingsClampsAndReplacesNonFiniteValues) {
  struct Case {
    std::string what;
    CorrectionSettings in;
    CorrectionSettings expected;
  };
  // Starts from the defaults, so a row names just the fields it changes and also checks that the
  // others are left as they were.
  auto with = [](auto change) {
    CorrectionSettings s;
    change(s);
    return s;
  };
  const std::vector<Case> cases = {
      {"defaults unchanged", {}, {}},
      {"soft range capped at 20", with([](auto& s) { s.rangeCents = 150.0; }),
       with([](auto& s) { s.rangeCents = 20.0; })},
      {"hard range allows 150", with([](auto& s) { s.hardMode = 1, s.rangeCents = 150.0; }),
       with([](auto& s) { s.hardMode = 1, s.rangeCents = 150.0; })},
      {"any non-zero mode raises the limit", with([](auto& s) { s.hardMode = 2, s.rangeCents = 500.0; }),
       with([](auto& s) { s.hardMode = 2, s.rangeCents = 200.0; })},
      {"NaN retune is 70", with([](auto& s) { s.retuneMs = kNaN; }), with([](auto& s) { s.retuneMs = 70.0; })},
      {"NaN strength and range are 0", with([](auto& s) { s.strength = kNaN, s.rangeCents = kNaN; }),
       with([](auto& s) { s.strength = 0.0, s.rangeCents = 0.0; })},
      {"infinite speed is 850, tiny speed 1",
       with([](auto& s) { s.transitionCentsPerSecond = kInf, s.confidenceRamp = 0.0; }),
       with([](auto& s) { s.transitionCentsPerSecond = 850.0, s.confidenceRamp = 0.01; })},
      {"speed has no upper limit", with([](auto& s) { s.transitionCentsPerSecond = 1e7; }),
       with([](auto& s) { s.transitionCentsPerSecond = 1e7; })},
      {"low clamps", with([](auto& s) { s.transitionCentsPerSecond = 0.2, s.hysteresisCents = -5.0, s.strength = -1; }),
       with([](auto& s) { s.transitionCentsPerSecond = 1.0, s.hysteresisCents = 0.0, s.strength = 0.0; })},
      {"high clamps", with([](auto& s) {
         s.noteHoldMs = 500.0, s.retuneMs = 900.0, s.vibratoKeep = 2.0, s.transitionProtect = 3.0,
         s.confidenceThreshold = 1.5, s.confidenceRamp = 0.9;
       }),
       with([](auto& s) {
         s.noteHoldMs = 100.0, s.retuneMs = 500.0, s.vibratoKeep = 1.0, s.transitionProtect = 1.0,
         s.confidenceThreshold = 1.0, s.confidenceRamp = 0.5;
       })},
      {"NaN fall-backs",
       with([](auto& s) {
         s.transitionProtect = kNaN, s.vibratoKeep = kNaN, s.hysteresisCents = kNaN, s.confidenceThreshold = kNaN,
         s.confidenceRamp = kNaN, s.noteHoldMs = kNaN;
       }),
       {}},
  };
  for (const auto& c : cases) {
    CorrectionPlanner p;
    p.setSettings(c.in);
    const auto& s = p.settings();
    const auto& e = c.expected;
    // The comparisons are exact: a clamp must land on its limit, and a NaN that slipped through
    // would fail because it equals nothing. The mode is stored as given, so 2 stays 2 although it
    // acts as hard.
    EXPECT_EQ(s.hardMode, e.hardMode) << c.what;
    EXPECT_EQ(s.strength, e.strength) << c.what;
    EXPECT_EQ(s.rangeCents, e.rangeCents) << c.what;
    EXPECT_EQ(s.retuneMs, e.retuneMs) << c.what;
    EXPECT_EQ(s.transitionProtect, e.transitionProtect) << c.what;
    EXPECT_EQ(s.vibratoKeep, e.vibratoKeep) << c.what;
    EXPECT_EQ(s.hysteresisCents, e.hysteresisCents) << c.what;
    EXPECT_EQ(s.transitionCentsPerSecond, e.transitionCentsPerSecond) << c.what;
    EXPECT_EQ(s.confidenceThreshold, e.confidenceThreshold) << c.what;
    EXPECT_EQ(s.confidenceRamp, e.confidenceRamp) << c.what;
    EXPECT_EQ(s.noteHoldMs, e.noteHoldMs) << c.what;
  }
}

TEST(CorrectionPlannerTest, NarrowerSettingsPullTheHeldCorrectionInside) {
  auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
  steady(p, 61.3, 300);
  // The held 70 cents are cut to 20 by this call itself. The unvoiced frame that follows then
  // shows them fading from 20 to about 12.1, without a glide toward a new goal mixed in.
  p.setSettings(CorrectionSettings{});  // soft: 20 cents at most
  EXPECT_NEAR(p.update(unvoiced(), 0.005).correctionCents, 20.0 * std::exp(-0.5), 1e-9);
}

TEST(CorrectionPlannerTest, ScaleChangeRestartsTheTargetButKeepsTheGlide) {
  auto p = planner(Scale(0, ScaleKind::Major), hardSettings());
  steady(p, 61.3, 300);                    // +70 toward D
  // D is not in this scale, so the old target cannot be kept and the goal jumps from +70 to -30
  // cents. The correction does not jump with it: one frame takes it to about 38.3.
  p.setScale(Scale(1, ScaleKind::Major));  // C# major: 61 is in
  const CorrectionFrame f = p.update(voicedAt(61.3), kHop);
  EXPECT_EQ(f.targetNote, 61.0);
  const double g = std::exp(-kHop / 0.014);  // no note change: the first target after a scale change
  EXPECT_NEAR(f.correctionCents, g * 70.0 + (1.0 - g) * -30.0, 1e-9);
}

// The pitch speed is smoothed over 18 ms; soft mode calls 850 c/s a transition, hard mode at least 1500.
TEST(CorrectionPlannerTest, FastGlidesAreTransitions) {
  struct Case {
    int hardMode;
    double centsPerSecond;
    bool transition;
  };
  // 1000 cents per second lies between the two limits, so the same glide is a transition in soft
  // mode and not in hard mode.
  const Case cases[] = {{0, 500.0, false}, {0, 1000.0, true}, {1, 1000.0, false}, {1, 2000.0, true}};
  for (const auto& c : cases) {
    CorrectionSettings settings;
    settings.hardMode = c.hardMode;
    auto p = planner(Scale(), settings);
    const double dt = 0.005;
    CorrectionFrame f;
    // The note rises by a constant step, 5 cents a frame at 1000 cents per second. Sixty frames
    // last 300 ms, over sixteen smoothing times, so the smoothed speed has practically reached the
    // true one when the last frame is judged.
    for (int i = 0; i < 60; ++i) f = p.update(voicedAt(55.0 + c.centsPerSecond * dt * i / 100.0), dt);
    EXPECT_EQ(f.transition, c.transition) << c.hardMode << " at " << c.centsPerSecond;
  }
}

TEST(CorrectionPlannerTest, ReferenceTunedSettings) {
  using corvane::analysis::referenceTunedSettings;
  using corvane::analysis::SourcePitchBehaviour;
  struct Case {
    std::string what;
    SourcePitchBehaviour behaviour;
    double refCents, refSlew, amount;
    double retuneMs, hysteresisCents;  // expected, from defaults 70 and 28
  };
  // Swapping 20 and 30 cents between performance and reference gives the same result, as the
  // smaller one sets the retune time. The hysteresis follows the square root of the slew ratio,
  // held between 1/4 and 4: 600 / 300 gives 1.414 × 28, while 30 / 300 = 0.1 counts as 1/4 and
  // gives 14. The amount blends from the base settings toward these values, so 0.5 yields 70 + 0.5
  // × 22.86 = 81.43.
  const std::vector<Case> cases = {
      // x = 20: (8.5 / 14) x 120 + 20 = 92.857142857…, halfway from 70.
      {"worked example", {20.0, 0.0, 0.5, true}, 30.0, 0.0, 0.5, 81.42857142857142, 28.0},
      {"reference tighter than performance", {30.0, 0.0, 0.5, true}, 20.0, 0.0, 1.0, 92.85714285714285, 28.0},
      {"very tight: floor 20 ms", {5.0, 0.0, 0.5, true}, 30.0, 0.0, 1.0, 20.0, 28.0},
      {"very loose: ceiling 140 ms", {40.0, 0.0, 0.5, true}, 50.0, 0.0, 1.0, 140.0, 28.0},
      {"twice the slew: sqrt 2 x 28", {20.0, 600.0, 0.5, true}, 30.0, 300.0, 1.0, 92.85714285714285, 39.59797974644666},
      {"slew ratio above 4 caps at 2 x 28", {20.0, 6000.0, 0.5, true}, 30.0, 300.0, 1.0, 92.85714285714285, 56.0},
      {"slew ratio below 1/4 halves", {20.0, 30.0, 0.5, true}, 30.0, 300.0, 1.0, 92.85714285714285, 14.0},
      {"amount 0 changes nothing", {20.0, 600.0, 0.5, true}, 30.0, 300.0, 0.0, 70.0, 28.0},
      {"NaN amount changes nothing", {20.0, 600.0, 0.5, true}, 30.0, 300.0, kNaN, 70.0, 28.0},
      {"amount above 1 counts as 1", {20.0, 0.0, 0.5, true}, 30.0, 0.0, 7.0, 92.85714285714285, 28.0},
      {"no reference", {20.0, 600.0, 0.5, true}, 0.0, 300.0, 1.0, 70.0, 28.0},
      {"invalid behaviour", {20.0, 600.0, 0.5, false}, 30.0, 300.0, 1.0, 70.0, 28.0},
      {"behaviour without cents", {0.0, 600.0, 0.5, true}, 30.0, 300.0, 1.0, 70.0, 28.0},
  };
  for (const auto& c : cases) {
    const CorrectionSettings s = referenceTunedSettings({}, c.behaviour, c.refCents, c.refSlew, c.amount);
    EXPECT_NEAR(s.retuneMs, c.retuneMs, 1e-12) << c.what;
    EXPECT_NEAR(s.hysteresisCents, c.hysteresisCents, 1e-12) << c.what;
    // Strength and note hold come through at their defaults; the tuning moves the retune time and
    // the hysteresis.
    EXPECT_EQ(s.strength, 1.0) << c.what;
    EXPECT_EQ(s.noteHoldMs, 18.0) << c.what;
  }
}

TEST(CorrectionPlannerTest, UpdateAllocatesNothing) {
  auto p = planner(Scale(9, ScaleKind::NaturalMinor), hardSettings());
  // Set up after the planner is built, so that the construction does not count.
  corvane::test::AllocationTrap trap;
  // Every seventh frame is unvoiced, so the release path and the return from a gap run as well as
  // the voiced path, while the note sweeps from 57.00 to 57.49.
  for (int i = 0; i < 1000; ++i) (void)p.update(i % 7 == 0 ? unvoiced() : voicedAt(57.0 + 0.01 * (i % 50)), kHop);
  p.setScale(Scale(2, ScaleKind::Major));
  p.reset();
  EXPECT_EQ(trap.count(), 0u);
}
