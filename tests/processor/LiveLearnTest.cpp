/*
 * Checks how the processor starts, finishes, applies and cancels its music and voice learns,
 * without running audio. The tests write into the processor's atomics the state, result and
 * generation that a learn would leave behind, call one step by hand and read back flags and
 * parameters. A result counts only when its state says finished and its generation is still the
 * requested one, so many cases differ in just one of these. Auto listen is driven the same way,
 * one call per timer tick, so its time limits are checked as tick counts with no waiting.
 */
#include <gtest/gtest.h>

#include "tests/processor/ChainFeedsTestAccess.h"
#include "tests/support/SourceLearnFinish.h"

namespace {

using Processor = CorvaneMelodrixAudioProcessor;
using corvane::test::parameter;
using corvane::test::setParameter;

class LiveLearnTest : public ::testing::Test {
 protected:
  // As a fixture member this outlives the processors, which are locals of the test bodies and so
  // are destroyed while JUCE is still initialised.
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(LiveLearnTest, MusicKeyTextNamesTheKeyOrShowsADash) {
  const juce::String dash = juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
  // Keys count semitones up from C, 0 to 11; mode 1 is major and 2 is minor. One value out of
  // range is enough for the dash: key -1 or 12 with a valid mode, or mode 0 with key 9.
  const struct {
    int key, mode;
    juce::String text;
  } cases[] = {{9, 2, "A minor"}, {0, 1, "C major"}, {10, 2, "A# minor"}, {11, 1, "B major"},
               {-1, 2, dash},     {9, 0, dash},      {12, 1, dash}};
  Processor p;
  for (const auto& row : cases) {
    p.detectedKey.store(row.key);
    p.detectedMode.store(row.mode);
    EXPECT_EQ(p.musicKeyText(), row.text) << row.key << "/" << row.mode;
  }
  // Guards the expected text itself: three UTF-8 bytes must have become one character, or the dash
  // rows would compare against garbage.
  EXPECT_EQ(dash.length(), 1);
  EXPECT_EQ(static_cast<juce::juce_wchar>(dash[0]), 0x2014);
}

TEST_F(LiveLearnTest, FinishedMusicLearnSetsKeyAndScaleOnlyForItsOwnGenerationAndState) {
  const struct {
    const char* name;
    int state, key, mode;
    bool otherGeneration;
    bool pendingAfter;
    // 1 means a key was applied, 2 that the learn ended without one, 0 that nothing was reported.
    int outcome;
    // The key parameter is the detected key plus one, because 0 stands for no key set: A# is
    // detected as 10 and stored as 11. The scale takes the mode unchanged.
    float keyParameter, scaleParameter;
  } cases[] = {
      {"A# minor", 3, 10, 2, false, false, 1, 11.0f, 2.0f},
      {"C major", 3, 0, 1, false, false, 1, 1.0f, 1.0f},
      {"tempo only", 3, -1, 0, false, false, 2, 0.0f, 0.0f},
      {"nothing learned", 4, -1, 0, false, false, 2, 0.0f, 0.0f},
      {"cancelled", 0, -1, 0, false, false, 2, 0.0f, 0.0f},
      {"still learning", 2, 10, 2, false, true, 0, 0.0f, 0.0f},
      {"restarted meanwhile", 3, 10, 2, true, false, 0, 0.0f, 0.0f},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Processor p;
    // Passing true marks a result as pending from the start; the "still learning" row relies on
    // that, as the test never sets the flag itself.
    p.startMusicLearn(true);
    // Acts as a newer request: the finished result is now stale, so it is dropped from pending
    // without touching the key or counting an outcome.
    if (row.otherGeneration) p.musicLearnGeneration.requested.fetch_add(1);
    p.musicLearnState.store(row.state);
    p.detectedKey.store(row.key);
    p.detectedMode.store(row.mode);
    const int countBefore = p.musicLearnOutcomeCount.load();
    p.applyMusicLearnResult();
    EXPECT_EQ(p.musicLearnResultPending.load(), row.pendingAfter);
    EXPECT_EQ(p.musicLearnOutcome.load(), row.outcome);
    const bool outcomeReported = row.outcome != 0;
    EXPECT_EQ(p.musicLearnOutcomeCount.load(), countBefore + (outcomeReported ? 1 : 0));
    EXPECT_EQ(parameter(p, "key"), row.keyParameter);
    EXPECT_EQ(parameter(p, "scale"), row.scaleParameter);
  }
}

TEST_F(LiveLearnTest, VoiceLearnAppliesFromConfidenceFortyFiveHundredthsAndKeepsThePreviousValues) {
  // The confidence limit is inclusive, so 0.45 applies and 0.449 does not. Profile 0 is refused
  // even at 0.9.
  const struct {
    int profile;
    float confidence;
    bool applied;
  } cases[] = {{3, 0.45f, true}, {3, 0.449f, false}, {0, 0.9f, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.profile << " at " << row.confidence);
    Processor p;
    // Both values differ from what the learn will write (40 and 80), so the saved and the applied
    // values can be told apart.
    setParameter(p, "cleanup", 33.0f);
    setParameter(p, "high_pass", 90.0f);
    p.startSourceLearn(true);
    // What the chain leaves when the learn ends with auto-apply.
    test::leaveFinishedSourceLearn(p, row.profile, row.confidence, 40.0f);

    p.applySourceLearnResult();
    EXPECT_FALSE(p.sourceLearnResultPending.load());
    // A refused result is used up as well: pending is cleared either way, and only the state tells
    // applied (3) from refused (4).
    EXPECT_EQ(p.sourceLearnState.load(), row.applied ? 3 : 4);
    EXPECT_EQ(p.preLearnValuesSaved.load(), row.applied);
    if (row.applied) {
      const struct {
        const char* id;
        float value;
      } expected[] = {{"cleanup", 40.0f},    {"noise_floor", -48.0f},     {"target_level", -17.0f},
                      {"high_pass", 80.0f},  {"studio_character", 58.0f}, {"preamp_drive", 30.0f},
                      {"opto_amount", 45.0f}};
      for (const auto& e : expected) EXPECT_NEAR(parameter(p, e.id), e.value, 1e-4) << e.id;
      EXPECT_EQ(p.preLearnValues.cleanup, 33.0f);
      EXPECT_EQ(p.preLearnValues.highPass, 90.0f);
      // The test never sets the noise floor, so this is the value a new processor starts with.
      EXPECT_EQ(p.preLearnValues.noiseFloor, -55.0f);
      EXPECT_FALSE(p.sourceLearnAutoApply.load());
    } else {
      EXPECT_EQ(parameter(p, "cleanup"), 33.0f);
    }
  }
}

TEST_F(LiveLearnTest, CancelledVoiceLearnIsNeverApplied) {
  Processor p;
  p.startSourceLearn(true);
  // Profile 2 at 0.9 would pass the confidence check, so only the cancel can keep this result from
  // being applied.
  p.sourceLearnResult.profileIndex.store(2);
  p.sourceLearnResult.confidence.store(0.9f);
  p.sourceLearnState.store(2);
  p.sourceLearnCompletedGeneration.store(p.sourceLearnGeneration.requested.load());
  p.sourceLearnResultPending.store(true);
  p.captureResultReady.store(true);
  p.cancelSourceLearn();
  p.sourceLearnState.store(2);  // a late block of the old learn
  p.sourceLearnResultPending.store(true);
  p.applySourceLearnResult();
  EXPECT_FALSE(p.preLearnValuesSaved.load());
  EXPECT_FALSE(p.captureResultReady.load());
  EXPECT_TRUE(p.sourceLearnStopRequest.load());
}

TEST_F(LiveLearnTest, StartingOneKindOfLearnCancelsTheOtherWhileItListens) {
  Processor p;
  p.startMusicLearn(true);
  const int musicGeneration = p.musicLearnGeneration.requested.load();
  p.startSourceLearn(true);
  EXPECT_EQ(p.musicLearnState.load(), 0);
  EXPECT_TRUE(p.musicLearnStopRequest.load());
  EXPECT_FALSE(p.musicLearnResultPending.load());
  // The raised generation makes anything the cancelled learn still delivers stale.
  EXPECT_EQ(p.musicLearnGeneration.requested.load(), musicGeneration + 1);
  EXPECT_EQ(p.sourceLearnState.load(), 1);

  p.startMusicLearn(false);
  EXPECT_EQ(p.sourceLearnState.load(), 0);
  EXPECT_TRUE(p.sourceLearnStopRequest.load());
  EXPECT_EQ(p.musicLearnState.load(), 1);
  EXPECT_FALSE(p.musicLearnResultPending.load());
}

TEST_F(LiveLearnTest, AutoListenStartsOneLearnPerStretchOfSoundAndReArmsAfterFourQuietSeconds) {
  for (bool voiced : {false, true}) {
    SCOPED_TRACE(voiced ? "voice" : "music");
    Processor p;
    p.prepared.store(true);
    // The two values lie on either side of the limit that decides between a voice and a music
    // learn.
    p.voicedActivity = voiced ? 0.6f : 0.2f;
    auto& generation = voiced ? p.sourceLearnGeneration.requested : p.musicLearnGeneration.requested;
    auto& state = voiced ? p.sourceLearnState : p.musicLearnState;
    const int before = generation.load();

    p.inputPeakDb.store(-40.0f);
    // Each call counts as 50 ms: 29 calls make 1.45 s, and the next one reaches 1.5 s.
    for (int tick = 1; tick <= 29; ++tick) p.runAutoListen();
    EXPECT_EQ(state.load(), 0) << "a learn started before 1.5 s";
    p.runAutoListen();  // 1.5 s
    EXPECT_EQ(state.load(), 1);
    EXPECT_EQ(generation.load(), before + 1);
    EXPECT_EQ(p.detectedInputKind.load(), voiced ? 1 : 2);
    EXPECT_FALSE(p.autoListenArmed);
    // A learn started by auto listen only listens; it must not change parameters by itself.
    EXPECT_FALSE(voiced ? p.sourceLearnAutoApply.load() : p.musicLearnResultPending.load());

    for (int tick = 0; tick < 170; ++tick) p.runAutoListen();  // 10 s of sound in all
    EXPECT_EQ(generation.load(), before + 1);

    // Quiet while the learn still listens does not count; once it gave up, 4 s of quiet re-arm.
    p.inputPeakDb.store(-50.0f);
    // These 100 ticks are 5 s, longer than the 4 s needed, so only the running learn holds back
    // the re-arming.
    for (int tick = 0; tick < 100; ++tick) p.runAutoListen();
    EXPECT_FALSE(p.autoListenArmed);
    state.store(4);
    // 79 ticks are 3.95 s. Staying disarmed here also shows that the earlier 5 s of quiet were not
    // carried over.
    for (int tick = 1; tick <= 79; ++tick) p.runAutoListen();
    EXPECT_FALSE(p.autoListenArmed);
    p.runAutoListen();  // 4 s
    EXPECT_TRUE(p.autoListenArmed);
    EXPECT_EQ(p.detectedInputKind.load(), 0);
    EXPECT_EQ(generation.load(), before + 1);
  }
}

TEST_F(LiveLearnTest, AutoListenWaitsWhileUnpreparedOrWhileAResultIsShown) {
  Processor p;
  p.inputPeakDb.store(-20.0f);
  // 3 s of loud input, twice what a prepared processor needs to start a learn.
  for (int tick = 0; tick < 60; ++tick) p.runAutoListen();
  EXPECT_EQ(p.musicLearnState.load(), 0);
  EXPECT_TRUE(p.autoListenArmed);

  p.prepared.store(true);
  p.autoListenArmed = false;
  // State 3 is a finished learn whose result is on show; 10 s of quiet must not re-arm over it,
  // whereas state 4 lets the quiet count.
  p.sourceLearnState.store(3);
  p.inputPeakDb.store(-70.0f);
  for (int tick = 0; tick < 200; ++tick) p.runAutoListen();
  EXPECT_FALSE(p.autoListenArmed);
}

}  // namespace
