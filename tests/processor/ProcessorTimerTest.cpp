/*
 * Drives the processor's timer callback by hand and checks what one tick does to its published
 * members. Most tests skip preparation and playback: they write the members directly, tick, and
 * read the atomics back, so each starts from exactly the state it sets up. The take, oversampling
 * and presence groups depend on ticks. The capture link group calls no tick at all, because there
 * the work happens inside the parameter write itself. In that group a write can change other
 * members, so the order of the setup lines matters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "processor/PluginProcessor.h"
#include "session/InstanceRegistry.h"
#include "tests/processor/StateTestSupport.h"

class ProcessorTimerTestAccess {
 public:
  // Runs one tick on the calling thread, so a test decides exactly how many have happened and
  // needs no message loop.
  static void tick(CorvaneMelodrixAudioProcessor& p) { p.timerCallback(); }
};

namespace {

using corvane::test::setPlain;
using corvane::test::valueOf;

class ProcessorTimerTest : public ::testing::Test {
 protected:
  // As a fixture member this is built before the test body and destroyed after it, so JUCE
  // outlives each processor declared in a body.
  juce::ScopedJuceInitialiser_GUI juce;
};

//==================================================================================================
// Take analysis

void recordTake(CorvaneMelodrixAudioProcessor& p, int length) {
  // A quiet 220 Hz tone: voiced, and far below the plan's loudness window.
  p.currentSampleRate = 48000.0;
  // The 16 extra zeros lie beyond the stored length: the length, not the buffer's size, says where
  // the take ends.
  p.vocalTakeBuffer.assign(static_cast<std::size_t>(length) + 16, 0.0f);
  // A peak of 0.02 is about -34 dBFS, and a sine's RMS lies 3 dB lower, near -37. Reaching -14
  // would need some 23 dB, which is why the installed plan shows the 12 dB cap.
  for (int n = 0; n < length; ++n)
    p.vocalTakeBuffer[static_cast<std::size_t>(n)] =
        0.02f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 220.0 * n / 48000.0));
  p.vocalTakeLength.store(length, std::memory_order_release);
  // The flag goes up last, after the samples and the length it vouches for.
  p.vocalTakeReady = true;
}

TEST_F(ProcessorTimerTest, AFinishedTakeBecomesTheInstalledPlan) {
  CorvaneMelodrixAudioProcessor p;
  recordTake(p, 2 * 48000);
  ProcessorTimerTestAccess::tick(p);

  EXPECT_FALSE(p.vocalTakeReady.load());
  EXPECT_TRUE(p.vocalMixPlan.isBuilt());
  EXPECT_TRUE(p.captureResultReady.load());
  // About -37 LUFS against a window of -14 to -12: the offset is capped at its 12 dB limit.
  EXPECT_DOUBLE_EQ(p.vocalMixPlan.loudnessOffsetDb(), 12.0);
}

TEST_F(ProcessorTimerTest, ATakeOfOneFrameIsNotAnalysedOneSampleMoreIs) {
  // 0.046 s at 48 kHz is about 2208 samples. The limit is strict: a take of exactly this length is
  // turned down and one sample more is analysed.
  const int frame = static_cast<int>(0.046 * 48000.0);
  {
    CorvaneMelodrixAudioProcessor p;
    recordTake(p, frame);
    ProcessorTimerTestAccess::tick(p);
    // The flag is cleared for a take that is too short as well, so the same take is not looked at
    // again on the next tick.
    EXPECT_FALSE(p.vocalTakeReady.load());
    EXPECT_FALSE(p.vocalMixPlan.isBuilt());
    EXPECT_FALSE(p.captureResultReady.load());
  }
  {
    CorvaneMelodrixAudioProcessor p;
    recordTake(p, frame + 1);
    ProcessorTimerTestAccess::tick(p);
    EXPECT_TRUE(p.vocalMixPlan.isBuilt());
    EXPECT_TRUE(p.captureResultReady.load());
  }
}

TEST_F(ProcessorTimerTest, NoTakeIsAnalysedUntilItIsReady) {
  CorvaneMelodrixAudioProcessor p;
  recordTake(p, 48000);
  // One second is long enough to analyse, so only the lowered flag can hold the plan back.
  p.vocalTakeReady = false;
  ProcessorTimerTestAccess::tick(p);
  EXPECT_FALSE(p.vocalMixPlan.isBuilt());
  EXPECT_FALSE(p.captureResultReady.load());
}

//==================================================================================================
// Oversampling factor and latency

void pretendPrepared(CorvaneMelodrixAudioProcessor& p) {
  // Fills in by hand what the latency sum reads. The three latencies differ, so a total shows
  // which ones went in: 96 alone, 96 + 7 = 103 for factor 2, 96 + 19 = 115 for factor 4.
  p.currentSampleRate = 48000.0;
  p.protectorLookaheadSamples = 96;
  p.oversampler2xLatency = 7;
  p.oversampler4xLatency = 19;
  p.oversamplingFactor = 1;
  p.prepared = true;
}

TEST_F(ProcessorTimerTest, TheOversamplingFactorSwitchesOnlyWhileNothingPlays) {
  CorvaneMelodrixAudioProcessor p;
  pretendPrepared(p);
  p.audioRunning = true;
  // The parameter holds a choice, not the factor: 0, 1 and 2 stand for factors 1, 2 and 4.
  setPlain(p, "oversample", 2.0f);
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(p.oversamplingFactor.load(), 1);
  EXPECT_EQ(p.getLatencySamples(), 0);

  p.audioRunning = false;
  // The parameter is not written again: the change was put off while audio ran, and this tick
  // picks it up from the current value.
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(p.oversamplingFactor.load(), 4);
  EXPECT_EQ(p.getLatencySamples(), 96 + 19);
  EXPECT_FLOAT_EQ(p.latencyMs.load(), static_cast<float>((96 + 19) * 1000.0 / 48000.0));

  setPlain(p, "oversample", 1.0f);
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(p.oversamplingFactor.load(), 2);
  EXPECT_EQ(p.getLatencySamples(), 96 + 7);

  setPlain(p, "oversample", 0.0f);
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(p.oversamplingFactor.load(), 1);
  EXPECT_EQ(p.getLatencySamples(), 96);
  // 96 samples * 1000 / 48000 is exactly 2 ms, so the lookahead remains in the latency without
  // oversampling.
  EXPECT_FLOAT_EQ(p.latencyMs.load(), 2.0f);
}

TEST_F(ProcessorTimerTest, AnOutOfRangeChoiceGivesNoOversampling) {
  CorvaneMelodrixAudioProcessor p;
  pretendPrepared(p);
  p.oversamplingFactor = 4;
  // The chain reads the raw value; the timer must not trust it to lie within the choices.
  for (const float raw : {7.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    // Set back to 4 on each pass, so that ending at 1 shows this raw value was handled and is not
    // left over from the pass before.
    p.oversamplingFactor = 4;
    // Stores into the raw value and not through the parameter, so a number outside the choices
    // reaches the timer. Converting a NaN to an integer is undefined in C++, so a range check has
    // to come before any such conversion.
    p.parameterValues.pointer(ParameterId::oversample)->store(raw);
    ProcessorTimerTestAccess::tick(p);
    EXPECT_EQ(p.oversamplingFactor.load(), 1) << raw;
  }
}

TEST_F(ProcessorTimerTest, AnUnpreparedProcessorKeepsItsFactor) {
  CorvaneMelodrixAudioProcessor p;
  pretendPrepared(p);
  // Everything but this flag is ready for a switch to factor 2, so the flag alone keeps the factor
  // at 1 and the latency unreported.
  p.prepared = false;
  setPlain(p, "oversample", 1.0f);
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(p.oversamplingFactor.load(), 1);
  EXPECT_EQ(p.getLatencySamples(), 0);
}

//==================================================================================================
// Presence

TEST_F(ProcessorTimerTest, PresenceIsPublishedEveryTickAndRolesEveryFifth) {
  CorvaneMelodrixAudioProcessor p;
  auto* slot = p.presenceSlot;
  ASSERT_NE(slot, nullptr);
  // Loud, pitched and confident input: what the fifth tick turns into the lead role.
  p.outputPeakDb = -10.0f;
  p.pitchReadout.pitchHz = 220.0f;
  p.pitchReadout.confidence = 0.9f;

  for (int tick = 1; tick <= 4; ++tick) {
    ProcessorTimerTestAccess::tick(p);
    EXPECT_EQ(slot->activityCount.load(), static_cast<std::uint64_t>(tick));
    EXPECT_EQ(slot->role.load(), corvane::session::PresenceSlot::none) << tick;
  }
  // The fifth tick is the first to assign a role. Voiced activity, updated on every tick, has by
  // now gone 0.1, 0.19, 0.271, 0.3439, 0.40951, as each voiced tick closes a tenth of the gap to
  // 1.
  ProcessorTimerTestAccess::tick(p);
  EXPECT_EQ(slot->role.load(), corvane::session::PresenceSlot::lead);
  EXPECT_EQ(slot->levelDb.load(), -10.0f);
  EXPECT_EQ(slot->pitchHz.load(), 220.0f);
  EXPECT_EQ(slot->pitchConfidence.load(), 0.9f);
  // Five voiced ticks: 1 - 0.9^5 of the way from 0 to 1.
  EXPECT_NEAR(slot->voicedActivity.load(), 1.0 - std::pow(0.9, 5), 1e-6);

  // Silence from here on, yet the role stays lead through ticks 6 to 9 and is only judged anew on
  // the tenth.
  p.outputPeakDb = -100.0f;
  p.pitchReadout.pitchHz = 0.0f;
  for (int tick = 6; tick <= 9; ++tick) {
    ProcessorTimerTestAccess::tick(p);
    EXPECT_EQ(slot->role.load(), corvane::session::PresenceSlot::lead) << tick;
  }
  ProcessorTimerTestAccess::tick(p);
  EXPECT_NE(slot->role.load(), corvane::session::PresenceSlot::lead);
  EXPECT_EQ(slot->activityCount.load(), 10u);
}

//==================================================================================================
// The capture parameters' link

TEST_F(ProcessorTimerTest, ChoosingFullMixKeepsTheProfileAndSwitchesCaptureModeOn) {
  CorvaneMelodrixAudioProcessor p;
  p.captureProfile = 1;  // as preparation leaves it for the default source
  setPlain(p, "capture_source", 0.0f);
  ASSERT_EQ(valueOf(p, "capture_mode"), 0.0f);
  // Set after the source has moved to 0, because leaving Full Mix clears an active mastering
  // profile and requests a stage reset.
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  p.stageResetRequest = false;
  const int generation = p.captureGeneration.requested.load();

  setPlain(p, "capture_source", 1.0f);

  // Writing the source also writes the mode, which notifies the listener a second time.
  // captureLinkGuard makes it ignore that echo, and it has to be down again afterwards or later
  // changes would be ignored too.
  EXPECT_EQ(valueOf(p, "capture_mode"), 1.0f);
  EXPECT_EQ(p.captureProfile.load(), 1);
  EXPECT_EQ(p.captureGeneration.requested.load(), generation + 1);  // one reset: the echo is ignored
  EXPECT_TRUE(p.masteringProfileActive.load());
  EXPECT_FALSE(p.stageResetRequest.load());
  EXPECT_FALSE(p.captureLinkGuard);
}

TEST_F(ProcessorTimerTest, ChoosingBassWithdrawsTheProfileAndRequestsAStageReset) {
  CorvaneMelodrixAudioProcessor p;
  ASSERT_EQ(valueOf(p, "capture_source"), 1.0f);
  p.captureProfile = 1;
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  p.masteringProfileRelease = 140.0f;
  p.profileHitMapAvailable = true;
  // Stands in for a running capture, which the change of source has to end.
  p.captureState = 1;
  p.captureArmed = true;
  p.stageResetRequest = false;
  const int generation = p.captureGeneration.requested.load();

  // Source 2 is not Full Mix, so the mode goes to 0 along with it; of the sources tried here only
  // 1 turns the mode on.
  setPlain(p, "capture_source", 2.0f);

  EXPECT_EQ(valueOf(p, "capture_mode"), 0.0f);
  EXPECT_EQ(p.captureProfile.load(), 2);
  EXPECT_EQ(p.captureGeneration.requested.load(), generation + 1);
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_FALSE(p.captureArmed.load());
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileVersion.load(), 0);
  EXPECT_FALSE(p.profileHitMapAvailable.load());
  EXPECT_TRUE(p.stageResetRequest.load());
}

TEST_F(ProcessorTimerTest, WritingTheCurrentSourceAgainLeavesARunningCapture) {
  CorvaneMelodrixAudioProcessor p;
  setPlain(p, "capture_source", 3.0f);
  // Set after the first write, since that one really changes the source and so resets the capture.
  p.captureState = 1;
  p.captureArmed = true;
  const int generation = p.captureGeneration.requested.load();

  // The host sends the same value again, as a notification and as a repeated write.
  setPlain(p, "capture_source", 3.0f);
  // Sends the notification with no new value behind it. A listener that reset the capture on each
  // notification would stop it here.
  p.parameterState.getParameter("capture_source")
      ->sendValueChangedMessageToListeners(p.parameterState.getParameter("capture_source")->getValue());

  EXPECT_EQ(p.captureState.load(), 1);
  EXPECT_TRUE(p.captureArmed.load());
  EXPECT_EQ(p.captureGeneration.requested.load(), generation);
}

TEST_F(ProcessorTimerTest, CaptureModeOffChoosesVocalAndClearsTheProfile) {
  CorvaneMelodrixAudioProcessor p;
  p.captureProfile = 1;
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  // Release and warmth start away from their resting values of 120 and 0.7, so clearing them is
  // visible.
  p.masteringProfileRelease = 140.0f;
  p.masteringProfileWarmth = -2.0f;
  p.stageResetRequest = false;
  const int generation = p.captureGeneration.requested.load();

  setPlain(p, "capture_mode", 0.0f);

  EXPECT_EQ(valueOf(p, "capture_source"), 0.0f);
  EXPECT_EQ(p.captureProfile.load(), 0);
  EXPECT_EQ(p.captureGeneration.requested.load(), generation + 1);
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileVersion.load(), 0);
  EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
  EXPECT_EQ(p.masteringProfileWarmth.load(), 0.7f);
  EXPECT_TRUE(p.stageResetRequest.load());

  // Back on: Full Mix again, nothing to clear.
  p.stageResetRequest = false;
  // The profile was already cleared on the way off, so returning to Full Mix has nothing to
  // withdraw and asks for no stage reset.
  setPlain(p, "capture_mode", 1.0f);
  EXPECT_EQ(valueOf(p, "capture_source"), 1.0f);
  EXPECT_EQ(p.captureProfile.load(), 1);
  EXPECT_FALSE(p.stageResetRequest.load());
}

TEST_F(ProcessorTimerTest, CaptureModeMatchingTheProfileOnlyAlignsTheSource) {
  CorvaneMelodrixAudioProcessor p;
  // The profile already says Vocal while the source parameter still says Full Mix.
  p.captureProfile = 0;
  p.captureState = 1;
  const int generation = p.captureGeneration.requested.load();
  // Mode 0 agrees with profile 0, so only the source parameter moves. What resets a capture is a
  // change of profile, not a change of parameter.
  p.parameterState.getParameter("capture_mode")->setValueNotifyingHost(0.0f);
  EXPECT_EQ(valueOf(p, "capture_source"), 0.0f);
  EXPECT_EQ(p.captureState.load(), 1);
  EXPECT_EQ(p.captureGeneration.requested.load(), generation);
}

}  // namespace
