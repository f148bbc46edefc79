// Back to a clean slate before a factory preset writes its own values: every parameter at its
// default and every learn, capture, tempo and applied profile at rest.
#include "processor/PluginProcessor.h"

corvane::dsp::VocalOverdriveSettings CorvaneMelodrixAudioProcessor::overdriveSettingsFromParameters() const noexcept {
  corvane::dsp::VocalOverdriveSettings settings;
  settings.drive = 0.75;
  if (const auto* mode = parameterValue("overdrive_mode")) {
    const float value = mode->load();
    const int choice = std::isfinite(value) ? juce::roundToInt(value) : 0;
    settings.mode = choice > 0 ? 1 : 0;
    settings.drive = choice >= 2 ? 1.0 : 0.75;  // "Hard" from the third choice on
  }
  return settings;
}

void CorvaneMelodrixAudioProcessor::resetParametersToDefaults() {
  sourceLearnGeneration.requested.fetch_add(1);
  sourceLearnArmed.store(false);
  sourceLearnResultPending.store(false);
  sourceLearnAutoApply.store(false);
  sourceLearnStopRequest.store(true);
  preLearnValuesSaved.store(false);
  sourceLearnProgress.store(0.0f);
  sourceLearnResult.profileIndex.store(0);
  sourceLearnResult.confidence.store(0.0f);
  sourceLearnState.store(0);

  musicLearnGeneration.requested.fetch_add(1);
  musicLearnResultPending.store(false);
  musicLearnArmed.store(false);
  musicLearnStopRequest.store(true);
  musicLearnProgress.store(0.0f);
  detectedKey.store(-1);
  detectedMode.store(0);
  detectedBpm.store(0.0f);
  keyConfidence.store(0.0f);
  bpmConfidence.store(0.0f);
  musicLearnState.store(0);

  resetCaptureState();

  overallBpm.store(0.0f);
  overallBpmConfidence.store(0.0f);

  masteringProfileActive.store(false);
  masteringProfileVersion.store(0);
  appliedPremixEnergyDb.store(0.0f);
  masteringProfileConfidence.store(0.0f);
  masteringPredictedPeakControlDb.store(0.0f);
  masteringProfileRelease.store(120.0f);
  masteringProfileTransient.store(0.8f);
  masteringProfileBassWeight.store(3.8f);
  masteringProfileWarmth.store(0.7f);
  masteringProfileFoundation.store(2.31f);

  loudnessMeasuring = false;
  loudnessMeasurementResetRequest.store(true, std::memory_order_release);
  loudnessTargetReadouts.valid.store(false);
  loudnessTargetReadouts.onTarget.store(false);
  loudnessTargetReadouts.appliedGainDb.store(0.0f);
  loudnessTargetReadouts.resultingLufs.store(-120.0f);
  loudnessTargetReadouts.remainingDb.store(0.0f);

  monitorOriginalRequested.store(false);
  detectedInputKind.store(0);

  for (auto* parameter : getParameters()) {
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->getDefaultValue());
    parameter->endChangeGesture();
  }

  {
    // The chain refreshes these settings at the start of every block; holding the callback lock
    // keeps this refresh from interleaving with one.
    const juce::ScopedLock lock(getCallbackLock());
    updateStudioChainTargets(readRoutingSnapshot());
    vocalOverdrive.setSettings(overdriveSettingsFromParameters());
  }

  stageResetRequest.store(true, std::memory_order_release);
}
