#pragma once
// The processor's editor: the whole content of the main window. A drawn faceplate behind the
// processor's knobs, hardware switches, meters, pitch display and analyser; the top bar (presets,
// undo and redo, compare, level match, tips, settings); the strip of Capture As and the three
// levers; the status line; and, in the standalone application only, the transport strip of an
// imported file. The constructor builds every child with its texts and bindings, `resized` places
// them by the pure layout of EditorLayout, and the 33 ms timer keeps them in step with the
// processor. Everything here runs on the message thread.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "editor/CachedFaceplateComponent.h"
#include "editor/EditorCommandTable.h"
#include "editor/EditorLayout.h"
#include "editor/EditorSizeConstrainer.h"
#include "editor/FileDialogKeys.h"
#include "editor/HostSizeGuard.h"
#include "editor/SettingsPanelActions.h"
#include "editor/StatusLineRules.h"
#include "editor/WindowKeyForwarder.h"
#include "processor/PluginProcessor.h"
#include "ui/AnalysisFeedSource.h"
#include "ui/CorvaneLookAndFeel.h"
#include "ui/FaceplateLiveOverlay.h"
#include "ui/MeterComponent.h"
#include "ui/ParameterKnob.h"
#include "ui/PeakMeterStrip.h"
#include "ui/PitchDisplay.h"
#include "ui/SpectrumAnalyzerView.h"
#include "ui/WaveformFeed.h"

namespace corvane::editor {
class SettingsPanel;
}
namespace corvane::io {
struct ExportChoice;
}

