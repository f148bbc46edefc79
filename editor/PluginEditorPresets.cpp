// The editor's preset side: the list box with its factory presets, preset files and save commands,
// and the previous and next buttons. The folder, the file rules and the factory values live in
// processor/FactoryPresets and session/PresetStore; what the list shows in editor/PresetListModel. Everything
// here runs on the message thread.
#include "editor/PluginEditor.h"
#include "editor/PresetListModel.h"
#include "processor/FactoryPresets.h"
#include "session/PresetStore.h"

namespace {

using corvane::editor::PresetListModel;
using corvane::session::PresetStore;

constexpr int kExportChoiceMp3_320 = 3;

void showWarning(const juce::String& title, const juce::String& message) {
  // A callback, even an empty one: without one the framework runs the box modally, in place.
  juce::AlertWindow::showAsync(
      juce::MessageBoxOptions::makeOptionsOk(juce::MessageBoxIconType::WarningIcon, title, message), [](int) {});
}

juce::String quoted(const juce::File& file) { return "\"" + file.getFileName() + "\""; }

}  // namespace

juce::File CorvaneMelodrixAudioProcessorEditor::presetDirectory() const { return PresetStore::userStore().folder(); }

bool CorvaneMelodrixAudioProcessorEditor::presetBelongsToThisUnit(const juce::String& name) {
  return PresetStore::belongsToThisUnit(name);
}

void CorvaneMelodrixAudioProcessorEditor::refreshPresetList(const juce::String& selectName) {
  presetFiles = PresetStore::userStore().list();
  const auto list = PresetListModel::build(presetFiles, selectName, currentPresetFile,
                                           PresetListModel::everyParameterAtDefault(audioProcessor));
  presetCombo.clear(juce::dontSendNotification);
  for (const auto& item : list.items) {
    if (item.id == 0)
      presetCombo.addSeparator();
    else
      presetCombo.addItem(item.text, item.id);
  }
  presetCombo.setSelectedId(list.selectedId, juce::dontSendNotification);
  currentPresetId = list.selectedId;
}

void CorvaneMelodrixAudioProcessorEditor::stepPreset(int direction) {
  std::vector<int> ids;
  for (int i = 0; i < presetCombo.getNumItems(); ++i) ids.push_back(presetCombo.getItemId(i));
  const int next = PresetListModel::step(ids, presetCombo.getSelectedId(), direction);
  if (next != 0) presetCombo.setSelectedId(next, juce::sendNotificationSync);
}

void CorvaneMelodrixAudioProcessorEditor::applyPresetChoice() {
  const int id = presetCombo.getSelectedId();
  switch (id) {
    case PresetListModel::kSaveId:
    case PresetListModel::kSaveAsId:
      presetCombo.setSelectedId(currentPresetId, juce::dontSendNotification);
      if (id == PresetListModel::kSaveId)
        saveCurrentPreset();
      else
        savePresetAs();
      return;
    case PresetListModel::kDefaultId:
      FactoryPresets::applyDefault(audioProcessor);
      currentPresetFile = juce::File();
      refreshPresetList(FactoryPresets::kDefaultName);
      showStatusNotice("DEFAULT PRESET RESTORED", false);
      return;
    case PresetListModel::kCleanUpId:
      FactoryPresets::applyCleanUp(audioProcessor);
      currentPresetFile = juce::File();
      refreshPresetList(FactoryPresets::kCleanUpName);
      showStatusNotice(juce::String("PRESET LOADED | ") + FactoryPresets::kCleanUpName, false);
      return;
    case PresetListModel::kNoxleyMasterId:
      FactoryPresets::applyNoxleyMaster(audioProcessor);
      // The export's format belongs to the standalone application's own export command.
      if (isStandalone) exportFormatChoice = kExportChoiceMp3_320;
      currentPresetFile = juce::File();
      refreshPresetList(FactoryPresets::kNoxleyMasterName);
      refreshFileBar();
      showStatusNotice("NOXLEY MASTER READY | FULL MIX | MP3 320 BOUNCE SAFE", false);
      return;
    default:
      if (id >= PresetListModel::kFirstFileId && id < PresetListModel::kFirstFileId + presetFiles.size())
        loadPresetFile(id - PresetListModel::kFirstFileId, id);
      return;
  }
}

