#pragma once
// The standalone application's audio device, as far as the editor reaches it: whether the output
// plays, opening the default output, the device dialog and the live-input mute. The application
// implements it over the framework's standalone holder and hands it to StandaloneOutput; a plug-in
// host and a test harness have none. Message thread only.
#include <juce_core/juce_core.h>

namespace corvane::editor {

class StandaloneDevice {
 public:
  virtual ~StandaloneDevice() = default;

  /** Whether an output device is open and playing. */
  [[nodiscard]] virtual bool outputPlaying() = 0;
  /** Opens the default devices with no input and the application's outputs; the device layer's
      error text, empty when it reported none. */
  virtual juce::String openDefaultOutput() = 0;
  /** Opens the application's own audio and MIDI device dialog. */
  virtual void showDeviceDialog() = 0;
  /** The live-input mute, which the application applies at once. */
  [[nodiscard]] virtual bool inputMuted() const = 0;
  virtual void setInputMuted(bool muted) = 0;
};

}  // namespace corvane::editor
