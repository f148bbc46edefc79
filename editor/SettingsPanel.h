#pragma once
// The editor's overlay for everything without a place on the faceplate: importing, exporting and
// closing the source file (FILE), the standalone audio device and the input mute (AUDIO), and the
// advanced processing and metering choices (ADVANCED). The panel holds no setting of its own:
// each control writes a parameter, flips a processor flag or raises one of the actions of
// `SettingsPanelActions`, which its owner implements; `refreshState` rebuilds every control from
// those sources. The editor builds it once, hidden, and shows or hides it through
// `showSettingsMenu`. Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "editor/SettingsPanelActions.h"
#include "editor/SettingsPanelLayout.h"
#include "editor/SettingsPanelRules.h"

class CorvaneMelodrixAudioProcessor;

namespace corvane::editor {

class SettingsPanel : public juce::Component, public juce::KeyListener {
 public:
  using Page = SettingsPage;
  using Control = SettingsPanelLayout::Control;

  /** The panel of `owner`'s window over `processor`; the FILE and AUDIO pages only when
      `standalone`. */
  SettingsPanel(SettingsPanelActions& owner, CorvaneMelodrixAudioProcessor& processor, bool standalone);
  ~SettingsPanel() override;

  void paint(juce::Graphics& g) override;
  /** Escape without modifiers closes the panel; every other key is left to others. */
  bool keyPressed(const juce::KeyPress& key) override;
  void resized() override;
  bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;

  /** Brings every control up to date with the processor and the editor; a control changes only
      where what it should show differs, so an idle panel repaints nothing. */
  void refreshState();
  /** Switches to `page` (ADVANCED in a plug-in, whatever is asked) and lays the page out. */
  void showPage(Page page);
  [[nodiscard]] Page page() const noexcept { return currentPage; }

  /** The control the layout names, for the editor's tests and probe. */
  [[nodiscard]] juce::Component& control(Control which) noexcept;

 private:
  void configureButton(juce::TextButton& button, const juce::String& caption, const juce::String& tooltip,
                       std::function<void()> onClick);
  void configureTab(juce::TextButton& button, const juce::String& caption, const juce::String& tooltip, Page page);
  void configureLabel(juce::Label& label, const juce::String& text);
  void configureBox(juce::ComboBox& box, const juce::String& tooltip, const juce::StringArray& items, int actionBase);
  /** A page control's click: its action, then a refresh. */
  void runAction(const std::function<void()>& action);
  void toggleParameter(ParameterId id);
  /** A parameter's real value; the fallback when the tree lacks it. */
  [[nodiscard]] float parameterOr(ParameterId id, float fallback) const;
  static void selectId(juce::ComboBox& box, int id);

  SettingsPanelActions& editor;
  CorvaneMelodrixAudioProcessor& audioProcessor;
  bool isStandalone = false;
  Page currentPage = Page::advanced;

  juce::TextButton closeButton;
  juce::TextButton fileTab, audioTab, advancedTab;
  juce::TextButton importButton, exportButton, closeFileButton;
  juce::ComboBox exportFormatBox;
  juce::Label sourceLabel;
  juce::TextButton audioSettingsButton, muteInputButton;
  juce::Label audioNoteLabel;
  juce::ComboBox panDepthBox;
  juce::Label panDepthLabel;
  juce::ComboBox deEsserFrequencyBox;
  juce::Label deEsserFrequencyLabel;
  juce::TextButton inputMeterButton, outputMeterButton;
  juce::ComboBox meterTypeBox;
  juce::Label meterTypeLabel;
  juce::ComboBox oversamplingBox;
  juce::Label oversamplingLabel;
  juce::TextButton outputProtectionButton, renderMonitorButton, gainMatchButton;
  juce::ComboBox outputCeilingBox;
  juce::Label outputCeilingLabel;
  juce::TextButton loudnessTargetButton;
  juce::ComboBox loudnessTargetBox;
  juce::Label loudnessTargetLabel;
  juce::TextButton spectralMatchButton;
  juce::ComboBox aurelleCharacterBox;
  juce::Label aurelleCharacterLabel;
  juce::TextButton revertButton;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SettingsPanel)
};

}  // namespace corvane::editor
