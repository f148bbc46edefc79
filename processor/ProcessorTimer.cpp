// The processor's 50 ms housekeeping on the message thread: everything that may allocate, wait or
// take a while and so must not run on the audio thread. The listener keeps the two capture
// parameters, the old on/off `capture_mode` and the eight-way `capture_source`, in step.
#include <cmath>

#include "processor/PluginProcessor.h"

namespace {

constexpr float kVoicedActivitySmoothing = 0.1f;
constexpr int kTicksPerRoleRefresh = 5;  // 250 ms

}  // namespace

void CorvaneMelodrixAudioProcessor::timerCallback() {
  refreshAudioSuiteCaptureLockout();

  analyseFinishedTake();

  {
    const juce::ScopedLock lock(prepareLock);
    if (prepared.load() && !audioRunning.load()) {
      // A factor change re-prepares the oversampled stages; only done while nothing plays, so that
      // the host sees the latency change between takes, not in the middle of one.
      if (const int factor = chosenOversamplingFactor(); factor != oversamplingFactor.load())
        applyOversamplingLatency(factor);
    }
  }
  runCaptureFinish();

  applySourceLearnResult();
  if (prepared.load()) runAutoListen();
  applyMusicLearnResult();

  if (presenceSlot != nullptr) {
    const float pitchHz = pitchReadout.pitchHz.load();
    const float voiced = pitchHz > 0.0f ? 1.0f : 0.0f;
    voicedActivity += kVoicedActivitySmoothing * (voiced - voicedActivity);
    presenceSlot->publishActivity(outputPeakDb.load(), pitchHz, pitchReadout.confidence.load(), voicedActivity);
    if (presenceTickCount++ >= kTicksPerRoleRefresh - 1) {
      presenceTickCount = 0;
      corvane::session::InstanceRegistry::shared().refreshRoles();
    }
  }
}

void CorvaneMelodrixAudioProcessor::parameterChanged(const juce::String& parameterID, float newValue) {
  // The listener's own writes to the partner parameter come back here; they are not a user's choice.
  if (captureLinkGuard) return;

  const auto writePartner = [this](ParameterId id, float plainValue) {
    captureLinkGuard = true;
    writeParameterWithoutGesture(id, plainValue);
    captureLinkGuard = false;
  };

  if (parameterID == parameterIdText(ParameterId::captureSource)) {
    const int index = std::isfinite(newValue) ? std::clamp(juce::roundToInt(newValue), 0, 7) : 0;
    if (index == captureProfile.load()) return;
    resetCaptureState();
    captureProfile.store(index);
    writePartner(ParameterId::captureMode, index == 1 ? 1.0f : 0.0f);
    if (index != 1) {
      // Only a full mix carries a mastering profile and a bass-hit map.
      masteringProfileActive.store(false);
      masteringProfileVersion.store(0);
      profileHitMapAvailable.store(false);
      stageResetRequest.store(true, std::memory_order_release);
    }
  } else if (parameterID == parameterIdText(ParameterId::captureMode)) {
    const bool full = newValue >= 0.5f;
    writePartner(ParameterId::captureSource, full ? 1.0f : 0.0f);
    const int profile = full ? 1 : 0;
    if (captureProfile.load() == profile) return;
    resetCaptureState();
    captureProfile.store(profile);
    if (!full) {
      clearMasteringProfile();
      stageResetRequest.store(true, std::memory_order_release);
    }
  }
}
