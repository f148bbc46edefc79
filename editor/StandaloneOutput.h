#pragma once
// The standalone application's audio output as the play button and the settings panel need it:
// running, or started from the default devices when it is not, the device dialog and the input
// mute. Reaches the device the application hands over through `use`; in a plug-in host there is
// none. Message thread only.
#include <juce_core/juce_core.h>

namespace corvane::editor {

class StandaloneDevice;

class StandaloneOutput {
 public:
  /** Whether an output device plays now, and when not, why. */
  struct Check {
    bool playing = false;
    juce::String error;  // the device layer's text, or this class's own; empty when playing
  };

  /** The application's device from now on, or none (null). The application hands it over once it
      has made its standalone holder and takes it back before the holder goes. */
  static void use(StandaloneDevice* device) noexcept;

  /** With the device stopped, opens the default devices with no input (and as many outputs as
      the application's channel configuration names). Message thread. */
  [[nodiscard]] static Check ensureRunning();

  /** Whether the application handed over a device (never in a plug-in host or a test harness). */
  [[nodiscard]] static bool holderExists();
  /** Opens the application's own audio and MIDI device dialog; nothing without a device. */
  static void showDeviceDialog();
  /** The application's live-input mute; false without a device. */
  [[nodiscard]] static bool inputMuted();
  /** Flips the live-input mute, which the application applies at once; nothing without a device. */
  static void toggleInputMute();
};

}  // namespace corvane::editor
