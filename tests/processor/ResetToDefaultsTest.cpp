#include <gtest/gtest.h>

#include <map>

#include "processor/PluginProcessor.h"
#include "tests/processor/StateTestSupport.h"

namespace {

using corvane::test::kParameterDefaults;
using corvane::test::setPlain;
using corvane::test::valueOf;

struct GestureCounter : juce::AudioProcessorListener {
  std::map<int, int> begins;
  std::map<int, int> ends;
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
  void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { ++begins[index]; }
  void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { ++ends[index]; }
};

TEST(ResetToDefaultsTest, EveryParameterAndEveryLearnAndCaptureReturnToRest) {
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor p;

  // Every parameter away from its default: the far end of its range, or the near end when the
  // default sits at the far end.
  for (auto* parameter : p.getParameters()) {
    const float normalisedDefault = parameter->getDefaultValue();
    parameter->setValueNotifyingHost(normalisedDefault > 0.5f ? 0.0f : 1.0f);
  }
  setPlain(p, "overdrive_mode", 2.0f);
  p.vocalOverdrive.setSettings({1, 1.0});

  p.sourceLearnState = 3;
  p.sourceLearnArmed = true;
  p.sourceLearnResultPending = true;
  p.sourceLearnAutoApply = true;
  p.preLearnValuesSaved = true;
  p.sourceLearnProgress = 1.0f;
  p.sourceLearnResult.profileIndex = 5;
  p.sourceLearnResult.confidence = 0.7f;
  p.musicLearnState = 1;
  p.musicLearnArmed = true;
  p.musicLearnResultPending = true;
  p.musicLearnProgress = 0.2f;
  p.detectedKey = 9;
  p.detectedMode = 2;
  p.detectedBpm = 140.0f;
  p.keyConfidence = 0.5f;
  p.bpmConfidence = 0.5f;
  p.profileHitMapAvailable = true;
  p.captureState = 1;
  p.captureArmed = true;
  p.captureBeginRequest = true;
  p.captureFinishRequest = true;
  p.captureProgress = 0.6f;
  p.capturedSeconds = 12.0f;
  p.captureFromFile = true;
  p.captureStartSeen = true;
  p.captureReachedEnd = true;
  p.captureFileLengthSamples = 48000;
  p.capturedSampleCount = 24000;
  p.overallBpm = 128.0f;
  p.overallBpmConfidence = 0.8f;
  p.masteringProfileActive = true;
  p.masteringProfileVersion = 1;
  p.appliedPremixEnergyDb = 1.5f;
  p.masteringProfileConfidence = 0.9f;
  p.masteringPredictedPeakControlDb = 3.0f;
  p.masteringProfileRelease = 140.0f;
  p.masteringProfileTransient = 0.7f;
  p.masteringProfileBassWeight = 5.0f;
  p.masteringProfileWarmth = -1.0f;
  p.masteringProfileFoundation = 1.0f;
  p.loudnessMeasuring = true;
  p.loudnessTargetReadouts.valid = true;
  p.loudnessTargetReadouts.onTarget = true;
  p.loudnessTargetReadouts.targetLufs = -11.0f;
  p.loudnessTargetReadouts.appliedGainDb = 3.0f;
  p.loudnessTargetReadouts.resultingLufs = -11.2f;
  p.loudnessTargetReadouts.remainingDb = 0.2f;
  p.monitorOriginalRequested = true;
  p.detectedInputKind = 1;
  // Left alone by the reset.
  p.captureResultReady = true;
  p.renderMonitorEnabled = false;
  p.gainMatchEnabled = true;
  const int sourceGeneration = p.sourceLearnGeneration.requested.load();
  const int musicGeneration = p.musicLearnGeneration.requested.load();
  const int captureGeneration = p.captureGeneration.requested.load();

  GestureCounter gestures;
  p.addListener(&gestures);
  p.resetParametersToDefaults();
  p.removeListener(&gestures);

  for (std::size_t i = 0; i < kParameterDefaults.size(); ++i) {
    EXPECT_FLOAT_EQ(valueOf(p, kParameterDefaults[i].id), kParameterDefaults[i].value) << kParameterDefaults[i].id;
    EXPECT_EQ(gestures.begins[static_cast<int>(i)], 1) << kParameterDefaults[i].id;
    EXPECT_EQ(gestures.ends[static_cast<int>(i)], 1) << kParameterDefaults[i].id;
  }

  EXPECT_EQ(p.sourceLearnGeneration.requested.load(), sourceGeneration + 1);
  EXPECT_EQ(p.sourceLearnState.load(), 0);
  EXPECT_FALSE(p.sourceLearnArmed.load());
  EXPECT_FALSE(p.sourceLearnResultPending.load());
  EXPECT_FALSE(p.sourceLearnAutoApply.load());
  EXPECT_TRUE(p.sourceLearnStopRequest.load());
  EXPECT_FALSE(p.preLearnValuesSaved.load());
  EXPECT_EQ(p.sourceLearnProgress.load(), 0.0f);
  EXPECT_EQ(p.sourceLearnResult.profileIndex.load(), 0);
  EXPECT_EQ(p.sourceLearnResult.confidence.load(), 0.0f);

  EXPECT_EQ(p.musicLearnGeneration.requested.load(), musicGeneration + 1);
  EXPECT_EQ(p.musicLearnState.load(), 0);
  EXPECT_FALSE(p.musicLearnArmed.load());
  EXPECT_FALSE(p.musicLearnResultPending.load());
  EXPECT_TRUE(p.musicLearnStopRequest.load());
  EXPECT_EQ(p.musicLearnProgress.load(), 0.0f);
  EXPECT_EQ(p.detectedKey.load(), -1);
  EXPECT_EQ(p.detectedMode.load(), 0);
  EXPECT_EQ(p.detectedBpm.load(), 0.0f);
  EXPECT_EQ(p.keyConfidence.load(), 0.0f);
  EXPECT_EQ(p.bpmConfidence.load(), 0.0f);

  EXPECT_GT(p.captureGeneration.requested.load(), captureGeneration);
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_FALSE(p.profileHitMapAvailable.load());
  EXPECT_FALSE(p.captureBeginRequest.load());
  EXPECT_FALSE(p.captureArmed.load());
  EXPECT_FALSE(p.captureFinishRequest.load());
  EXPECT_EQ(p.captureProgress.load(), 0.0f);
  EXPECT_EQ(p.capturedSeconds.load(), 0.0f);
  EXPECT_FALSE(p.captureFromFile.load());
  EXPECT_FALSE(p.captureStartSeen.load());
  EXPECT_FALSE(p.captureReachedEnd.load());
  EXPECT_EQ(p.captureFileLengthSamples.load(), 0);
  EXPECT_EQ(p.capturedSampleCount.load(), 0);
  EXPECT_EQ(p.captureProfile.load(), 1);  // the default capture source, Full Mix

  EXPECT_EQ(p.overallBpm.load(), 0.0f);
  EXPECT_EQ(p.overallBpmConfidence.load(), 0.0f);
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileVersion.load(), 0);
  EXPECT_EQ(p.appliedPremixEnergyDb.load(), 0.0f);
  EXPECT_EQ(p.masteringProfileConfidence.load(), 0.0f);
  EXPECT_EQ(p.masteringPredictedPeakControlDb.load(), 0.0f);
  EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
  EXPECT_EQ(p.masteringProfileTransient.load(), 0.8f);
  EXPECT_EQ(p.masteringProfileBassWeight.load(), 3.8f);
  EXPECT_EQ(p.masteringProfileWarmth.load(), 0.7f);
  EXPECT_EQ(p.masteringProfileFoundation.load(), 2.31f);

