// The keyboard table: which key runs which command in which situation. Each part of the editor that
// adds rows to the table adds its cases here.
#include "editor/EditorCommandTable.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

using juce::KeyPress;
using juce::ModifierKeys;

// JUCE's command modifier is Ctrl on Windows and Linux and the Command key on macOS, so the cases
// named Ctrl+ below stand for Command there.
constexpr int kCtrl = ModifierKeys::commandModifier;
constexpr int kShift = ModifierKeys::shiftModifier;
constexpr int kAlt = ModifierKeys::altModifier;

// The flags are, in order: standalone, file loaded, modal window up, typing in a text entry,
// settings shown. Flags left off the end take the type's defaults. The order matters because the
// initialisers are positional: all the flags are plain bools, so two swapped ones would still
// compile and quietly test another situation.
constexpr CommandContext kStandaloneWithFile{true, true, false};
constexpr CommandContext kStandaloneWithoutFile{true, false, false};
constexpr CommandContext kPlugin{false, false, false};
// Standalone and a loaded file are both set here, so a command refused in this context is refused
// because of the modal window and not for want of a file or a standalone host.
constexpr CommandContext kModal{true, true, true};
// Differs from kStandaloneWithFile only in the typing flag. Ctrl+O, Ctrl+E and Ctrl+S still run
// here, while bare Space and Home go to the text entry.
constexpr CommandContext kTyping{true, true, false, true};
constexpr CommandContext kSettingsShown{true, true, false, false, true};
constexpr CommandContext kPluginSettingsShown{false, false, false, false, true};
// A focused combo box in the settings counts as typing, yet Escape must still close the settings.
// This context sets both flags to show that typing does not block that row.
constexpr CommandContext kSettingsComboFocused{true, false, false, true, true};
// Settings and a modal window are up together: the modal window wins and Escape gives no command.
constexpr CommandContext kSettingsShownModal{true, true, true, false, true};
// These three are const and not constexpr because JUCE declares its special key codes without
// values in the header and defines them per platform.
const int kEscape = KeyPress::escapeKey;
const int kSpace = KeyPress::spaceKey;
const int kHome = KeyPress::homeKey;