class CorvaneMelodrixAudioProcessorEditor : public juce::AudioProcessorEditor,
                                            private corvane::editor::SettingsPanelActions,
                                            private juce::Timer {
 public:
  using SettingsPanel = corvane::editor::SettingsPanel;
  using CorvaneLookAndFeel = corvane::ui::CorvaneLookAndFeel;
  using ParameterKnob = corvane::ui::ParameterKnob;
  using MeterComponent = corvane::ui::MeterComponent;
  using PitchDisplay = corvane::ui::PitchDisplay;
  using WaveformFeed = corvane::ui::WaveformFeed;
  using AnalysisFeedSource = corvane::ui::AnalysisFeedSource;
  using FaceplateLiveOverlay = corvane::ui::FaceplateLiveOverlay;

  explicit CorvaneMelodrixAudioProcessorEditor(CorvaneMelodrixAudioProcessor& processorToEdit);
  ~CorvaneMelodrixAudioProcessorEditor() override;

  /** The processor's editor factory: a new editor over `processor`, owned by the caller. */
  static juce::AudioProcessorEditor* create(CorvaneMelodrixAudioProcessor& processorToEdit);

  /** Draws nothing: the faceplate, the backmost child, covers the whole editor. */
  void paint(juce::Graphics& g) override;
  /** Places every child by the layout of the current size, pages and meter switches. */
  void resized() override;

  /** The editor's width over its height: 1024 : 623 in the standalone application (which adds the
      transport strip) and 1024 : 577 in a plug-in host. */
  [[nodiscard]] static double aspectRatioFor(bool standalone) noexcept;

  /** Shows the settings panel when hidden and hides it when shown. */
  void showSettingsMenu() override;

  /** Reports the outcome of a user action on the status line: `text` (upper-case words joined by
      " | ") holds the line for the next 120 timer ticks, red when `isError`, green otherwise, and
      replaces any notice still pending. An information notice stays hidden while the line is red;
      an error notice covers everything. The next tick shows it. Message thread only. */
  void showStatusNotice(const juce::String& text, bool isError);

  /** Runs the command the editor's key table gives for `key`; false for a key it leaves to the
      focused control or the host. */
  bool keyPressed(const juce::KeyPress& key) override;

  /** The layers of live faceplate content, drawn above the cached faceplate. */
  enum class LiveFaceplateLayer { readouts };

  //------------------------------------------------------------------------------------------------
  // The file side of the standalone application: import, file bar, transport, export, capture.

  /** Opens the import chooser; its completion imports the chosen file. */
  void importAudio() override;
  /** Opens the export chooser for the imported file (nothing without one); its completion renders
      the file through a private processor behind a progress window. */
  void exportAudio() override;
  /** Brings the file bar and the transport controls in line with the imported file (standalone
      only). */
  void refreshFileBar();
  /** Captures the imported file silently behind a progress window, then applies the result and
      plays the file from its start. */
  void captureImportedAudioFast();

  //------------------------------------------------------------------------------------------------
  // The settings panel's side of the editor.

  /** Runs the settings panel's numbered action `actionId` (close the file, the input mute, the
      export format and the panel's parameter choices); an id outside the table does nothing. */
  void handleSettingsAction(int actionId) override;

 private:
  using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

  void timerCallback() override;

  // Construction steps, in the order the constructor runs them.
  void configureFaceplateButtons();
  void configureStatusLabels();
  void buildMetersAndDisplays();
  void buildKnobs();
  void configurePageControls();
  void configureTopBar();
  void configureTransport();
  void buildLayers();
  void applyWindowSize();

  /** The factory's rotary knob `knob` on the parameter its row of editor/EditorChildren.h names,
      or null when the tree lacks that parameter. */
  ParameterKnob* makeKnob(corvane::editor::EditorLayout::Child knob, const char* label, const char* suffix = "%");
  /** The child the layout names, or null for one this editor has not built. */
  [[nodiscard]] juce::Component* childFor(corvane::editor::EditorLayout::Child child) noexcept;
  /** Which factory knobs were not built, for the layout. */
  [[nodiscard]] corvane::editor::EditorLayout::ChildSet missingKnobs() const noexcept;

  /** The whole faceplate for the current layout, into the faceplate component's cached image. */
  void paintFaceplate(juce::Graphics& g);
  /** The live tempo and key line into the live readout area, in editor coordinates. */
  void paintLiveFaceplate(juce::Graphics& g, LiveFaceplateLayer layer);

  // Click and change actions. Each control is wired to its action in the constructor.
  void toggleTooltips();
  void toggleToneAirPage();
  void toggleSpaceFxPage();
  void toggleMonitorOriginal();
  void toggleLevelMatch();
  void applyCaptureSourceChoice();
  void setDeEssSplitFrequency(float frequencyHz);
  void cycleOverdriveSwitch();
  void cycleSideHarmonicsSwitch();
  void cycleClassicSwitch();
  void toggleVoiceLearn();
  void toggleMusicLearn();
  void toggleKeyTempoDetect();
  void toggleCapture();
  void undoEdit();
  void redoEdit();
  void togglePlayback();
  void rewindPlayback();
  void seekPlayback();

  // The file side's completions and steps.
  /** The import chooser's completion; an empty path (a cancelled chooser) does nothing. */
  void importChosenFile(const juce::File& file);
  /** The import's last opening: the waveform view's thumbnail gets its own reader of `file`. */
  void showFileInWaveformView(const juce::File& file);
  /** The export chooser's completion: a typed export format's extension chooses the format, any
      other name gets the menu format's extension (`exportTargetFor`), and an existing file of that
      other name is replaced only after the user agrees. */
  void exportChosenFile(const juce::File& chosen, int formatChoice);
  void startExport(const juce::File& target, const corvane::io::ExportChoice& choice);
  /** Puts the transport at `seconds` (clamped to the file) unless a file capture runs. */
  void seekTransportTo(double seconds);
  /** The fault of an import or a playback start: an error notice and an alert box. */
  void reportFileFault(const juce::String& notice, const juce::String& title, const juce::String& message);
  /** Opens `fileChooser` as the framework's own dialog, with the keyboard in its name box;
      `completion` runs with the chooser once the user confirms or cancels. */
  void launchFileChooser(int browserFlags, std::function<void(const juce::FileChooser&)> completion);
  /** Whether a text field or combo box of this editor holds the keyboard focus, where keys are
      typing: only while it is showing in a window that holds the input. */
  [[nodiscard]] bool textEntryHasFocus() const;
  /** Gives the editor the keyboard unless a showing control of its own holds it. */
  void takeBackKeyboard();

  //------------------------------------------------------------------------------------------------
  // The timer's steps, in the order one tick runs them; each brings one part of the window up to
  // date and changes a component only where what it shows changed.
  void recordEditHistory();
  void refreshUndoRedoButtons();
  void refreshChartMatch();
  void selectDefaultPresetWhenUnchanged();
  void refreshSwitches();
  void refreshLampsAndDetect();
  void postKeyTempoOutcome();
  void refreshCaptureControls();
  void finishFileCaptureAtEnd();
  void refreshStatusLine(const corvane::editor::FileState& file);
  void refreshMeters();
  void refreshDisplays();
  void refreshWaveformColumns();
  void refreshPitchReadouts();
  void refreshSettingsPanelLayer();
  void refreshTransportStrip();
  /** What the tick knows of the imported file and the transport. */
  [[nodiscard]] corvane::editor::FileState readFileState() const;
  /** A parameter's plain value; absent when the tree lacks the id. */
  [[nodiscard]] std::optional<float> parameterValue(ParameterId id) const noexcept;

  //------------------------------------------------------------------------------------------------
  // The settings panel's side of the editor.

  /** Writes a real value to a parameter, clamped to its range, with no change gesture; nothing
      when the tree lacks the id. */
  void setParameterValue(ParameterId id, float value);
  /** The processor back on the live input, the file forgotten, the file bar and a notice. */
  void closeImportedFile();
  /** Flips a meter's visibility flag and the meter; the layout moves its neighbours at once. */
  void toggleMeter(bool input) override;
  [[nodiscard]] Shown settingsShown() const override;

  //------------------------------------------------------------------------------------------------
  // Commands: the keyboard's table and the levers' shared cycle.
  void performCommand(corvane::editor::EditorCommand command);
  void cycleSwitch(juce::Button& lever, ParameterId id, int positions);

  // Presets (PluginEditorPresets.cpp): the list box, the factory presets, preset files.
  /** Rebuilds the preset list and selects `selectName` (or the current file, or DEFAULT) without
      running the change action. */
  void refreshPresetList(const juce::String& selectName);
  /** Selects the next (+1) or previous (-1) preset and loads it. */
  void stepPreset(int direction);
  /** The list's change action: loads the chosen preset or runs the chosen save command. */
  void applyPresetChoice();
  /** Loads `presetFiles[index]`, the item `id`; a file that is no readable state changes nothing. */
  void loadPresetFile(int index, int id);
  /** "SAVE": over the current preset file, or through the save chooser when there is none. */
  void saveCurrentPreset();
  /** Saves the current state into the file and reports the outcome; true on success. */
  bool writePreset(const juce::File& file);
  /** Opens the save chooser; its choice goes to `savePresetAsChosen`. */
  void savePresetAs();
  /** Saves under the chosen name with the preset extension, asking first when that renamed file
      exists (the chooser only warned about the name as chosen). Nothing for an empty choice. */
  void savePresetAsChosen(const juce::File& chosen);
  /** Saves to the target of a save-as and lists it. */
  void savePresetAsTarget(const juce::File& target);
  /** The user's preset folder, created when missing. */
  [[nodiscard]] juce::File presetDirectory() const;
  [[nodiscard]] static bool presetBelongsToThisUnit(const juce::String& name);

  // Members in the order of their construction; the destructor takes them down in reverse, so a
  // binding goes before the control it binds, a view before its feed, the look-and-feel last.
  CorvaneMelodrixAudioProcessor& audioProcessor;
  std::unique_ptr<CorvaneLookAndFeel> editorLookAndFeel;
  bool isStandalone = false;
  /** The size rule the host, the resize corner and the shell's window all ask. */
  corvane::editor::EditorSizeConstrainer sizeConstrainer;
  /** In a plug-in host: answers a size the host set unasked with one the size rule gives. */
  std::unique_ptr<corvane::editor::HostSizeGuard> hostSizeGuard;

  juce::TextButton settingsButton;
  juce::Label chartMatchLabel;
  juce::TextButton undoButton, redoButton;
  juce::TextButton presetPrevButton, presetNextButton;
  juce::TextButton tipsButton;
  std::unique_ptr<juce::TooltipWindow> tooltipWindow;
  std::unique_ptr<SettingsPanel> settingsPanel;

  juce::TextButton playButton, rewindButton;
  juce::Slider seekSlider;
  juce::Label timeLabel, fileLabel;
  juce::Rectangle<int> transportArea;
  std::unique_ptr<juce::FileChooser> fileChooser;
  // The open dialog's name box and Return; gone before the chooser that owns the dialog.
  std::unique_ptr<corvane::editor::FileDialogKeys> fileDialogKeys;
  juce::File importedFile;
  double importedSampleRate = 0.0;
  int importedNumChannels = 0;
  bool importedFileCaptured = false;
  int exportFormatChoice = 1;

  juce::ComboBox presetCombo;
  juce::Array<juce::File> presetFiles;
  juce::File currentPresetFile;
  int currentPresetId = 0;

  juce::TextButton classicSwitch;
  juce::TextButton overdriveSwitch;
  juce::TextButton voiceLearnButton;
  juce::TextButton musicLearnButton;
  juce::TextButton captureButton;
  juce::TextButton monitorOriginalButton;
  juce::TextButton levelMatchButton;
  juce::TextButton detectButton;
  juce::TextButton premixButton;
  juce::TextButton sideHarmonicsSwitch;
  juce::TextButton outputProtectButton;
  juce::TextButton revertButton;
  std::array<juce::TextButton, 3> deEssFrequencyButtons;
  juce::TextButton& deEss4kButton = deEssFrequencyButtons[0];
  juce::TextButton& deEss6kButton = deEssFrequencyButtons[1];
  juce::TextButton& deEss8kButton = deEssFrequencyButtons[2];
  juce::TextButton analyzerDetectButton;
  juce::Label statusLabel;
  juce::Label voiceChainLabel;
  std::unique_ptr<ButtonAttachment> premixAttachment, outputProtectAttachment;

  std::unique_ptr<MeterComponent> inputMeter, outputMeter;
  std::unique_ptr<AnalysisFeedSource> analysisFeed;
  /** Reads `analysisFeed`, so it is declared after it and destroyed before it. */
  std::unique_ptr<corvane::ui::SpectrumAnalyzerView> spectrumView;
  std::unique_ptr<corvane::ui::PeakMeterStrip> inputPeakStrip, outputPeakStrip;
  bool showInputMeter = true;
  bool showOutputMeter = true;
  std::unique_ptr<ParameterKnob> inputTrimKnob, outputGainKnob;
  std::unique_ptr<PitchDisplay> pitchDisplay;
  std::unique_ptr<WaveformFeed> waveformView;

  std::vector<std::unique_ptr<ParameterKnob>> knobs;
  ParameterKnob* deEssKnob = nullptr;
  ParameterKnob* smoothKnob = nullptr;
  ParameterKnob* aurelleKnob = nullptr;
  ParameterKnob* harmonicsKnob = nullptr;
  ParameterKnob* glueKnob = nullptr;
  ParameterKnob* dryWetKnob = nullptr;
  ParameterKnob* lowShelfKnob = nullptr;
  ParameterKnob* highShelfKnob = nullptr;
  ParameterKnob* airKnob = nullptr;
  ParameterKnob* premixEnergyKnob = nullptr;
  ParameterKnob* outputCeilingKnob = nullptr;

  juce::ComboBox captureSourceCombo;
  juce::Label captureSourceLabel;
  juce::TextButton toneAirButton;
  bool toneAirOpen = false;
  bool spaceFxOpen = false;
  ParameterKnob* widthKnob = nullptr;
  ParameterKnob* depthKnob = nullptr;
  ParameterKnob* widenerKnob = nullptr;
  juce::TextButton imagerButton;
  juce::TextButton spatialDetectButton;
  std::unique_ptr<ButtonAttachment> imagerAttachment, spatialDetectAttachment;
  juce::TextButton spaceFxButton;
  float pitchDisplayPhase = 0.0f;
  std::unique_ptr<corvane::editor::CachedFaceplateComponent> faceplateComponent;
  std::unique_ptr<FaceplateLiveOverlay> liveOverlay;

  /** What the live overlay showed last; `resized` clears `valid` so the next tick repaints it. */
  struct LiveOverlayCache {
    bool valid = false;
    int shownTempo = -1;
    int liveKeyTonic = -1;
    int scaleIndex = -1;
  } liveOverlayCache;

  juce::String statusNoticeText;
  bool statusNoticeIsError = false;
  int statusNoticeTicks = 0;
  int silenceTicks = 0;
  int lastMusicLearnOutcomeCount = 0;

  /** The last layout and what it was computed from; the faceplate and the live overlay draw from
      its areas. */
  corvane::editor::EditorLayout::Input layoutInput;
  corvane::editor::EditorLayout layout;

  /** Keys that reach the editor's window while the window itself holds the focus (after a dialog,
      alert or progress window closed) go to the command table all the same. */
  corvane::editor::WindowKeyForwarder windowKeys{*this};

  friend struct EditorTestAccess;
  friend struct EditorFileTestAccess;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneMelodrixAudioProcessorEditor)
};
