#pragma once
// The editor under test: a real processor of either host with its real editor, driven the way the
// editor's timer, a host and a user would, and read back by member name. The editor's tests and the
// interface probe's editor commands share it. Message thread only; the GUI must be initialised.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/EditorTimerRules.h"
#include "editor/PluginEditor.h"
#include "editor/StatusLineRules.h"

/** The editor's private side, for the harness alone. */
struct EditorTestAccess {
  using Editor = CorvaneMelodrixAudioProcessorEditor;

  /** One run of the editor's 33 ms timer. */
  static void tick(Editor& editor);
  /** Every member the editor names, with its component; null for one it has not built. Layout
      children first, in the layout's order, then the children the layout never places. */
  [[nodiscard]] static std::vector<std::pair<std::string, juce::Component*>> members(Editor& editor);
  [[nodiscard]] static const corvane::editor::EditorLayout& layout(const Editor& editor) noexcept;
  [[nodiscard]] static bool isStandalone(const Editor& editor) noexcept;
  /** What the settings panel's meter switches do: the flags, then a new layout. */
  static void showMeters(Editor& editor, bool input, bool output);

  // Presets.
  [[nodiscard]] static juce::File currentPresetFile(const Editor& editor);
  [[nodiscard]] static int exportFormatChoice(const Editor& editor) noexcept;
  /** Whether a file chooser (the save chooser, here) is held open. */
  [[nodiscard]] static bool fileChooserOpen(const Editor& editor) noexcept;
  /** What the save chooser hands back when the user picks `chosen`. */
  static void choosePresetSaveTarget(Editor& editor, const juce::File& chosen);
  /** The notice the last action posted: its text and whether it is an error. */
  [[nodiscard]] static std::pair<juce::String, bool> lastNotice(const Editor& editor);

  /** The transient notice waiting for, or holding, the status line. */
  [[nodiscard]] static corvane::editor::StatusNotice pendingNotice(const Editor& editor);

  /** The settings panel the editor built. */
  [[nodiscard]] static Editor::SettingsPanel& settingsPanel(Editor& editor) noexcept;
  /** The visibility flags the panel's meter switches flip. */
  [[nodiscard]] static bool inputMeterShown(const Editor& editor) noexcept;
  [[nodiscard]] static bool outputMeterShown(const Editor& editor) noexcept;
  /** What the live overlay shows as the timer last cached it; nothing while the cache is invalid. */
  [[nodiscard]] static std::optional<corvane::editor::LiveOverlayState> liveOverlayShown(const Editor& editor);
  /** The file the editor treats as imported, as an import would leave it. */
  static void setImportedFile(Editor& editor, const juce::File& file);
};

namespace corvane::test {

enum class Host { standalone, plugin };

/** A processor that reports the wrapper type of `host`, as the standalone holder's or a plug-in
    host's would. */
[[nodiscard]] std::unique_ptr<CorvaneMelodrixAudioProcessor> makeProcessor(Host host);

/** "standalone" or "plugin"; false for any other text. */
[[nodiscard]] bool parseHost(std::string_view text, Host& host);

class EditorHarness {
 public:
  explicit EditorHarness(Host host);
  ~EditorHarness();
  EditorHarness(const EditorHarness&) = delete;
  EditorHarness& operator=(const EditorHarness&) = delete;

  [[nodiscard]] CorvaneMelodrixAudioProcessor& processor() noexcept { return *processor_; }
  /** The open editor; opens one first when none is open. */
  CorvaneMelodrixAudioProcessorEditor& editor();
  /** Asks the processor for its editor as a host does, and owns it. */
  CorvaneMelodrixAudioProcessorEditor& open();
  /** Deletes the editor as a host does: the processor forgets it first. */
  void close();
  [[nodiscard]] bool isOpen() const noexcept { return editor_ != nullptr; }

  /** Writes a parameter's plain value through the tree, as a host's automation does. */
  void setParameter(const char* parameterId, float plainValue);
  /** A host's or the resize corner's request for a new size: the editor's constrainer decides. */
  void requestSize(int width, int height);
  /** Sets the size directly, bypassing the constrainer. */
  void setSize(int width, int height);
  /** Runs the editor's timer `count` times. */
  void tick(int count = 1);
  /** A click on a member button, as a user's would: toggle first when the button toggles, then its
      action. False when there is no such button. */
  bool click(std::string_view member);

  /** The member named so, or null. */
  [[nodiscard]] juce::Component* child(std::string_view member);
  template <typename Type>
  [[nodiscard]] Type* childAs(std::string_view member) {
    return dynamic_cast<Type*>(child(member));
  }

  /** `name=x,y,w,h`, `name.visible=` and `name.index=` (-1 for a member that is not a child) for
      every member, with the layout's areas as `name=x,y,w,h` after them. */
  [[nodiscard]] std::vector<std::string> dumpBounds();
  /** `name.key=value` for every text and setting the constructor gives a button, label, combo box,
      slider or display member (spectrum, pitch, waveform, live overlay): caption or text, tooltip, accessible title and
     description, clicking toggles, radio group, component properties, colours set on it, cursor, enabled, font,
      justification, mouse, combo items, slider style and range. Only what differs from the
      framework's defaults is listed. */
  [[nodiscard]] std::vector<std::string> dumpTexts();
  /** `name.key=value` for what the editor's state shows: toggle states, switch positions, combo
      selections, visibility. */
  [[nodiscard]] std::vector<std::string> dumpState();

  /** The editor drawn with all its children. */
  [[nodiscard]] juce::Image snapshot();

  /** Lets the message loop deliver what is pending (asynchronous clicks, repaints). */
  static void pumpMessages(int milliseconds = 20);

 private:
  std::unique_ptr<CorvaneMelodrixAudioProcessor> processor_;
  std::unique_ptr<CorvaneMelodrixAudioProcessorEditor> editor_;
};

/** Writes an image as a PNG; false when the file cannot be written. */
bool writePng(const juce::Image& image, const juce::File& file);

/** `x,y,w,h`. */
[[nodiscard]] std::string formatBounds(const juce::Rectangle<int>& r);

}  // namespace corvane::test
