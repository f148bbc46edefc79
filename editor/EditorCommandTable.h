#pragma once
// The editor's keyboard: one table from a key press to the command it runs. The editor asks it for
// every key that reaches it (from itself or from a child without its own use for the key) and runs
// what it returns; each part of the editor that owns a command adds its rows here.
#include <juce_gui_basics/juce_gui_basics.h>

#include <span>

namespace corvane::editor {

/** What a key can ask of the editor. */
enum class EditorCommand {
  none,
  undo,
  redo,
  importAudio,
  exportAudio,
  togglePlayback,
  rewindPlayback,
  savePreset,
  savePresetAs,
  toggleSettings,
  closeSettings
};

/** When a row applies. */
struct CommandNeeds {
  bool standalone = false;     // only in the standalone application (a plug-in host owns the key)
  bool file = false;           // only with an imported file
  bool noTextEntry = false;    // not while a text field or combo box has the focus (the key is typing)
  bool settingsShown = false;  // only while the settings panel is shown
};

/** One row: a key with its exact modifiers, the command, and when it applies. */
struct CommandKey {
  int keyCode = 0;  // the framework's key code, a letter in upper case
  juce::ModifierKeys::Flags modifiers = juce::ModifierKeys::noModifiers;
  EditorCommand command = EditorCommand::none;
  CommandNeeds needs;
};

/** What the editor knows when a key arrives. */
struct CommandContext {
  bool standalone = false;
  bool fileImported = false;
  bool modalWindowUp = false;     // an alert, a chooser or a progress window holds the input
  bool textEntryFocused = false;  // a text field or combo box has the keyboard focus
  bool settingsShown = false;     // the settings panel is shown
};

class EditorCommandTable {
 public:
  /** Every row, in the order they are matched. */
  [[nodiscard]] static std::span<const CommandKey> rows() noexcept;

  /** The command for `key` in `context`: the first row with the same key code and exactly the
      same Shift, Ctrl (Cmd) and Alt keys whose needs the context meets; none while a modal window
      is up. */
  [[nodiscard]] static EditorCommand commandFor(const juce::KeyPress& key, const CommandContext& context) noexcept;
};

}  // namespace corvane::editor
