/*
 * Forwards the editor's audio requests to the standalone holder, keeping no state but a reference,
 * so the holder must outlive this object.
 */
#include "app/HolderDevice.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <algorithm>

// The holder's header calls the plug-in factory, which the application defines.
#include "app/PluginFactory.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

HolderDevice::HolderDevice(juce::StandalonePluginHolder& holderToReach) noexcept : holder(holderToReach) {}

bool HolderDevice::outputPlaying() {
  auto* device = holder.deviceManager.getCurrentAudioDevice();
  return device != nullptr && device->isPlaying();
}

juce::String HolderDevice::openDefaultOutput() {
  int outputs = 1;
  // The first channel configuration wins over the processor's bus. With neither, the initial 1
  // stands, and a bus of 0 channels is raised to 1 below.
  if (!holder.channelConfiguration.isEmpty())
    outputs = holder.channelConfiguration.getReference(0).numOuts;
  else if (holder.processor != nullptr)
    outputs = holder.processor->getMainBusNumOutputChannels();
  // Requests no inputs; the returned text is the device manager's error, empty on success.
  return holder.deviceManager.initialiseWithDefaultDevices(0, std::max(1, outputs));
}

void HolderDevice::showDeviceDialog() { holder.showAudioSettingsDialog(); }

bool HolderDevice::inputMuted() const { return static_cast<bool>(holder.shouldMuteInput.getValue()); }

void HolderDevice::setInputMuted(bool muted) { holder.shouldMuteInput.setValue(muted); }
