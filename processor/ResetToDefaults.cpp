// Back to a clean slate before a factory preset writes its own values: every parameter at its
// default and every learn, capture, tempo and applied profile at rest.
#include "processor/PluginProcessor.h"

corvane::dsp::VocalOverdriveSettings CorvaneMelodrixAudioProcessor::overdriveSettingsFromParameters() const noexcept {
  corvane::dsp::VocalOverdriveSettings settings;
  const int choice = parameterValues.choice(ParameterId::overdriveMode);
  settings.mode = choice > 0 ? 1 : 0;
  settings.drive = choice >= 2 ? 1.0 : 0.75;  // "Hard" from the third choice on
  return settings;
}

void CorvaneMelodrixAudioProcessor::resetParametersToDefaults() {
  returnToRestForNewSettings();

  for (auto* parameter : getParameters()) {
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost(parameter->getDefaultValue());
    parameter->endChangeGesture();
  }

  applySettingsForNewValues();
}
