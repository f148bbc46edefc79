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
  endLearnsForNewSettings();

  resetCaptureState();

  overallBpm.store(0.0f);
  overallBpmConfidence.store(0.0f);

  clearMasteringProfile();
  appliedPremixEnergyDb.store(0.0f);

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
