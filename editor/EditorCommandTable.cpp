#include "editor/EditorCommandTable.h"

#include <array>

namespace corvane::editor {
namespace {

using juce::ModifierKeys;

constexpr auto kCtrl = ModifierKeys::commandModifier;
constexpr auto kCtrlShift =
    static_cast<ModifierKeys::Flags>(ModifierKeys::commandModifier | ModifierKeys::shiftModifier);

// Ctrl+Shift+Z and Ctrl+Y both redo, as Linux desktop programs do.
const std::array<CommandKey, 3> kRows{{
    {'Z', kCtrl, EditorCommand::undo, {}},
    {'Z', kCtrlShift, EditorCommand::redo, {}},
    {'Y', kCtrl, EditorCommand::redo, {}},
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
    return row.command;
  }
  return EditorCommand::none;
}

}  // namespace corvane::editor
