/*
 * Checks a processor that has been constructed but not prepared for playback: its initial
 * published values, its answers to the host, its block counter, its undo history and its
 * destruction. The tests read the processor's members directly, loading the atomic ones. Each test
 * builds its own processor as a local object, so the end of its life falls inside the test and can
 * be observed too.
 */
#include <gtest/gtest.h>

#include <thread>

#include "processor/PluginProcessor.h"
#include "session/InstanceRegistry.h"

namespace {

// Holds only the JUCE initialiser. Processors are locals of the tests and are therefore gone
// before the message system is shut down.
class PluginProcessorTest : public ::testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
};

TEST_F(PluginProcessorTest, ConstructsHeadlessWithThePublishedInitialValues) {
  // The registry is shared by the whole process, so the test compares with the count found at the
  // start and does not assume zero.
  const auto slotsBefore = corvane::session::InstanceRegistry::shared().size();
  {
    CorvaneMelodrixAudioProcessor p;
    // Construction alone takes a slot; the check after the inner scope shows that destruction
    // gives it back.
    EXPECT_EQ(corvane::session::InstanceRegistry::shared().size(), slotsBefore + 1);
    ASSERT_NE(p.presenceSlot, nullptr);

    EXPECT_EQ(p.getName(), "Corvane Audio Melodrix");
    // Stereo in, stereo out until a host asks otherwise: a host that takes the default layout runs
    // one instance on a stereo track.
    EXPECT_EQ(p.getTotalNumInputChannels(), 2);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.parameterState.state.getType().toString(), "CORVANE_STATE");
    // A missing property would convert to 0, so this also proves that the property is present.
    EXPECT_EQ(static_cast<int>(p.parameterState.state.getProperty("front_controls_version")), 3);

    // The meters hold decibels, so their resting value is a low negative number; 0 would show as a
    // loud signal.
    EXPECT_EQ(p.inputMeterDb.load(), -72.0f);
    EXPECT_EQ(p.outputMeterDb.load(), -72.0f);
    EXPECT_EQ(p.inputPeakDb.load(), -72.0f);
    EXPECT_EQ(p.outputPeakDb.load(), -72.0f);
    EXPECT_EQ(p.pitchReadout.pitchHz.load(), 0.0f);
    EXPECT_EQ(p.pitchReadout.tempoBpm.load(), 0.0f);
    EXPECT_EQ(p.pitchReadout.keyTonic.load(), -1);
    EXPECT_EQ(p.pitchReadout.confidence.load(), 0.0f);
    EXPECT_EQ(p.detectedKey.load(), -1);
    EXPECT_EQ(p.detectedMode.load(), 0);
    EXPECT_TRUE(p.renderMonitorEnabled.load());
    EXPECT_FALSE(p.gainMatchEnabled.load());
    EXPECT_FALSE(p.monitorOriginalRequested.load());

    // The order has to match expectedLearned below, as the two arrays are compared by index.
    const float learned[] = {p.sourceLearnResult.cleanup,         p.sourceLearnResult.noiseFloorDb,
                             p.sourceLearnResult.targetLevelDb,   p.sourceLearnResult.highPassHz,
                             p.sourceLearnResult.studioCharacter, p.sourceLearnResult.preampDrive,
                             p.sourceLearnResult.optoAmount};
    // The same numbers as the defaults of cleanup, noise_floor, target_level, high_pass,
    // studio_character, preamp_drive and opto_amount, so an unlearned result agrees with untouched
    // parameters.
    const float expectedLearned[] = {20.0f, -55.0f, -18.0f, 65.0f, 55.0f, 35.0f, 40.0f};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(learned[i], expectedLearned[i]) << i;
    EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 0);

    EXPECT_FALSE(p.masteringProfileActive.load());
    EXPECT_EQ(p.masteringProfileVersion.load(), 0);
    EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
    EXPECT_EQ(p.masteringProfileTransient.load(), 0.8f);
    EXPECT_EQ(p.masteringProfileBassWeight.load(), 3.8f);
    EXPECT_EQ(p.masteringProfileWarmth.load(), 0.7f);
    EXPECT_EQ(p.masteringProfileFoundation.load(), 2.31f);
    EXPECT_FALSE(p.profileHitMapAvailable.load());

    EXPECT_EQ(p.referenceMatchIndex.load(), -1);
    // The value and its target start equal, so there is no movement waiting to happen.
    EXPECT_EQ(p.referencePresenceToAir.load(), 1.0f);
    EXPECT_EQ(p.referencePresenceToAirTarget.load(), 1.0f);
    // Construction starts no reference thread; prepareToPlay does. An instance that a host only
    // scans therefore stays without it.
    EXPECT_FALSE(p.referenceThread.isThreadRunning());
    EXPECT_FALSE(p.fileReadThread.isThreadRunning());

    // Starting values for use before the host has named its own; prepared stays false until
    // prepareToPlay.
    EXPECT_EQ(p.currentSampleRate, 48000.0);
    EXPECT_EQ(p.maxBlockSize, 512);
    EXPECT_EQ(p.oversamplingFactor.load(), 1);
    EXPECT_FALSE(p.prepared.load());
    EXPECT_FALSE(p.audioRunning.load());
    EXPECT_EQ(p.captureState.load(), 0);
    EXPECT_FALSE(p.captureLockout.load());
    EXPECT_EQ(p.offlineRenderCount, -1);
    EXPECT_EQ(p.vocalTakeLength.load(), 0);
    EXPECT_FALSE(p.vocalTakeReady.load());
    EXPECT_FALSE(p.fileLoaded.load());
    EXPECT_EQ(p.fileChannelCount.load(), 0);
    EXPECT_EQ(p.analysisRingWritePosition.load(), 0u);
    EXPECT_EQ(p.analysisRingSampleRate.load(), 48000.0);
    EXPECT_EQ(p.waveformColumnLength, 200);
    EXPECT_EQ(p.processedBlockCount.load(), 0u);
    // Still 1 here although the rate reads 48000: the factor of 2 for that rate is set by
    // preparation.
    EXPECT_EQ(p.pitchFeed.decimation(), 1);
    EXPECT_EQ(p.pitchFeed.lowPassCoefficient(), 1.0);
    // Choice indices start at 0, so -1 equals none of them.
    EXPECT_EQ(p.lastKeyChoice, -1);
    EXPECT_EQ(p.lastScaleChoice, -1);
    EXPECT_TRUE(p.autoListenArmed);
    EXPECT_EQ(p.inputRmsDb, -120.0f);
    // The history is empty until the first record call, which supplies the state that later undo
    // steps return to.
    EXPECT_FALSE(p.editHistory.hasCurrentSnapshot());
    EXPECT_FALSE(p.editHistory.canUndo());
  }
  EXPECT_EQ(corvane::session::InstanceRegistry::shared().size(), slotsBefore);
}

