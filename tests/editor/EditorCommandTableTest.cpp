// The keyboard table: which key runs which command in which situation. Each part of the editor that
// adds rows to the table adds its cases here.
#include "editor/EditorCommandTable.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

using juce::KeyPress;
using juce::ModifierKeys;

constexpr int kCtrl = ModifierKeys::commandModifier;
constexpr int kShift = ModifierKeys::shiftModifier;
constexpr int kAlt = ModifierKeys::altModifier;

constexpr CommandContext kStandaloneWithFile{true, true, false};
constexpr CommandContext kStandaloneWithoutFile{true, false, false};
constexpr CommandContext kPlugin{false, false, false};
constexpr CommandContext kModal{true, true, true};

TEST(EditorCommandTable, KeysRunTheirCommandsWhereTheyApply) {
  struct Case {
    const char* name;
    int keyCode;
    int modifiers;
    CommandContext context;
    EditorCommand command;
  };
  for (const auto& c : {
           Case{"Ctrl+Z undoes", 'Z', kCtrl, kStandaloneWithFile, EditorCommand::undo},
           Case{"Ctrl+Z with a lower-case key code", 'z', kCtrl, kStandaloneWithFile, EditorCommand::undo},
           Case{"Ctrl+Z undoes in a plug-in", 'Z', kCtrl, kPlugin, EditorCommand::undo},
           Case{"Ctrl+Z undoes without a file", 'Z', kCtrl, kStandaloneWithoutFile, EditorCommand::undo},
           Case{"Ctrl+Shift+Z redoes", 'Z', kCtrl | kShift, kStandaloneWithFile, EditorCommand::redo},
           Case{"Ctrl+Shift+Z redoes in a plug-in", 'Z', kCtrl | kShift, kPlugin, EditorCommand::redo},
           Case{"Ctrl+Y redoes", 'Y', kCtrl, kStandaloneWithoutFile, EditorCommand::redo},
           Case{"Ctrl+Y redoes in a plug-in", 'y', kCtrl, kPlugin, EditorCommand::redo},
           Case{"Z alone is a key for the focused control", 'Z', 0, kStandaloneWithFile, EditorCommand::none},
           Case{"Shift+Z alone does nothing", 'Z', kShift, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+Alt+Z is not undo", 'Z', kCtrl | kAlt, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+Shift+Y is not redo", 'Y', kCtrl | kShift, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+X has no command", 'X', kCtrl, kStandaloneWithFile, EditorCommand::none},
           Case{"no undo while a modal window is up", 'Z', kCtrl, kModal, EditorCommand::none},
           Case{"no redo while a modal window is up", 'Y', kCtrl, kModal, EditorCommand::none},
       }) {
    const KeyPress key(c.keyCode, ModifierKeys(c.modifiers), 0);
    EXPECT_EQ(EditorCommandTable::commandFor(key, c.context), c.command) << c.name;
  }
}

// Every row is reachable: no earlier row with the same key and modifiers shadows it.
TEST(EditorCommandTable, EveryRowRunsItsCommandWhereItsNeedsAreMet) {
  for (const auto& row : EditorCommandTable::rows()) {
    const KeyPress key(row.keyCode, ModifierKeys(row.modifiers), 0);
    EXPECT_EQ(EditorCommandTable::commandFor(key, kStandaloneWithFile), row.command) << static_cast<char>(row.keyCode);
  }
}

}  // namespace
}  // namespace corvane::editor
