#include "editor/EditorCommandTable.h"

#include <array>

namespace corvane::editor {
namespace {

using juce::ModifierKeys;

constexpr auto kCtrl = ModifierKeys::commandModifier;
constexpr auto kCtrlShift =
    static_cast<ModifierKeys::Flags>(ModifierKeys::commandModifier | ModifierKeys::shiftModifier);

// Ctrl+Shift+Z and Ctrl+Y both redo, as Linux desktop programs do. The file keys belong to the
// standalone application, whose file side a plug-in host does not have; Space and Home stay with a
// text entry that has the focus. The preset keys are the list's SAVE and SAVE AS; in a plug-in
// host Ctrl+S saves the host's project.
// Escape closes the settings panel (and is the host's or the focused control's otherwise), also
// while a combo box of the panel has the focus; Ctrl+, is the desktop's settings key.
const std::array<CommandKey, 11> kRows{{
    {'Z', kCtrl, EditorCommand::undo, {}},
    {'Z', kCtrlShift, EditorCommand::redo, {}},
    {'Y', kCtrl, EditorCommand::redo, {}},
    {'O', kCtrl, EditorCommand::importAudio, {true, false, false}},
    {'E', kCtrl, EditorCommand::exportAudio, {true, true, false}},
    {juce::KeyPress::spaceKey, ModifierKeys::noModifiers, EditorCommand::togglePlayback, {true, true, true}},
    {juce::KeyPress::homeKey, ModifierKeys::noModifiers, EditorCommand::rewindPlayback, {true, true, true}},
    {'S', kCtrl, EditorCommand::savePreset, {true, false, false}},
    {'S', kCtrlShift, EditorCommand::savePresetAs, {true, false, false}},
    {',', kCtrl, EditorCommand::toggleSettings, {}},
    {juce::KeyPress::escapeKey, ModifierKeys::noModifiers, EditorCommand::closeSettings, {false, false, false, true}},
}};

constexpr int kMatchedModifiers =
    ModifierKeys::shiftModifier | ModifierKeys::commandModifier | ModifierKeys::altModifier;

int upperKeyCode(int keyCode) noexcept { return keyCode >= 'a' && keyCode <= 'z' ? keyCode - 'a' + 'A' : keyCode; }

}  // namespace

std::span<const CommandKey> EditorCommandTable::rows() noexcept { return kRows; }

EditorCommand EditorCommandTable::commandFor(const juce::KeyPress& key, const CommandContext& context) noexcept {
  if (context.modalWindowUp) return EditorCommand::none;
  const int code = upperKeyCode(key.getKeyCode());
  const int modifiers = key.getModifiers().getRawFlags() & kMatchedModifiers;
  for (const auto& row : kRows) {
    if (row.keyCode != code || (row.modifiers & kMatchedModifiers) != modifiers) continue;
    if (row.needs.standalone && !context.standalone) continue;
    if (row.needs.file && !context.fileImported) continue;
    if (row.needs.noTextEntry && context.textEntryFocused) continue;
    if (row.needs.settingsShown && !context.settingsShown) continue;
    return row.command;
  }
  return EditorCommand::none;
}

}  // namespace corvane::editor
