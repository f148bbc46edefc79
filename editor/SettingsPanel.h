#pragma once
// The editor's overlay for everything without a place on the faceplate. The editor builds it once,
// hidden, centres it in every layout and shows or hides it from the gear button.
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PluginEditor.h"

class CorvaneMelodrixAudioProcessorEditor::SettingsPanel : public juce::Component {
 public:
  explicit SettingsPanel(CorvaneMelodrixAudioProcessorEditor& owner);
  ~SettingsPanel() override;

  /** Brings every control of the panel up to date with the processor and the editor. */
  void refreshState();

 private:
  CorvaneMelodrixAudioProcessorEditor& editor;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPanel)
};