TEST_F(PluginProcessorTest, DestructionStopsARunningReferenceThreadFirst) {
  // A started reference thread with its client attached must be stopped before the client and the
  // buffer it reads are gone; under the sanitizers a wrong order shows as a use after free.
  for (int round = 0; round < 3; ++round) {
    // Declared inside the loop, so each round ends with a destruction while the thread is running.
    CorvaneMelodrixAudioProcessor p;
    // Buffer, client and thread are set up by hand because this test does not call prepareToPlay,
    // which would normally do it.
    p.referenceBuffer.setSize(2, 4800);
    p.referenceThread.addTimeSliceClient(&p.referenceAnalyser);
    p.referenceThread.startThread();
    // Gives the new thread time to get going, so that destruction meets a live thread and not one
    // still starting.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SUCCEED();
}

// All answers but one are constant. The tail length follows side_harmonics: none while it is Off,
// half a second at Low.
TEST_F(PluginProcessorTest, FixedAnswersToTheHost) {
  CorvaneMelodrixAudioProcessor p;
  EXPECT_FALSE(p.acceptsMidi());
  EXPECT_FALSE(p.producesMidi());
  EXPECT_EQ(p.getNumPrograms(), 1);
  EXPECT_EQ(p.getCurrentProgram(), 0);
  EXPECT_EQ(p.getProgramName(0), "Default");
  EXPECT_TRUE(p.hasEditor());

  EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
  p.parameterState.getParameter("side_harmonics")->setValueNotifyingHost(0.5f);  // Low
  EXPECT_EQ(p.getTailLengthSeconds(), 0.5);

  using Set = juce::AudioChannelSet;
  // Mono to mono, mono to stereo and stereo to stereo are accepted. Folding stereo down to mono, a
  // disabled input and surround are refused.
  const struct {
    Set in, out;
    bool accepted;
  } layouts[] = {{Set::mono(), Set::mono(), true},        {Set::mono(), Set::stereo(), true},
                 {Set::stereo(), Set::stereo(), true},    {Set::stereo(), Set::mono(), false},
                 {Set::disabled(), Set::stereo(), false}, {Set::create5point1(), Set::create5point1(), false}};
  for (const auto& row : layouts) {
    // One bus each way, because JUCE rejects a layout whose bus counts differ from the processor's
    // before asking the processor itself.
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(row.in);
    layout.outputBuses.add(row.out);
    EXPECT_EQ(p.checkBusesLayoutSupported(layout), row.accepted)
        << row.in.getDescription() << " -> " << row.out.getDescription();
  }
}

// The processor is unprepared and the first block has no samples, yet both calls count: the
// counter must not depend on preparation or on there being audio.
TEST_F(PluginProcessorTest, EveryBlockIsCountedAnEmptyOneIncluded) {
  CorvaneMelodrixAudioProcessor p;
  juce::AudioBuffer<float> empty(1, 0);
  juce::AudioBuffer<float> block(1, 64);
  // A new AudioBuffer does not clear its memory, so the samples would otherwise be undefined.
  block.clear();
  juce::MidiBuffer midi;
  p.processBlock(empty, midi);
  p.processBlock(block, midi);
  EXPECT_EQ(p.processedBlockCount.load(), 2u);
}

TEST_F(PluginProcessorTest, EditHistoryUndoesParameterMovesOnTheLiveTree) {
  CorvaneMelodrixAudioProcessor p;
  auto* output = p.parameterState.getParameter("output");
  // Fetched once and read after each undo, which proves that undo writes into the existing
  // parameter value and leaves the pointer valid.
  auto* value = p.parameterValues.pointer(ParameterId::output);
  ASSERT_NE(output, nullptr);
  // The first record stores the untouched state, output at 0 dB; without it the second undo would
  // have nothing to return to.
  p.editHistory.record(p.parameterState, false);
  // The host's path takes normalised values: on the range -12 to 6, 3 dB becomes 15/18 = 0.833.
  output->setValueNotifyingHost(output->convertTo0to1(3.0f));
  p.editHistory.record(p.parameterState, false);
  output->setValueNotifyingHost(output->convertTo0to1(-6.0f));
  p.editHistory.record(p.parameterState, false);
  EXPECT_NEAR(value->load(), -6.0f, 1e-4);

  ASSERT_TRUE(p.editHistory.undo(p.parameterState));
  EXPECT_NEAR(value->load(), 3.0f, 1e-4);
  ASSERT_TRUE(p.editHistory.undo(p.parameterState));
  EXPECT_NEAR(value->load(), 0.0f, 1e-4);
  // The installed state is what the history holds: the next tick records nothing.
  p.editHistory.record(p.parameterState, false);
  // Two undos leave two steps to redo. Had the record call above taken the restored state for a
  // new edit, the redo steps would be lost.
  EXPECT_EQ(p.editHistory.redoCount(), 2u);
  ASSERT_TRUE(p.editHistory.redo(p.parameterState));
  EXPECT_NEAR(value->load(), 3.0f, 1e-4);
}

}  // namespace
