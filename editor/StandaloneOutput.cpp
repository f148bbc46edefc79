#include "editor/StandaloneOutput.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>

// The holder's header calls the plug-in factory, which the application defines.
#include "app/PluginFactory.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace corvane::editor {

StandaloneOutput::Check StandaloneOutput::ensureRunning() {
  auto* holder = juce::StandalonePluginHolder::getInstance();
  if (holder == nullptr) return {false, "The standalone audio host is unavailable."};

  auto& devices = holder->deviceManager;
  const auto playing = [&devices] {
    auto* device = devices.getCurrentAudioDevice();
    return device != nullptr && device->isPlaying();
  };
  juce::String error;
  if (!playing()) {
    int outputs = 1;
    if (!holder->channelConfiguration.isEmpty())
      outputs = holder->channelConfiguration.getReference(0).numOuts;
    else if (holder->processor != nullptr)
      outputs = holder->processor->getMainBusNumOutputChannels();
    error = devices.initialiseWithDefaultDevices(0, std::max(1, outputs));
  }
  if (playing()) return {true, {}};
  return {false, error.isNotEmpty() ? error : juce::String("The selected output device did not start.")};
}

bool StandaloneOutput::holderExists() { return juce::StandalonePluginHolder::getInstance() != nullptr; }

void StandaloneOutput::showDeviceDialog() {
  if (auto* holder = juce::StandalonePluginHolder::getInstance()) holder->showAudioSettingsDialog();
}

bool StandaloneOutput::inputMuted() {
  auto* holder = juce::StandalonePluginHolder::getInstance();
  return holder != nullptr && static_cast<bool>(holder->shouldMuteInput.getValue());
}

void StandaloneOutput::toggleInputMute() {
  if (auto* holder = juce::StandalonePluginHolder::getInstance())
    holder->shouldMuteInput.setValue(!static_cast<bool>(holder->shouldMuteInput.getValue()));
}

}  // namespace corvane::editor