TEST(EditorCommandTable, KeysRunTheirCommandsWhereTheyApply) {
  // One key press in one situation with the command expected from it. The name is printed when a
  // check fails, as the key code alone would not tell the cases apart.
  struct Case {
    const char* name;
    int keyCode;
    int modifiers;
    CommandContext context;
    EditorCommand command;
  };
  for (const auto& c : {
           // Modifiers have to match exactly, not merely include the needed ones: Ctrl+Z is undo,
           // adding Shift makes it redo, and adding Alt gives none. Letter case in the key code
           // does not matter, so 'z' and 'Z' give the same command. In a plug-in, undo, redo and
           // the settings keys still work, while Space, import, export and preset saving give
           // none, which leaves those keys to the host. A new row needs cases both for where it
           // runs and for where it must not.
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
           Case{"Ctrl+O imports", 'O', kCtrl, kStandaloneWithoutFile, EditorCommand::importAudio},
           Case{"Ctrl+O imports over a file", 'o', kCtrl, kStandaloneWithFile, EditorCommand::importAudio},
           Case{"Ctrl+O imports while typing", 'O', kCtrl, kTyping, EditorCommand::importAudio},
           Case{"no import in a plug-in", 'O', kCtrl, kPlugin, EditorCommand::none},
           Case{"no import while a modal window is up", 'O', kCtrl, kModal, EditorCommand::none},
           Case{"Ctrl+Shift+O is not import", 'O', kCtrl | kShift, kStandaloneWithFile, EditorCommand::none},
           Case{"O alone is a key for the focused control", 'O', 0, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+E exports a file", 'E', kCtrl, kStandaloneWithFile, EditorCommand::exportAudio},
           Case{"Ctrl+E exports while typing", 'e', kCtrl, kTyping, EditorCommand::exportAudio},
           Case{"no export without a file", 'E', kCtrl, kStandaloneWithoutFile, EditorCommand::none},
           Case{"no export in a plug-in", 'E', kCtrl, kPlugin, EditorCommand::none},
           Case{"Space plays or pauses a file", kSpace, 0, kStandaloneWithFile, EditorCommand::togglePlayback},
           Case{"Space is typing in a text entry", kSpace, 0, kTyping, EditorCommand::none},
           Case{"Space without a file does nothing", kSpace, 0, kStandaloneWithoutFile, EditorCommand::none},
           Case{"Space is the host's in a plug-in", kSpace, 0, kPlugin, EditorCommand::none},
           Case{"no Space while a modal window is up", kSpace, 0, kModal, EditorCommand::none},
           Case{"Ctrl+Space is not play", kSpace, kCtrl, kStandaloneWithFile, EditorCommand::none},
           Case{"Home rewinds a file", kHome, 0, kStandaloneWithFile, EditorCommand::rewindPlayback},
           Case{"Home is typing in a text entry", kHome, 0, kTyping, EditorCommand::none},
           Case{"Home without a file does nothing", kHome, 0, kStandaloneWithoutFile, EditorCommand::none},
           Case{"Shift+Home is not rewind", kHome, kShift, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+S saves the preset", 'S', kCtrl, kStandaloneWithoutFile, EditorCommand::savePreset},
           Case{"Ctrl+S saves while typing", 's', kCtrl, kTyping, EditorCommand::savePreset},
           Case{"Ctrl+Shift+S saves the preset as", 'S', kCtrl | kShift, kStandaloneWithFile,
                EditorCommand::savePresetAs},
           Case{"Ctrl+S is the host's in a plug-in", 'S', kCtrl, kPlugin, EditorCommand::none},
           Case{"no preset save while a modal window is up", 'S', kCtrl, kModal, EditorCommand::none},
           Case{"Ctrl+Alt+S is no save", 'S', kCtrl | kAlt, kStandaloneWithFile, EditorCommand::none},
           Case{"S alone is a key for the focused control", 'S', 0, kStandaloneWithFile, EditorCommand::none},
           Case{"Ctrl+, shows the settings", ',', kCtrl, kStandaloneWithoutFile, EditorCommand::toggleSettings},
           Case{"Ctrl+, hides the settings", ',', kCtrl, kSettingsShown, EditorCommand::toggleSettings},
           Case{"Ctrl+, in a plug-in", ',', kCtrl, kPlugin, EditorCommand::toggleSettings},
           Case{"Ctrl+, while typing", ',', kCtrl, kTyping, EditorCommand::toggleSettings},
           Case{"no Ctrl+, while a modal window is up", ',', kCtrl, kModal, EditorCommand::none},
           Case{"Escape closes the shown settings", kEscape, 0, kSettingsShown, EditorCommand::closeSettings},
           Case{"Escape closes a plug-in's settings", kEscape, 0, kPluginSettingsShown, EditorCommand::closeSettings},
           Case{"Escape closes them from a focused combo box", kEscape, 0, kSettingsComboFocused,
                EditorCommand::closeSettings},
           Case{"Escape with hidden settings is left to others", kEscape, 0, kStandaloneWithFile, EditorCommand::none},
           Case{"Shift+Escape does not close", kEscape, kShift, kSettingsShown, EditorCommand::none},
           Case{"Ctrl+Escape does not close", kEscape, kCtrl, kSettingsShown, EditorCommand::none},
           Case{"Alt+Escape does not close", kEscape, kAlt, kSettingsShown, EditorCommand::none},
           Case{"Escape belongs to an open modal window", kEscape, 0, kSettingsShownModal, EditorCommand::none},
       }) {
    // The last argument is the typed character. Zero means none, so the lookup has to work from
    // the key code and modifiers alone.
    const KeyPress key(c.keyCode, ModifierKeys(c.modifiers), 0);
    EXPECT_EQ(EditorCommandTable::commandFor(key, c.context), c.command) << c.name;
  }
}

// Every row is reachable: no earlier row with the same key and modifiers shadows it.
TEST(EditorCommandTable, EveryRowRunsItsCommandWhereItsNeedsAreMet) {
  // kSettingsShown suits every row at once: standalone, a file loaded, settings shown, no modal
  // window and no typing. A row that applies only in a contrary situation, such as only while the
  // settings are hidden, would fail here and need a context of its own.
  for (const auto& row : EditorCommandTable::rows()) {
    const KeyPress key(row.keyCode, ModifierKeys(row.modifiers), 0);
    // The lookup gives back a single command, so if two rows shared a key and modifiers but named
    // different commands, one of them would fail this check. The key code is printed to tell which
    // row it was.
    EXPECT_EQ(EditorCommandTable::commandFor(key, kSettingsShown), row.command) << row.keyCode;
  }
}

}  // namespace
}  // namespace corvane::editor
