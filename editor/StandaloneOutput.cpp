/*
 * Answers for the audio output by forwarding to one device pointer that the whole process shares.
 * The pointer is not owned here, so `use` must be called with null before the device is destroyed.
 * Without a device, queries report failure or false and commands do nothing.
 */
#include "editor/StandaloneOutput.h"

#include "editor/StandaloneDevice.h"

namespace corvane::editor {

namespace {

// Set and read on the message thread only.
StandaloneDevice* handedOver = nullptr;

}  // namespace

void StandaloneOutput::use(StandaloneDevice* device) noexcept { handedOver = device; }

StandaloneOutput::Check StandaloneOutput::ensureRunning() {
  auto* device = handedOver;
  if (device == nullptr) return {false, "The standalone audio host is unavailable."};

  juce::String error;
  if (!device->outputPlaying()) error = device->openDefaultOutput();
  // The device is asked again after opening, so one that plays counts as success even if opening
  // returned an error text.
  if (device->outputPlaying()) return {true, {}};
  return {false, error.isNotEmpty() ? error : juce::String("The selected output device did not start.")};
}

bool StandaloneOutput::holderExists() { return handedOver != nullptr; }

void StandaloneOutput::showDeviceDialog() {
  if (handedOver != nullptr) handedOver->showDeviceDialog();
}

bool StandaloneOutput::inputMuted() { return handedOver != nullptr && handedOver->inputMuted(); }

void StandaloneOutput::toggleInputMute() {
  if (handedOver != nullptr) handedOver->setInputMuted(!handedOver->inputMuted());
}

}  // namespace corvane::editor