void CorvaneMelodrixAudioProcessorEditor::loadPresetFile(int index, int id) {
  const auto file = presetFiles[index];
  juce::MemoryBlock bytes;
  // Checked before the processor sees them: a load of bytes that are no state would still end the
  // learns and drop the capture result and the mastering profile.
  const bool readable = PresetStore::read(file, bytes) && CorvaneMelodrixAudioProcessor::readSavedStateDocument(
                                                              bytes.getData(), static_cast<int>(bytes.getSize()))
                                                              .isValid();
  if (!readable) {
    presetCombo.setSelectedId(currentPresetId, juce::dontSendNotification);
    showStatusNotice("PRESET LOAD FAILED | " + file.getFileName(), true);
    showWarning("Preset failed", "Could not read " + quoted(file) + ".");
    return;
  }
  audioProcessor.setStateInformation(bytes.getData(), static_cast<int>(bytes.getSize()));
  currentPresetFile = file;
  currentPresetId = id;
  showStatusNotice("PRESET LOADED | " + file.getFileNameWithoutExtension(), false);
}

void CorvaneMelodrixAudioProcessorEditor::saveCurrentPreset() {
  if (currentPresetFile.getFullPathName().isEmpty()) {
    savePresetAs();
    return;
  }
  if (writePreset(currentPresetFile)) refreshPresetList(currentPresetFile.getFileNameWithoutExtension());
}

bool CorvaneMelodrixAudioProcessorEditor::writePreset(const juce::File& file) {
  juce::MemoryBlock bytes;
  audioProcessor.getStateInformation(bytes);
  // An empty state is no preset: the file keeps what it held. The box says why the save failed.
  if (const auto saved = PresetStore::write(file, bytes); !saved.saved()) {
    showStatusNotice("PRESET SAVE FAILED | " + file.getFileName(), true);
    showWarning("Save failed", PresetStore::saveFailedMessage(file, saved));
    return false;
  }
  currentPresetFile = file;
  showStatusNotice("PRESET SAVED | " + file.getFileNameWithoutExtension(), false);
  return true;
}

void CorvaneMelodrixAudioProcessorEditor::savePresetAs() {
  const auto store = PresetStore::userStore();
  const auto proposed = store.proposedSaveAsFile(currentPresetFile);
  // The framework's own dialog, as for import and export: its name box takes the keyboard.
  fileChooser = std::make_unique<juce::FileChooser>("Save preset as", proposed,
                                                    juce::String("*") + PresetStore::kExtension, false);
  const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                            juce::FileBrowserComponent::warnAboutOverwriting;
  launchFileChooser(chooserFlags, [safeThis = juce::Component::SafePointer(this)](const juce::FileChooser& chooser) {
    if (safeThis != nullptr) safeThis->savePresetAsChosen(chooser.getResult());
  });
}

void CorvaneMelodrixAudioProcessorEditor::savePresetAsChosen(const juce::File& chosen) {
  if (chosen.getFullPathName().isEmpty()) return;
  const auto target = PresetStore::withPresetExtension(chosen);
  if (target == chosen || !target.exists()) {
    savePresetAsTarget(target);
    return;
  }
  // The chooser warned about the name as chosen, not about the preset it becomes.
  auto options = juce::MessageBoxOptions::makeOptionsOkCancel(
      juce::MessageBoxIconType::WarningIcon, "Replace preset?",
      "A preset named " + quoted(target) + " already exists. Do you want to replace it?", "Replace", "Cancel");
  juce::AlertWindow::showAsync(options, [safeThis = juce::Component::SafePointer(this), target](int result) {
    if (safeThis != nullptr && result == 1) safeThis->savePresetAsTarget(target);
  });
}

void CorvaneMelodrixAudioProcessorEditor::savePresetAsTarget(const juce::File& target) {
  if (writePreset(target)) refreshPresetList(target.getFileNameWithoutExtension());
}