  EXPECT_FALSE(p.loudnessMeasuring);
  EXPECT_TRUE(p.loudnessMeasurementResetRequest.load());
  EXPECT_FALSE(p.loudnessTargetReadouts.valid.load());
  EXPECT_FALSE(p.loudnessTargetReadouts.onTarget.load());
  EXPECT_EQ(p.loudnessTargetReadouts.targetLufs.load(), -11.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.appliedGainDb.load(), 0.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.resultingLufs.load(), -120.0f);
  EXPECT_EQ(p.loudnessTargetReadouts.remainingDb.load(), 0.0f);
  EXPECT_FALSE(p.monitorOriginalRequested.load());
  EXPECT_EQ(p.detectedInputKind.load(), 0);

  const auto overdrive = p.overdriveSettingsFromParameters();
  EXPECT_EQ(overdrive.mode, 0);
  EXPECT_EQ(overdrive.drive, 0.75);
  EXPECT_TRUE(p.stageResetRequest.load());

  EXPECT_TRUE(p.captureResultReady.load());
  EXPECT_FALSE(p.renderMonitorEnabled.load());
  EXPECT_TRUE(p.gainMatchEnabled.load());
}

TEST(ResetToDefaultsTest, OverdriveSettingsFollowTheRoundedMode) {
  const juce::ScopedJuceInitialiser_GUI juce;
  CorvaneMelodrixAudioProcessor p;
  const struct {
    float mode;
    int expectedMode;
    double expectedDrive;
  } cases[] = {{0.0f, 0, 0.75}, {1.0f, 1, 0.75}, {2.0f, 1, 1.0}};
  for (const auto& c : cases) {
    setPlain(p, "overdrive_mode", c.mode);
    const auto settings = p.overdriveSettingsFromParameters();
    EXPECT_EQ(settings.mode, c.expectedMode) << c.mode;
    EXPECT_EQ(settings.drive, c.expectedDrive) << c.mode;
  }
}

}  // namespace
