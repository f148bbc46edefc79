#pragma once
// The standalone application's audio output as the play button needs it: running, or started from
// the default devices when it is not. Reaches the framework's standalone holder, which owns the
// device manager; in a plug-in host there is none.
#include <juce_core/juce_core.h>

namespace corvane::editor {

class StandaloneOutput {
 public:
  /** Whether an output device plays now, and when not, why. */
  struct Check {
    bool playing = false;
    juce::String error;  // the device layer's text, or this class's own; empty when playing
  };

  /** With the holder's device stopped or missing, opens the default devices with no input and as
      many outputs as the holder's first channel configuration names (else the processor's main
      output bus), at least one. Message thread. */
  [[nodiscard]] static Check ensureRunning();

  /** Whether a standalone holder exists (never in a plug-in host or a test harness). */
  [[nodiscard]] static bool holderExists();
  /** Opens the holder's own audio and MIDI device dialog; nothing without a holder. */
  static void showDeviceDialog();
  /** The holder's live-input mute; false without a holder. */
  [[nodiscard]] static bool inputMuted();
  /** Flips the holder's live-input mute, which the holder applies at once; nothing without a
      holder. */
  static void toggleInputMute();
};

}  // namespace corvane::editor
