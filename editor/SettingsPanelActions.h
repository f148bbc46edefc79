#pragma once
// What the settings panel asks of the window that owns it: the actions its controls raise and the
// few things of the window's own that it shows. The editor implements it and hands itself to the
// panel, so that the panel knows nothing else of the editor. Message thread only.
#include <juce_core/juce_core.h>

namespace corvane::editor {

class SettingsPanelActions {
 public:
  /** What the panel shows of the owner's own state. */
  struct Shown {
    juce::File importedFile;     // the empty file while the live input runs
    int exportFormatChoice = 1;  // 1 to 7, in the order of the export format box
    bool inputMeterShown = true;
    bool outputMeterShown = true;
  };

  virtual ~SettingsPanelActions() = default;

  /** Shows the panel when hidden and hides it when shown (its close button and Escape). */
  virtual void showSettingsMenu() = 0;
  /** Runs the numbered action `actionId` (see SettingsPanelRules::actionFor); an id outside the
      table does nothing. */
  virtual void handleSettingsAction(int actionId) = 0;
  /** Opens the import chooser. */
  virtual void importAudio() = 0;
  /** Opens the export chooser for the imported file. */
  virtual void exportAudio() = 0;
  /** Shows the input (or output) meter when hidden and hides it when shown; the window's layout
      follows at once. */
  virtual void toggleMeter(bool input) = 0;

  /** The owner's state the panel's refresh reads. */
  [[nodiscard]] virtual Shown settingsShown() const = 0;
};

}  // namespace corvane::editor
