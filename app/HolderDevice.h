#pragma once
// The framework's standalone holder as the editor reaches the application's audio device: its
// device manager, its own device dialog and its live-input mute. The application hands one to the
// editor side (StandaloneOutput::use) for as long as its holder lives.
#include <juce_core/juce_core.h>

#include "editor/StandaloneDevice.h"

namespace juce {
class StandalonePluginHolder;
}

class HolderDevice final : public corvane::editor::StandaloneDevice {
 public:
  explicit HolderDevice(juce::StandalonePluginHolder& holderToReach) noexcept;

  [[nodiscard]] bool outputPlaying() override;
  /** As many outputs as the holder's first channel configuration names, else the processor's main
      output bus, at least one. */
  juce::String openDefaultOutput() override;
  void showDeviceDialog() override;
  [[nodiscard]] bool inputMuted() const override;
  void setInputMuted(bool muted) override;

 private:
  juce::StandalonePluginHolder& holder;
};
