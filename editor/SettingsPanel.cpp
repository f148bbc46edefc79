#include "editor/SettingsPanel.h"

CorvaneMelodrixAudioProcessorEditor::SettingsPanel::SettingsPanel(CorvaneMelodrixAudioProcessorEditor& owner)
    : editor(owner) {
  setTitle("Corvane settings");
}

CorvaneMelodrixAudioProcessorEditor::SettingsPanel::~SettingsPanel() = default;

void CorvaneMelodrixAudioProcessorEditor::SettingsPanel::refreshState() {}
