#include "editor/PluginEditor.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "editor/CaptureProgressWindow.h"
#include "editor/EditorCommandRules.h"
#include "editor/EditorTimerRules.h"
#include "editor/ExportProgressWindow.h"
#include "editor/FaceplatePainter.h"
#include "editor/FileTransportRules.h"
#include "editor/LiveReadout.h"
#include "editor/PresetListModel.h"
#include "editor/SettingsPanel.h"
#include "editor/StandaloneOutput.h"
#include "editor/StatusLineRules.h"
#include "io/AudioFileReaderChain.h"
#include "ui/ComponentProperties.h"
#include "ui/Rounding.h"
#include "ui/UiFont.h"

namespace {

using corvane::editor::EditorLayout;
using Child = EditorLayout::Child;

constexpr int kTimerPeriodMs = 33;
constexpr int kDefaultWidth = 1024;
constexpr int kStandaloneHeight = 623;
constexpr int kPluginHeight = 577;
constexpr int kMinimumWidth = 900;
constexpr int kMaximumWidth = 1440;
constexpr int kDeEssRadioGroup = 9201;
constexpr int kTooltipDelayMs = 350;

// The framework asserts on non-ASCII `const char*` text, so every caption goes through UTF-8.
juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

namespace props = corvane::ui::props;

void setProperty(juce::Component& component, const char* name, const juce::var& value) {
  component.getProperties().set(name, value);
}

// Caption, tooltip, whether a click flips the toggle state first, and the pointing-hand cursor of
// every clickable faceplate and top-bar control (the small analyser and de-esser buttons keep the
// normal cursor).
void configureButton(juce::TextButton& button, const char* caption, const char* tooltip, bool clickToggles,
                     bool pointingHand = true) {
  button.setButtonText(utf8(caption));
  button.setTooltip(utf8(tooltip));
  button.setClickingTogglesState(clickToggles);
  if (pointingHand) button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

void configureLabel(juce::Label& label, const char* text, juce::Justification justification, const juce::Font& font,
                    juce::uint32 textColour) {
  label.setText(utf8(text), juce::dontSendNotification);
  label.setJustificationType(justification);
  label.setFont(font);
  label.setColour(juce::Label::textColourId, juce::Colour(textColour));
}

// The choice index a parameter stands at, rounded and clamped; -1 when the tree lacks the id.
int choiceIndexOf(juce::AudioProcessorValueTreeState& state, ParameterId id, int highest) {
  auto* parameter = state.getParameter(parameterIdText(id));
  if (parameter == nullptr) return -1;
  const auto index = corvane::ui::nearestInt(parameter->convertFrom0to1(parameter->getValue()));
  return std::clamp(index, 0, highest);
}

// A button's caption and toggle state from the timer: the caption only when it changed (setting it
// repaints), the toggle state without notification.
void showFace(juce::Button& button, const corvane::editor::ButtonFace& face) {
  if (button.getButtonText() != face.text) button.setButtonText(face.text);
  button.setToggleState(face.toggled, juce::dontSendNotification);
}

// The meters' captions by type, built once: the timer hands one over on every tick.
const juce::String& meterTypeCaption(int type) {
  static const auto captions = [] {
    std::array<juce::String, corvane::ui::meterTypeShortNames.size()> texts;
    for (std::size_t i = 0; i < texts.size(); ++i) texts[i] = corvane::ui::meterTypeShortNames[i];
    return texts;
  }();
  return captions[static_cast<std::size_t>(std::clamp(type, 0, static_cast<int>(captions.size()) - 1))];
}

// A child as the layout's lookup hands it out, whether the editor holds it, owns it or points to it.
juce::Component* componentOf(juce::Component& child) noexcept { return &child; }
juce::Component* componentOf(juce::Component* child) noexcept { return child; }
template <typename Owned>
juce::Component* componentOf(const std::unique_ptr<Owned>& child) noexcept {
  return child.get();
}

// The parameter each knob of the knob factory turns, from the list of the editor's children.
constexpr std::array kKnobParameters{
#define CORVANE_NOT_A_KNOB(member)
#define CORVANE_KNOB_PARAMETER(member, parameter) std::pair{Child::member, ParameterId::parameter},
    CORVANE_EDITOR_CHILDREN(CORVANE_NOT_A_KNOB, CORVANE_KNOB_PARAMETER)
#undef CORVANE_NOT_A_KNOB
#undef CORVANE_KNOB_PARAMETER
};

}  // namespace

CorvaneMelodrixAudioProcessorEditor::CorvaneMelodrixAudioProcessorEditor(CorvaneMelodrixAudioProcessor& processorToEdit)
    : juce::AudioProcessorEditor(processorToEdit),
      audioProcessor(processorToEdit),
      editorLookAndFeel(std::make_unique<CorvaneLookAndFeel>()),
      isStandalone(processorToEdit.wrapperType == juce::AudioProcessor::wrapperType_Standalone) {
  // An outcome of a key/tempo detection from before the window opened posts no notice.
  lastMusicLearnOutcomeCount = audioProcessor.musicLearnOutcomeCount.load();

  setLookAndFeel(editorLookAndFeel.get());
  setOpaque(true);

  configureFaceplateButtons();
  configureStatusLabels();
  buildMetersAndDisplays();
  buildKnobs();
  configurePageControls();
  configureTopBar();
  configureTransport();

  // The panel sees the editor only through the actions it raises.
  corvane::editor::SettingsPanelActions& panelActions = *this;
  settingsPanel = std::make_unique<SettingsPanel>(panelActions, audioProcessor, isStandalone);
  addChildComponent(settingsPanel.get());

  buildLayers();
  applyWindowSize();

  // Keys that no child uses reach the editor's command table.
  setWantsKeyboardFocus(true);
  startTimer(kTimerPeriodMs);
  // One tick now, so that the first paint already shows the switch positions and the status line.
  timerCallback();
}

CorvaneMelodrixAudioProcessorEditor::~CorvaneMelodrixAudioProcessorEditor() {
  stopTimer();
  // Closing the window ends A|B monitoring: the processor goes back to the processed signal.
  audioProcessor.monitorOriginalRequested.store(false);
  setLookAndFeel(nullptr);
}

juce::AudioProcessorEditor* CorvaneMelodrixAudioProcessorEditor::create(
    CorvaneMelodrixAudioProcessor& processorToEdit) {
  return new CorvaneMelodrixAudioProcessorEditor(processorToEdit);
}

double CorvaneMelodrixAudioProcessorEditor::aspectRatioFor(bool standalone) noexcept {
  return static_cast<double>(kDefaultWidth) / (standalone ? kStandaloneHeight : kPluginHeight);
}

//==================================================================================================
// Construction

void CorvaneMelodrixAudioProcessorEditor::configureFaceplateButtons() {
  configureButton(classicSwitch, "CLASSIC",
                  "Classic: click vertically through Off, Circuit 1 (the original passive-tone, tube, transformer "
                  "and linked compressor chain), then Circuit 2 Low and Circuit 2 High, which add the analogue "
                  "round-trip noise floor and crosstalk",
                  false);
  configureButton(voiceLearnButton, "",
                  "Listen to the source, classify its sonic profile, and apply a conservative starting point", false);
  configureButton(musicLearnButton, "", "Analyze the music input for its key, tempo, and confidence", false);
  configureButton(captureButton, "CAPTURE",
                  "Capture all audio on the track (or the imported file in the standalone app) and apply automatic "
                  "cleanup, leveling, and hearing-safe gain",
                  false);
  configureButton(monitorOriginalButton, "A|B",
                  "Monitor the original unprocessed audio — lit while you are hearing the untouched input", true);
  configureButton(levelMatchButton, "≋",
                  "Level-match the processed output to the raw input so COMPARE is a fair A/B (not just louder)", true);
  configureButton(detectButton, "DETECT", "Analyze source key and tempo for Harmony; click again to stop", false);
  configureButton(premixButton, "PRE-MIX", "Enable the automatic cleanup, character, and pre-mix stage", true);
  configureButton(sideHarmonicsSwitch, "M/S DEPTH",
                  "M/S Depth: click vertically through Off, Low (Side about 9 dB below Mid), and High (original "
                  "harmonic treatment)",
                  false);
  configureButton(overdriveSwitch, "OVERDRIVE", "Vocal overdrive: click to cycle Off, Soft, and Hard", false);
  configureButton(outputProtectButton, "OUTPUT PROTECT",
                  "Enable the final true-peak and hearing-safety output protection stage", true);
  configureButton(revertButton, "",
                  "Restore the settings from immediately before the last automatic profile was applied", false);

  classicSwitch.setTitle("Classic");
  classicSwitch.setDescription("Vertical four-position switch: Off, Circuit 1, Circuit 2 Low, Circuit 2 High.");
  setProperty(classicSwitch, props::hwswitch, true);
  setProperty(classicSwitch, props::verticalThreeWay, true);
  setProperty(classicSwitch, props::threeWayCount, 4);
  setProperty(classicSwitch, props::threeWayLegends, "C2 HI|C2 LO|C1|OFF");
  setProperty(classicSwitch, props::threeWayPosition, 0);

  // The overdrive lever starts where its parameter stands; the other two levers follow their
  // parameters from the first tick on.
  const int overdrivePosition =
      std::max(choiceIndexOf(audioProcessor.parameterState, ParameterId::overdriveMode, 2), 0);
  setProperty(overdriveSwitch, props::hwswitch, true);
  setProperty(overdriveSwitch, props::horizontalThreeWay, true);
  setProperty(overdriveSwitch, props::threeWayPosition, overdrivePosition);
  overdriveSwitch.setToggleState(overdrivePosition != 0, juce::dontSendNotification);

  sideHarmonicsSwitch.setTitle("M/S Depth");
  sideHarmonicsSwitch.setDescription(
      "Vertical three-position switch. Off is exact bypass, Low holds Side about 9 dB below Mid, and High is the "
      "original treatment.");
  setProperty(sideHarmonicsSwitch, props::hwswitch, true);
  setProperty(sideHarmonicsSwitch, props::verticalThreeWay, true);
  setProperty(sideHarmonicsSwitch, props::threeWayPosition, 0);

  for (auto* toggle : {&premixButton, &outputProtectButton}) {
    setProperty(*toggle, props::hwswitch, true);
    setProperty(*toggle, props::hideSwitchLabel, true);
  }
  setProperty(captureButton, props::redActive, true);
  for (auto* lamp : {&monitorOriginalButton, &levelMatchButton}) {
    setProperty(*lamp, props::redActive, true);
    setProperty(*lamp, props::hwswitch, true);
  }
  setProperty(detectButton, props::redActive, true);

  for (auto* button : {&premixButton, &sideHarmonicsSwitch, &overdriveSwitch, &outputProtectButton, &classicSwitch})
    addAndMakeVisible(button);
  // The learn and revert actions stay reachable for the commands but never show on the faceplate.
  addChildComponent(voiceLearnButton);
  addChildComponent(musicLearnButton);
  for (auto* button : {&captureButton, &monitorOriginalButton, &levelMatchButton, &detectButton})
    addAndMakeVisible(button);
  addChildComponent(revertButton);

  auto& state = audioProcessor.parameterState;
  premixAttachment =
      std::make_unique<ButtonAttachment>(state, parameterIdText(ParameterId::premixEnable), premixButton);
  outputProtectAttachment =
      std::make_unique<ButtonAttachment>(state, parameterIdText(ParameterId::outputProtect), outputProtectButton);

  classicSwitch.onClick = [this] { cycleClassicSwitch(); };
  overdriveSwitch.onClick = [this] { cycleOverdriveSwitch(); };
  sideHarmonicsSwitch.onClick = [this] { cycleSideHarmonicsSwitch(); };
  voiceLearnButton.onClick = [this] { toggleVoiceLearn(); };
  musicLearnButton.onClick = [this] { toggleMusicLearn(); };
  captureButton.onClick = [this] { toggleCapture(); };
  revertButton.onClick = [this] { audioProcessor.revertAutoSettings(); };
  monitorOriginalButton.onClick = [this] { toggleMonitorOriginal(); };
  levelMatchButton.onClick = [this] { toggleLevelMatch(); };
  detectButton.onClick = [this] { toggleKeyTempoDetect(); };
}

void CorvaneMelodrixAudioProcessorEditor::configureStatusLabels() {
  configureLabel(statusLabel, "READY | WAITING FOR INPUT", juce::Justification::centredLeft,
                 corvane::ui::uiFont(9.5f, true), 0xffb9bdb2);
  statusLabel.setColour(juce::Label::backgroundColourId, juce::Colour(0x8520251cu));
  statusLabel.setColour(juce::Label::outlineColourId, juce::Colour(0xff8d9385u));
  statusLabel.setAccessible(true);
  statusLabel.setTitle("Source intelligence status");
  statusLabel.setDescription(
      "Reports voice and music analysis, vocal capture, confidence, and studio-chain gain reduction");
  addAndMakeVisible(statusLabel);

  configureLabel(voiceChainLabel, "VOICE CHAIN | AUTO", juce::Justification::centred, corvane::ui::uiFont(9.5f, true),
                 0xffa8b878);
  voiceChainLabel.setColour(juce::Label::backgroundColourId, juce::Colour(0x24586a3fu));
  voiceChainLabel.setColour(juce::Label::outlineColourId, juce::Colour(0x8ca8b878u));
  voiceChainLabel.setAccessible(true);
  voiceChainLabel.setTitle("Automatic voice chain");
  voiceChainLabel.setDescription(
      "Cleanup, gain staging, tube-mic character, Class-A character, and optical leveling run automatically");
  addChildComponent(voiceChainLabel);
}

void CorvaneMelodrixAudioProcessorEditor::buildMetersAndDisplays() {
  inputMeter = std::make_unique<MeterComponent>("IN");
  inputMeter->setComponentID("input_meter");
  outputMeter = std::make_unique<MeterComponent>("OUT");
  outputMeter->setComponentID("output_meter");

  auto& state = audioProcessor.parameterState;
  using Style = ParameterKnob::Style;
  inputTrimKnob = std::make_unique<ParameterKnob>(state, parameterIdText(ParameterId::inputTrim), "INPUT TRIM", " dB",
                                                  1, Style::rotary);
  inputTrimKnob->setPlain(true);
  inputTrimKnob->setPlateControl("Input Trim", "Adjust input gain from -24 to +24 dB before analysis and processing");
  outputGainKnob = std::make_unique<ParameterKnob>(state, parameterIdText(ParameterId::output), "OUTPUT GAIN", " dB", 1,
                                                   Style::rotary);
  outputGainKnob->setPlain(true);
  outputGainKnob->setPlateControl("Output Gain", "Adjust final output gain; the export ceiling remains protected");

  analysisFeed = std::make_unique<AnalysisFeedSource>(audioProcessor);
  spectrumView = std::make_unique<corvane::ui::SpectrumAnalyzerView>(*analysisFeed);
  addAndMakeVisible(spectrumView.get());
  // The SPAN toggle leaves the view for the editor, which places it over the view's lower-left
  // corner: the view's own corner at the top right belongs to the analyser's DETECT button.
  addAndMakeVisible(spectrumView->modeToggle);

  // The strips are fed like the meters but the layout gives them no area.
  inputPeakStrip = std::make_unique<corvane::ui::PeakMeterStrip>("IN");
  outputPeakStrip = std::make_unique<corvane::ui::PeakMeterStrip>("OUT");
  addAndMakeVisible(inputPeakStrip.get());
  addAndMakeVisible(outputPeakStrip.get());

  // The file waveform stays a child with no area while the spectrum view holds the display.
  waveformView = std::make_unique<WaveformFeed>(audioProcessor);

  addAndMakeVisible(inputMeter.get());
  addAndMakeVisible(outputMeter.get());
  // Shown by the timer while the settings panel, which holds the same controls, is closed.
  addChildComponent(inputTrimKnob.get());
  addChildComponent(outputGainKnob.get());
  addAndMakeVisible(waveformView.get());

  pitchDisplay = std::make_unique<PitchDisplay>();
  addAndMakeVisible(pitchDisplay.get());
}

CorvaneMelodrixAudioProcessorEditor::ParameterKnob* CorvaneMelodrixAudioProcessorEditor::makeKnob(Child knob,
                                                                                                  const char* label,
                                                                                                  const char* suffix) {
  const auto row = std::find_if(kKnobParameters.begin(), kKnobParameters.end(),
                                [knob](const auto& entry) { return entry.first == knob; });
  if (row == kKnobParameters.end()) return nullptr;
  auto& state = audioProcessor.parameterState;
  const auto* parameterId = parameterIdText(row->second);
  if (state.getParameter(parameterId) == nullptr) return nullptr;
  auto& made = knobs.emplace_back(
      std::make_unique<ParameterKnob>(state, parameterId, label, suffix, 0, ParameterKnob::Style::rotary));
  addAndMakeVisible(made.get());
  return made.get();
}

void CorvaneMelodrixAudioProcessorEditor::buildKnobs() {
  deEssKnob = makeKnob(Child::deEssKnob, "DE-ESS");
  smoothKnob = makeKnob(Child::smoothKnob, "SMOOTH");
  aurelleKnob = makeKnob(Child::aurelleKnob, "AURELLE");
  harmonicsKnob = makeKnob(Child::harmonicsKnob, "HARMONICS");
  glueKnob = makeKnob(Child::glueKnob, "GLUE");
  dryWetKnob = makeKnob(Child::dryWetKnob, "DRY/WET");
  if (dryWetKnob != nullptr) {
    setProperty(dryWetKnob->slider, props::linearStatus, true);
    dryWetKnob->slider.repaint();
  }
  for (auto* knob : {deEssKnob, smoothKnob, aurelleKnob, harmonicsKnob, glueKnob, dryWetKnob})
    if (knob != nullptr) knob->setValueBoxVisible(false);

  // The pre-mix energy is a gain and the ceiling a true-peak level: their value boxes read in
  // their own units, not in percent like the other factory knobs.
  premixEnergyKnob = makeKnob(Child::premixEnergyKnob, "", " dB");
  outputCeilingKnob = makeKnob(Child::outputCeilingKnob, "", " dBTP");
  for (auto* knob : {premixEnergyKnob, outputCeilingKnob})
    if (knob != nullptr) knob->setValueBoxVisible(false);
  // A double-click on the ceiling opens the settings, where the ceiling's choices are.
  if (outputCeilingKnob != nullptr) outputCeilingKnob->onDoubleClick = [this] { showSettingsMenu(); };
  lowShelfKnob = makeKnob(Child::lowShelfKnob, "LOW SHELF");
  highShelfKnob = makeKnob(Child::highShelfKnob, "HIGH SHELF");
  airKnob = makeKnob(Child::airKnob, "AIR");
  for (auto* knob : {lowShelfKnob, highShelfKnob, airKnob})
    if (knob != nullptr) knob->setVisible(false);

  static constexpr std::array<float, 3> kSplitFrequencies{4000.0f, 6000.0f, 8000.0f};
  static constexpr std::array<const char*, 3> kSplitCaptions{"4K", "6K", "8K"};
  for (std::size_t i = 0; i < deEssFrequencyButtons.size(); ++i) {
    auto& button = deEssFrequencyButtons[i];
    const auto tooltip = std::string("De-esser split frequency (") + kSplitCaptions[i] + "Hz)";
    configureButton(button, kSplitCaptions[i], tooltip.c_str(), true, false);
    button.setRadioGroupId(kDeEssRadioGroup);
    setProperty(button, props::redActive, false);
    button.setColour(juce::TextButton::textColourOffId, juce::Colour(0xffb9bdb2u));
    button.setColour(juce::TextButton::textColourOnId, juce::Colour(0xfff3f2e9u));
    const float frequency = kSplitFrequencies[i];
    button.onClick = [this, frequency] { setDeEssSplitFrequency(frequency); };
    addAndMakeVisible(button);
  }

  configureButton(analyzerDetectButton, "DETECT", "Detect key & tempo — result shows in the centre display", false,
                  false);
  setProperty(analyzerDetectButton, props::redActive, true);
  analyzerDetectButton.onClick = [this] { toggleKeyTempoDetect(); };
  addAndMakeVisible(analyzerDetectButton);

  widthKnob = makeKnob(Child::widthKnob, "WIDTH");
  depthKnob = makeKnob(Child::depthKnob, "DEPTH");
  widenerKnob = makeKnob(Child::widenerKnob, "WIDENER");
  for (auto* knob : {widthKnob, depthKnob, widenerKnob})
    if (knob != nullptr) knob->setVisible(false);
}

void CorvaneMelodrixAudioProcessorEditor::configurePageControls() {
  auto& state = audioProcessor.parameterState;
  configureButton(imagerButton, "IMAGER", "Engage the stereo imager (stereo tracks)", true);
  setProperty(imagerButton, props::hwswitch, true);
  addChildComponent(imagerButton);
  imagerAttachment =
      std::make_unique<ButtonAttachment>(state, parameterIdText(ParameterId::spatialEnable), imagerButton);
  configureButton(spatialDetectButton, "AUTO-FIELD", "Auto-detect stereo width/correlation and place the field", true);
  setProperty(spatialDetectButton, props::hwswitch, true);
  addChildComponent(spatialDetectButton);
  spatialDetectAttachment =
      std::make_unique<ButtonAttachment>(state, parameterIdText(ParameterId::spatialDetect), spatialDetectButton);

  configureButton(toneAirButton, "TONE / AIR", "Switch between the main effects and final tone controls", true);
  toneAirButton.onClick = [this] { toggleToneAirPage(); };
  addAndMakeVisible(toneAirButton);

  static constexpr std::array<const char*, 8> kCaptureSources{"Vocal", "Full Mix", "Bass",       "Kick",
                                                              "Snare", "Hi-Hat",   "Percussion", "Instrument"};
  for (std::size_t i = 0; i < kCaptureSources.size(); ++i)
    captureSourceCombo.addItem(kCaptureSources[i], static_cast<int>(i) + 1);
  captureSourceCombo.setTooltip("Capture As: choose the source-specific analysis profile");
  captureSourceCombo.setAccessible(true);
  captureSourceCombo.setTitle("Capture As");
  if (const auto* source = state.getRawParameterValue(parameterIdText(ParameterId::captureSource)))
    captureSourceCombo.setSelectedId(std::clamp(corvane::ui::nearestInt(source->load()), 0, 7) + 1,
                                     juce::dontSendNotification);
  captureSourceCombo.onChange = [this] { applyCaptureSourceChoice(); };
  configureLabel(captureSourceLabel, "CAPTURE AS", juce::Justification::centredLeft, corvane::ui::uiFont(9.0f, true),
                 0xffd1b968);
  addAndMakeVisible(captureSourceCombo);
  addAndMakeVisible(captureSourceLabel);

  configureButton(spaceFxButton, "SPACE FX ▾",
                  "Stereo imager — swaps the right knobs for WIDTH/DEPTH + IMAGER/AUTO-FIELD", true);
  spaceFxButton.onClick = [this] { toggleSpaceFxPage(); };
  addAndMakeVisible(spaceFxButton);

  presetCombo.setTextWhenNothingSelected("CURRENT");
  presetCombo.setTooltip("Load, save, or restore the Default preset");
  presetCombo.onChange = [this] { applyPresetChoice(); };
  addAndMakeVisible(presetCombo);
  refreshPresetList({});
}

void CorvaneMelodrixAudioProcessorEditor::configureTopBar() {
  configureButton(settingsButton, "⚙",
                  isStandalone ? "Import, export, audio devices, and advanced options" : "Advanced processing options",
                  false);
  settingsButton.onClick = [this] { showSettingsMenu(); };

  configureLabel(chartMatchLabel, "", juce::Justification::centredRight, juce::Font(juce::FontOptions(11.0f)),
                 0xff8a9099);
  chartMatchLabel.setInterceptsMouseClicks(false, false);
  chartMatchLabel.setTooltip(
      "The reference profile this mix currently matches, and how confident that match is. Blank means the chart has "
      "not found a confident match and is not correcting toward one.");

  configureButton(undoButton, "←", "Undo the last move (up to 10)", false);
  undoButton.setEnabled(false);
  undoButton.onClick = [this] { undoEdit(); };
  configureButton(redoButton, "→", "Redo the move just undone", false);
  redoButton.setEnabled(false);
  redoButton.onClick = [this] { redoEdit(); };
  configureButton(presetPrevButton, "◀", "Load the previous preset", false);
  presetPrevButton.onClick = [this] { stepPreset(-1); };
  configureButton(presetNextButton, "▶", "Load the next preset", false);
  presetNextButton.onClick = [this] { stepPreset(+1); };
  configureButton(tipsButton, "TIP", "Show descriptions when the pointer rests on a control", true);
  tipsButton.setToggleState(false, juce::dontSendNotification);
  tipsButton.onClick = [this] { toggleTooltips(); };

  for (juce::Component* child :
       std::initializer_list<juce::Component*>{&settingsButton, &chartMatchLabel, &undoButton, &redoButton,
                                               &presetPrevButton, &presetNextButton, &tipsButton})
    addAndMakeVisible(child);
  for (auto* button : {&settingsButton, &undoButton, &redoButton, &presetPrevButton, &presetNextButton, &tipsButton})
    setProperty(*button, props::utilityIcon, true);
}

void CorvaneMelodrixAudioProcessorEditor::configureTransport() {
  // A plug-in host has its own transport: the strip's controls stay detached there.
  if (!isStandalone) return;

  configureButton(playButton, "PLAY", "Play the imported file through the live effect chain", false);
  playButton.setEnabled(false);
  playButton.onClick = [this] { togglePlayback(); };
  configureButton(rewindButton, "◀◀", "Rewind to the start", false);
  rewindButton.setEnabled(false);
  rewindButton.onClick = [this] { rewindPlayback(); };

  seekSlider.setSliderStyle(juce::Slider::LinearHorizontal);
  seekSlider.setTextBoxStyle(juce::Slider::NoTextBox, false, 0, 0);
  seekSlider.setRange(0.0, 1.0, 0.0);
  seekSlider.setEnabled(false);
  seekSlider.onValueChange = [this] { seekPlayback(); };
  // Only drags seek: a slider that moved under the arrow keys without seeking would mislead.
  seekSlider.setWantsKeyboardFocus(false);

  configureLabel(timeLabel, "--:-- / --:--", juce::Justification::centred, corvane::ui::uiFont(10.0f, false),
                 0xffb9bdb2);
  configureLabel(fileLabel, "No file imported", juce::Justification::centredLeft, corvane::ui::uiFont(11.0f, false),
                 0xffb9bdb2);

  for (juce::Component* child :
       std::initializer_list<juce::Component*>{&playButton, &rewindButton, &seekSlider, &timeLabel, &fileLabel})
    addAndMakeVisible(child);
}

void CorvaneMelodrixAudioProcessorEditor::buildLayers() {
  // The faceplate is painted once per size into its own cached image, at the very back.
  faceplateComponent = std::make_unique<corvane::editor::CachedFaceplateComponent>();
  faceplateComponent->painter = [this](juce::Graphics& g) { paintFaceplate(g); };
  addAndMakeVisible(faceplateComponent.get(), 0);

  // The tempo and key line changes with the music: it is drawn on a transparent layer directly
  // above the faceplate, so its repaints never touch the faceplate's cached image. The painter
  // draws in editor coordinates.
  liveOverlay = std::make_unique<FaceplateLiveOverlay>([this](juce::Graphics& g, juce::Point<int> position) {
    g.setOrigin(-position);
    paintLiveFaceplate(g, LiveFaceplateLayer::readouts);
  });
  addAndMakeVisible(liveOverlay.get(), 1);

  // Lettering and lamps are most of what a whole-window paint draws, yet buttons, labels and combo
  // boxes change only when they repaint themselves (a new state, text, colour or hover): each
  // keeps its last drawing as an image, which its own repaint drops.
  for (auto* child : getChildren())
    if (dynamic_cast<juce::Button*>(child) != nullptr || dynamic_cast<juce::Label*>(child) != nullptr ||
        dynamic_cast<juce::ComboBox*>(child) != nullptr)
      child->setBufferedToImage(true);
  for (auto* knob : {inputTrimKnob.get(), outputGainKnob.get()})
    if (knob != nullptr) knob->getCaption().setBufferedToImage(true);
  for (const auto& knob : knobs) knob->getCaption().setBufferedToImage(true);
}

void CorvaneMelodrixAudioProcessorEditor::applyWindowSize() {
  setSize(kDefaultWidth, isStandalone ? kStandaloneHeight : kPluginHeight);
  // The host and the resize corner may size the editor from 900 to 1440 pixels wide; the height
  // follows the fixed ratio.
  sizeConstrainer.setLimits(kMinimumWidth, kMaximumWidth, aspectRatioFor(isStandalone));
  setConstrainer(&sizeConstrainer);
  setResizable(true, true);
  if (!isStandalone) hostSizeGuard = std::make_unique<corvane::editor::HostSizeGuard>(*this, sizeConstrainer);
}

//==================================================================================================
// Painting and layout

void CorvaneMelodrixAudioProcessorEditor::paint(juce::Graphics& /*g*/) {}

void CorvaneMelodrixAudioProcessorEditor::paintFaceplate(juce::Graphics& g) {
  corvane::editor::paintFaceplate(g, corvane::editor::FaceplateInput::fromLayout(layout, layoutInput));
}

void CorvaneMelodrixAudioProcessorEditor::paintLiveFaceplate(juce::Graphics& g, LiveFaceplateLayer layer) {
  if (layer != LiveFaceplateLayer::readouts) return;
  using corvane::editor::LiveReadoutValues;
  corvane::editor::drawLiveReadout(g, layout.areas.liveReadoutArea,
                                   corvane::editor::liveReadoutLine(LiveReadoutValues::readFrom(audioProcessor)));
}

juce::Component* CorvaneMelodrixAudioProcessorEditor::childFor(Child child) noexcept {
  // The analyser's span toggle is the view's own member, which the editor places as one of its own.
  juce::Component* modeToggle = spectrumView != nullptr ? &spectrumView->modeToggle : nullptr;
  switch (child) {
#define CORVANE_CHILD_CASE(member) \
  case Child::member:              \
    return componentOf(member);
#define CORVANE_KNOB_CASE(member, parameter) CORVANE_CHILD_CASE(member)
    CORVANE_EDITOR_CHILDREN(CORVANE_CHILD_CASE, CORVANE_KNOB_CASE)
#undef CORVANE_CHILD_CASE
#undef CORVANE_KNOB_CASE
    case Child::count:
      break;
  }
  return nullptr;
}

EditorLayout::ChildSet CorvaneMelodrixAudioProcessorEditor::missingKnobs() const noexcept {
  EditorLayout::ChildSet missing;
#define CORVANE_NOT_A_KNOB(member)
#define CORVANE_MISSING_KNOB(member, parameter) \
  if (member == nullptr) missing.insert(Child::member);
  CORVANE_EDITOR_CHILDREN(CORVANE_NOT_A_KNOB, CORVANE_MISSING_KNOB)
#undef CORVANE_NOT_A_KNOB
#undef CORVANE_MISSING_KNOB
  return missing;
}

void CorvaneMelodrixAudioProcessorEditor::resized() {
  layoutInput.width = getWidth();
  layoutInput.height = getHeight();
  layoutInput.isStandalone = isStandalone;
  layoutInput.toneAirOpen = toneAirOpen;
  layoutInput.spaceFxOpen = spaceFxOpen;
  layoutInput.showInputMeter = showInputMeter;
  layoutInput.showOutputMeter = showOutputMeter;
  layoutInput.missingKnobs = missingKnobs();
  layout = EditorLayout::compute(layoutInput);

  // The children are placed in the layout's order: the analyser before its toggle, whose place
  // over the view's corner the editor decides.
  for (std::size_t i = 0; i < EditorLayout::kChildCount; ++i) {
    const auto child = static_cast<Child>(i);
    auto* component = childFor(child);
    if (component == nullptr) continue;
    const auto& placement = layout[child];
    if (placement.bounds) component->setBounds(*placement.bounds);
    if (placement.visible) component->setVisible(*placement.visible);
  }
  transportArea = layout.areas.transportArea;
  for (const auto child : EditorLayout::kBroughtToFront)
    if (auto* component = childFor(child)) component->toFront(false);

  liveOverlayCache.valid = false;
  // A layout at the same size (a meter switched off) changes the faceplate's wells too.
  if (faceplateComponent != nullptr) faceplateComponent->repaint();
}

//==================================================================================================
// Timer

void CorvaneMelodrixAudioProcessorEditor::timerCallback() {
  recordEditHistory();
  refreshChartMatch();
  selectDefaultPresetWhenUnchanged();
  refreshSwitches();
  refreshLampsAndDetect();
  postKeyTempoOutcome();
  const auto file = readFileState();
  refreshCaptureControls();
  finishFileCaptureAtEnd();
  silenceTicks = corvane::editor::countSilence(silenceTicks, audioProcessor.inputMeterDb.load());
  for (auto* control : {static_cast<juce::Component*>(&presetCombo), static_cast<juce::Component*>(&presetPrevButton),
                        static_cast<juce::Component*>(&presetNextButton)})
    control->setVisible(true);
  refreshStatusLine(file);
  refreshMeters();
  refreshDisplays();
  refreshSettingsPanelLayer();
  if (corvane::editor::sourceFlags(file).fileMode) refreshTransportStrip();
}

void CorvaneMelodrixAudioProcessorEditor::recordEditHistory() {
  // While a mouse button is held a drag is still going on: the step, the buttons included, waits
  // for the release, so the whole drag becomes one step.
  if (audioProcessor.editHistory.record(audioProcessor.parameterState)) refreshUndoRedoButtons();
}

void CorvaneMelodrixAudioProcessorEditor::refreshUndoRedoButtons() {
  undoButton.setEnabled(audioProcessor.editHistory.canUndo());
  redoButton.setEnabled(audioProcessor.editHistory.canRedo());
}

void CorvaneMelodrixAudioProcessorEditor::refreshChartMatch() {
  chartMatchLabel.setText(corvane::editor::chartMatchText(audioProcessor.referenceMatchIndex.load(),
                                                          audioProcessor.referenceMatchConfidence.load()),
                          juce::dontSendNotification);
}

void CorvaneMelodrixAudioProcessorEditor::selectDefaultPresetWhenUnchanged() {
  // A chosen preset file names the settings itself; only unnamed settings may read as DEFAULT.
  if (currentPresetFile != juce::File()) return;
  const int shown = presetCombo.getSelectedId();
  const int selection = corvane::editor::defaultPresetSelection(
      corvane::editor::PresetListModel::everyParameterAtDefault(audioProcessor), shown);
  if (selection == shown) return;
  presetCombo.setSelectedId(selection, juce::dontSendNotification);
  currentPresetId = selection;
}

void CorvaneMelodrixAudioProcessorEditor::refreshSwitches() {
  using namespace corvane::editor;
  const auto show = [](juce::Button& lever, SwitchPosition position) {
    auto& leverProperties = lever.getProperties();
    const bool moved = !leverProperties.contains(props::threeWayPosition) ||
                       static_cast<int>(leverProperties[props::threeWayPosition]) != position.position;
    leverProperties.set(props::threeWayPosition, position.position);
    lever.setToggleState(position.lit, juce::dontSendNotification);
    if (moved) lever.repaint();
  };
  if (const auto value = parameterValue(ParameterId::overdriveMode))
    show(overdriveSwitch, overdriveSwitchPosition(*value));
  if (const auto value = parameterValue(ParameterId::classic)) show(classicSwitch, classicSwitchPosition(*value));
  if (const auto value = parameterValue(ParameterId::sideHarmonics))
    show(sideHarmonicsSwitch, sideHarmonicsSwitchPosition(*value));
}

void CorvaneMelodrixAudioProcessorEditor::refreshLampsAndDetect() {
  levelMatchButton.setToggleState(audioProcessor.gainMatchEnabled.load(), juce::dontSendNotification);
  monitorOriginalButton.setToggleState(audioProcessor.monitorOriginalRequested.load(), juce::dontSendNotification);
  const auto face = corvane::editor::detectButtonFace(audioProcessor.musicLearnState.load(),
                                                      audioProcessor.musicLearnProgress.load());
  showFace(detectButton, face);
  // The analyser's own DETECT is the one a user sees: its lamp tells that the learn listens. Its
  // 58-pixel face has no room for the progress, so its caption stays "DETECT".
  analyzerDetectButton.setToggleState(face.toggled, juce::dontSendNotification);
}

void CorvaneMelodrixAudioProcessorEditor::postKeyTempoOutcome() {
  const int count = audioProcessor.musicLearnOutcomeCount.load();
  // Most ticks see the count they saw last: nothing to read further, no key text to build.
  if (count == lastMusicLearnOutcomeCount) return;
  const auto outcome =
      corvane::editor::keyTempoOutcome(lastMusicLearnOutcomeCount, count, audioProcessor.musicLearnOutcome.load(),
                                       audioProcessor.musicKeyText(), audioProcessor.overallBpm.load());
  lastMusicLearnOutcomeCount = outcome.lastSeenCount;
  if (outcome.notice) showStatusNotice(outcome.notice->text, outcome.notice->isError);
}

void CorvaneMelodrixAudioProcessorEditor::refreshCaptureControls() {
  const auto source = parameterValue(ParameterId::captureSource);
  if (source) {
    const int id = corvane::editor::captureSourceComboId(*source);
    if (captureSourceCombo.getSelectedId() != id) captureSourceCombo.setSelectedId(id, juce::dontSendNotification);
  }
  showFace(captureButton, corvane::editor::captureButtonFace(audioProcessor.captureState.load(), source));
}

void CorvaneMelodrixAudioProcessorEditor::finishFileCaptureAtEnd() {
  // The audio thread finishes a file capture when a block reads the file's end; a file that ran out
  // with no block after it, or whose source went, is finished here, as played to its end.
  const int captureState = audioProcessor.captureState.load();
  const bool fileLoaded = audioProcessor.fileLoaded.load();
  // The transport's position takes its callback lock: asked only while a file capture runs.
  if (captureState != corvane::editor::kCapturing || !fileLoaded) return;
  const auto* source = audioProcessor.fileReaderSource.get();
  corvane::editor::CaptureTransport transport;
  transport.sourcePresent = source != nullptr;
  if (source != nullptr) {
    transport.looping = audioProcessor.transportSource.isLooping();
    transport.readPosition = audioProcessor.transportSource.getNextReadPosition();
    transport.totalLength = audioProcessor.transportSource.getTotalLength();
  }
  if (corvane::editor::fileCaptureEnded(captureState, fileLoaded, transport)) audioProcessor.finishFileCaptureAtEnd();
}

corvane::editor::FileState CorvaneMelodrixAudioProcessorEditor::readFileState() const {
  corvane::editor::FileState file;
  file.standalone = isStandalone;
  file.fileImported = importedFile != juce::File();
  file.fileLoaded = audioProcessor.fileLoaded.load();
  file.transportPlaying = file.fileLoaded && audioProcessor.transportSource.isPlaying();
  return file;
}

std::optional<float> CorvaneMelodrixAudioProcessorEditor::parameterValue(ParameterId id) const noexcept {
  const auto* value = audioProcessor.parameterValues.pointer(id);
  if (value == nullptr) return std::nullopt;
  return value->load();
}

void CorvaneMelodrixAudioProcessorEditor::refreshStatusLine(const corvane::editor::FileState& file) {
  using namespace corvane::editor;
  auto& p = audioProcessor;
  StatusInputs in;
  in.file = file;
  in.detectedInputKind = p.detectedInputKind.load();
  in.silenceTicks = silenceTicks;
  in.inputMeterDb = p.inputMeterDb.load();
  in.importedFileCaptured = importedFileCaptured;
  in.captureState = p.captureState.load();
  in.capturedSeconds = p.capturedSeconds.load();
  in.sourceLearnState = p.sourceLearnState.load();
  in.sourceLearnProgress = p.sourceLearnProgress.load();
  in.sourceLearnProfile = p.sourceLearnResult.profileIndex.load();
  in.sourceLearnConfidence = p.sourceLearnResult.confidence.load();
  in.gainReductionDb = p.gainReductionDb.load();
  in.musicLearnState = p.musicLearnState.load();
  in.musicLearnProgress = p.musicLearnProgress.load();
  // The key text is built only for the rules that show it.
  if (in.musicLearnState == kLearnDone) in.musicKeyText = p.musicKeyText();
  in.detectedBpm = p.detectedBpm.load();
  in.keyConfidence = p.keyConfidence.load();
  in.bpmConfidence = p.bpmConfidence.load();
  in.masteringProfileActive = p.masteringProfileActive.load();
  in.masteringProfileVersion = p.masteringProfileVersion.load();
  in.appliedPremixEnergyDb = p.appliedPremixEnergyDb.load();
  in.outputCeilingDb = parameterValue(ParameterId::outputCeiling).value_or(0.0f);
  in.loudnessTargetEnable = parameterValue(ParameterId::loudnessTargetEnable);
  in.spectralMatchEnable = parameterValue(ParameterId::spectralMatchEnable);
  in.deEssFrequencyHz = parameterValue(ParameterId::deessFreq);
  in.notice = {statusNoticeText, statusNoticeIsError, statusNoticeTicks};

  const auto line = buildStatusLine(in);
  statusNoticeTicks = line.noticeTicks;
  if (line.deEssLamps)
    for (std::size_t i = 0; i < deEssFrequencyButtons.size(); ++i)
      deEssFrequencyButtons[i].setToggleState((*line.deEssLamps)[i], juce::dontSendNotification);
  applyStatusLine(statusLabel, line);
}

void CorvaneMelodrixAudioProcessorEditor::refreshMeters() {
  const int type = corvane::editor::meterTypeIndex(parameterValue(ParameterId::meterType).value_or(0.0f));
  const float input = audioProcessor.inputMeterDb.load();
  const float output = audioProcessor.outputMeterDb.load();
  for (auto* meter : {inputMeter.get(), outputMeter.get()})
    if (meter != nullptr) meter->setMeterType(type, meterTypeCaption(type));
  if (inputMeter != nullptr) inputMeter->setLevelDb(input);
  if (outputMeter != nullptr) outputMeter->setLevelDb(output);
  if (inputPeakStrip != nullptr) inputPeakStrip->setLevelDb(input);
  if (outputPeakStrip != nullptr) outputPeakStrip->setLevelDb(output);
}

void CorvaneMelodrixAudioProcessorEditor::refreshDisplays() {
  refreshWaveformColumns();
  refreshPitchReadouts();
  const auto overlay = corvane::editor::liveOverlayState(
      audioProcessor.overallBpm.load(), audioProcessor.overallBpmConfidence.load(),
      audioProcessor.pitchReadout.keyTonic.load(), parameterValue(ParameterId::scale).value_or(0.0f));
  const LiveOverlayCache shown{true, overlay.shownTempo, overlay.liveKeyTonic, overlay.scaleIndex};
  if (!liveOverlayCache.valid || liveOverlayCache.shownTempo != shown.shownTempo ||
      liveOverlayCache.liveKeyTonic != shown.liveKeyTonic || liveOverlayCache.scaleIndex != shown.scaleIndex) {
    liveOverlayCache = shown;
    if (auto* overlayView = childFor(Child::liveOverlay)) overlayView->repaint();
  }
  // The pitch display animates: it is the one view repainted on every tick.
  if (auto* pitch = childFor(Child::pitchDisplay);
      pitch != nullptr && pitch->isVisible() && !pitch->getBounds().isEmpty())
    pitch->repaint();
}

void CorvaneMelodrixAudioProcessorEditor::refreshWaveformColumns() {
  if (waveformView == nullptr || waveformView->getBounds().isEmpty()) return;
  waveformView->copyColumnsFromProcessor();
  // Thirty repaints a second of an unchanged envelope would cost more than hashing it.
  const auto hash = waveformView->computeContentHash();
  if (hash == waveformView->contentHash) return;
  waveformView->contentHash = hash;
  waveformView->repaint();
}

void CorvaneMelodrixAudioProcessorEditor::refreshPitchReadouts() {
  pitchDisplayPhase = corvane::editor::advancePitchDisplayPhase(pitchDisplayPhase);
  if (pitchDisplay == nullptr) return;
  auto& p = audioProcessor;
  const auto values = corvane::editor::pitchDisplayValues(
      {p.pitchReadout.pitchHz.load(), p.pitchReadout.confidence.load(), p.appliedShiftReadout.load(),
       p.overallBpm.load(), p.overallBpmConfidence.load(), p.keyConfidence.load()});
  auto& display = *pitchDisplay;
  display.phase = pitchDisplayPhase;
  display.pitchHz = values.pitchHz;
  display.pitchConfidence = values.pitchConfidence;
  display.correctionCents = values.correctionCents;
  display.tempoBpm = values.tempoBpm;
  display.tempoConfidence = values.tempoConfidence;
  display.keyText = p.musicKeyText();
  display.keyConfidence = values.keyConfidence;
  // One request covers all three readout groups: the framework merges them until the next paint.
  display.repaint();
}

void CorvaneMelodrixAudioProcessorEditor::refreshSettingsPanelLayer() {
  // The trim and gain knobs give way to the settings panel, which holds the same controls.
  const bool panelShown = settingsPanel != nullptr && settingsPanel->isVisible();
  for (auto* knob : {inputTrimKnob.get(), outputGainKnob.get()})
    if (knob != nullptr) knob->setVisible(!panelShown);
  if (!panelShown) return;
  settingsPanel->refreshState();
  settingsPanel->toFront(false);
  if (tooltipWindow != nullptr) tooltipWindow->toFront(false);
}

void CorvaneMelodrixAudioProcessorEditor::refreshTransportStrip() {
  auto& transport = audioProcessor.transportSource;
  const bool loaded = audioProcessor.fileLoaded.load();
  const juce::String playText = loaded && transport.isPlaying() ? "PAUSE" : "PLAY";
  if (playButton.getButtonText() != playText) playButton.setButtonText(playText);
  // The transport's own seconds: its read position and length over the rate it plays at.
  const auto times =
      corvane::editor::transportTimes(loaded, transport.getCurrentPosition(), transport.getLengthInSeconds());
  if (waveformView != nullptr) {
    const corvane::editor::TransportTimes shown{waveformView->playheadPosition, waveformView->playheadLength};
    if (corvane::editor::playheadMoved(shown, times)) {
      waveformView->playheadPosition = times.position;
      waveformView->playheadLength = times.length;
      waveformView->repaint();
    }
  }
  if (!seekSlider.isMouseButtonDown()) seekSlider.setValue(times.position, juce::dontSendNotification);
  timeLabel.setText(corvane::editor::transportTimeText(times), juce::dontSendNotification);
}

//==================================================================================================
// Status line

void CorvaneMelodrixAudioProcessorEditor::showStatusNotice(const juce::String& text, bool isError) {
  const auto notice = corvane::editor::StatusNotice::posted(text, isError);
  statusNoticeText = notice.text;
  statusNoticeIsError = notice.isError;
  statusNoticeTicks = notice.ticks;
}

//==================================================================================================
// Commands

bool CorvaneMelodrixAudioProcessorEditor::keyPressed(const juce::KeyPress& key) {
  corvane::editor::CommandContext context;
  context.standalone = isStandalone;
  context.fileImported = importedFile != juce::File();
  context.modalWindowUp = juce::Component::getCurrentlyModalComponent() != nullptr;
  context.textEntryFocused = textEntryHasFocus();
  context.settingsShown = settingsPanel != nullptr && settingsPanel->isVisible();
  const auto command = corvane::editor::EditorCommandTable::commandFor(key, context);
  if (command == corvane::editor::EditorCommand::none) return false;
  performCommand(command);
  return true;
}

void CorvaneMelodrixAudioProcessorEditor::performCommand(corvane::editor::EditorCommand command) {
  switch (command) {
    case corvane::editor::EditorCommand::undo:
      undoEdit();
      break;
    case corvane::editor::EditorCommand::redo:
      redoEdit();
      break;
    case corvane::editor::EditorCommand::importAudio:
      importAudio();
      break;
    case corvane::editor::EditorCommand::exportAudio:
      exportAudio();
      break;
    case corvane::editor::EditorCommand::togglePlayback:
      togglePlayback();
      break;
    case corvane::editor::EditorCommand::rewindPlayback:
      rewindPlayback();
      break;
    case corvane::editor::EditorCommand::savePreset:
      saveCurrentPreset();
      break;
    case corvane::editor::EditorCommand::savePresetAs:
      savePresetAs();
      break;
    case corvane::editor::EditorCommand::toggleSettings:
      showSettingsMenu();
      break;
    case corvane::editor::EditorCommand::closeSettings:
      if (settingsPanel != nullptr && settingsPanel->isVisible()) showSettingsMenu();
      break;
    case corvane::editor::EditorCommand::none:
      break;
  }
}

void CorvaneMelodrixAudioProcessorEditor::undoEdit() {
  if (audioProcessor.editHistory.undo(audioProcessor.parameterState)) refreshUndoRedoButtons();
}

void CorvaneMelodrixAudioProcessorEditor::redoEdit() {
  if (audioProcessor.editHistory.redo(audioProcessor.parameterState)) refreshUndoRedoButtons();
}

void CorvaneMelodrixAudioProcessorEditor::toggleTooltips() {
  if (!tipsButton.getToggleState()) {
    tooltipWindow.reset();
    return;
  }
  // The window lives inside the editor, so a plug-in's tips stay within the host's window; the one
  // held before goes once the new one is in place.
  tooltipWindow = std::make_unique<juce::TooltipWindow>(this, kTooltipDelayMs);
  tooltipWindow->setAlwaysOnTop(true);
  tooltipWindow->toFront(false);
}

void CorvaneMelodrixAudioProcessorEditor::applyCaptureSourceChoice() {
  auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(ParameterId::captureSource));
  if (parameter == nullptr) return;
  const int index = corvane::editor::captureSourceIndexForComboId(captureSourceCombo.getSelectedId());
  parameter->beginChangeGesture();
  parameter->setValueNotifyingHost(parameter->convertTo0to1(static_cast<float>(index)));
  parameter->endChangeGesture();
}

void CorvaneMelodrixAudioProcessorEditor::setDeEssSplitFrequency(float frequencyHz) {
  // A preset-like jump between three fixed bands, not a drag: no change gesture.
  auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(ParameterId::deessFreq));
  if (parameter == nullptr) return;
  parameter->setValueNotifyingHost(parameter->convertTo0to1(frequencyHz));
}

void CorvaneMelodrixAudioProcessorEditor::cycleOverdriveSwitch() {
  cycleSwitch(overdriveSwitch, ParameterId::overdriveMode, 3);
}

void CorvaneMelodrixAudioProcessorEditor::cycleSideHarmonicsSwitch() {
  cycleSwitch(sideHarmonicsSwitch, ParameterId::sideHarmonics, 3);
}

void CorvaneMelodrixAudioProcessorEditor::cycleClassicSwitch() { cycleSwitch(classicSwitch, ParameterId::classic, 4); }

void CorvaneMelodrixAudioProcessorEditor::cycleSwitch(juce::Button& lever, ParameterId id, int positions) {
  auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(id));
  if (parameter == nullptr) return;
  const auto step = corvane::editor::nextSwitchStep(parameter->getValue(), positions);
  parameter->beginChangeGesture();
  parameter->setValueNotifyingHost(step.normalisedValue);
  parameter->endChangeGesture();
  setProperty(lever, props::threeWayPosition, step.position);
  lever.setToggleState(step.position != 0, juce::dontSendNotification);
  lever.repaint();
}

void CorvaneMelodrixAudioProcessorEditor::toggleVoiceLearn() {
  // Starting one learn stops the other: the processor's start routines see to that.
  if (corvane::editor::learnToggle(audioProcessor.sourceLearnState.load()) == corvane::editor::LearnRequest::cancel)
    audioProcessor.cancelSourceLearn();
  else
    audioProcessor.startSourceLearn(true);
}

void CorvaneMelodrixAudioProcessorEditor::toggleMusicLearn() {
  if (corvane::editor::learnToggle(audioProcessor.musicLearnState.load()) == corvane::editor::LearnRequest::cancel)
    audioProcessor.cancelMusicLearn();
  else
    audioProcessor.startMusicLearn(false);
}

void CorvaneMelodrixAudioProcessorEditor::toggleKeyTempoDetect() {
  if (corvane::editor::learnToggle(audioProcessor.musicLearnState.load()) == corvane::editor::LearnRequest::cancel)
    audioProcessor.cancelMusicLearn();
  else
    audioProcessor.startMusicLearn(true);
}

//==================================================================================================
// Actions

// The two pages share the knob columns' slots, so at most one is open: opening one closes the
// other without running the other's action.
void CorvaneMelodrixAudioProcessorEditor::toggleToneAirPage() {
  toneAirOpen = toneAirButton.getToggleState();
  toneAirButton.setButtonText(utf8(toneAirOpen ? "MAIN FX" : "TONE / AIR"));
  if (toneAirOpen && spaceFxOpen) {
    spaceFxOpen = false;
    spaceFxButton.setToggleState(false, juce::dontSendNotification);
    spaceFxButton.setButtonText(utf8("SPACE FX ▾"));
  }
  resized();
  repaint();
}

void CorvaneMelodrixAudioProcessorEditor::toggleSpaceFxPage() {
  spaceFxOpen = spaceFxButton.getToggleState();
  spaceFxButton.setButtonText(utf8(spaceFxOpen ? "MAIN FX" : "SPACE FX ▾"));
  if (spaceFxOpen && toneAirOpen) {
    toneAirOpen = false;
    toneAirButton.setToggleState(false, juce::dontSendNotification);
    toneAirButton.setButtonText(utf8("TONE / AIR"));
  }
  resized();
  repaint();
}

void CorvaneMelodrixAudioProcessorEditor::toggleMonitorOriginal() {
  audioProcessor.monitorOriginalRequested.store(monitorOriginalButton.getToggleState());
}

void CorvaneMelodrixAudioProcessorEditor::toggleLevelMatch() {
  audioProcessor.gainMatchEnabled.store(levelMatchButton.getToggleState());
}

//==================================================================================================
// The file side: import, file bar, transport, export and capture

namespace {

// The wait cursor while the reader chain may run the external converter on the message thread.
struct ScopedWaitCursor {
  ScopedWaitCursor() { juce::MouseCursor::showWaitCursor(); }
  ~ScopedWaitCursor() { juce::MouseCursor::hideWaitCursor(); }
  ScopedWaitCursor(const ScopedWaitCursor&) = delete;
  ScopedWaitCursor& operator=(const ScopedWaitCursor&) = delete;
};

void showMessageBox(juce::MessageBoxIconType icon, const juce::String& title, const juce::String& message) {
  // A callback, even an empty one: without any the framework runs the box in a modal loop.
  juce::AlertWindow::showAsync(juce::MessageBoxOptions::makeOptionsOk(icon, title, message), [](int) {});
}

bool hasPath(const juce::File& file) { return file.getFullPathName().isNotEmpty(); }

}  // namespace

void CorvaneMelodrixAudioProcessorEditor::importAudio() {
  juce::AudioFormatManager formats;
  formats.registerBasicFormats();
  // The framework's own dialog: the platform's helpers (zenity, kdialog) are not everywhere.
  fileChooser = std::make_unique<juce::FileChooser>("Import audio to tune", juce::File(),
                                                    corvane::editor::importFilePatterns(formats), false);
  launchFileChooser(juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                    [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this)](const juce::FileChooser& c) {
                      if (safe != nullptr) safe->importChosenFile(c.getResult());
                    });
}

void CorvaneMelodrixAudioProcessorEditor::launchFileChooser(int browserFlags,
                                                            std::function<void(const juce::FileChooser&)> completion) {
  fileDialogKeys.reset();
  fileChooser->launchAsync(browserFlags, [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this),
                                          completion = std::move(completion)](const juce::FileChooser& chooser) {
    // Before the completion, which may open a progress window or an alert of its own.
    if (safe != nullptr) safe->takeBackKeyboard();
    completion(chooser);
  });
  fileDialogKeys = corvane::editor::FileDialogKeys::forOpenDialog();
}

void CorvaneMelodrixAudioProcessorEditor::importChosenFile(const juce::File& file) {
  if (!hasPath(file)) return;

  // The first opening validates the file and tells its rate and channels; the processor opens its
  // own reader for playback. Nothing changes until both have opened.
  std::unique_ptr<juce::AudioFormatReader> probe;
  juce::String chainError;
  bool loaded = false;
  {
    const ScopedWaitCursor waitCursor;
    probe = corvane::io::openAudioFileReader(file, &chainError);
    if (probe != nullptr) loaded = audioProcessor.loadPlaybackFile(file);
  }
  if (probe == nullptr) {
    reportFileFault("IMPORT FAILED | NO READABLE AUDIO", "Import failed", chainError);
    return;
  }
  if (!loaded) {
    reportFileFault("IMPORT FAILED | COULD NOT OPEN FILE", "Import failed",
                    corvane::editor::importOpenFailureMessage(file));
    return;
  }

  importedFile = file;
  importedSampleRate = probe->sampleRate;
  importedNumChannels = static_cast<int>(probe->numChannels);
  importedFileCaptured = false;
  showFileInWaveformView(file);
  refreshFileBar();
  showStatusNotice("AUDIO IMPORTED | PLAY TO AUDITION | CAPTURE ANALYZES SILENTLY", false);
}

void CorvaneMelodrixAudioProcessorEditor::showFileInWaveformView(const juce::File& file) {
  if (waveformView == nullptr) return;
  auto& view = *waveformView;
  view.thumbnail.clear();
  view.playheadPosition = 0.0;
  view.playheadLength = 0.0;
  std::unique_ptr<juce::AudioFormatReader> reader;
  {
    const ScopedWaitCursor waitCursor;  // the chain may convert the file once more
    reader = corvane::io::openAudioFileReader(file, nullptr);
  }
  view.hasFile = reader != nullptr;
  // The thumbnail owns its reader from here and reads it on its cache's thread.
  if (reader != nullptr) view.thumbnail.setReader(reader.release(), file.hashCode64());
  view.repaint();
}

void CorvaneMelodrixAudioProcessorEditor::reportFileFault(const juce::String& notice, const juce::String& title,
                                                          const juce::String& message) {
  showStatusNotice(notice, true);
  showMessageBox(juce::MessageBoxIconType::WarningIcon, title, message);
}

void CorvaneMelodrixAudioProcessorEditor::refreshFileBar() {
  if (!isStandalone) return;
  const bool hasFile = hasPath(importedFile);
  fileLabel.setText(corvane::editor::fileBarText(importedFile, importedSampleRate, importedNumChannels),
                    juce::dontSendNotification);
  playButton.setEnabled(hasFile);
  rewindButton.setEnabled(hasFile);
  seekSlider.setEnabled(hasFile);

  if (hasFile) {
    const auto& transport = audioProcessor.transportSource;
    const double length = audioProcessor.fileLoaded.load() ? transport.getLengthInSeconds() : 0.0;
    seekSlider.setRange(0.0, corvane::editor::seekRangeSeconds(length), 0.0);
    return;
  }
  seekSlider.setValue(0.0, juce::dontSendNotification);
  timeLabel.setText("--:-- / --:--", juce::dontSendNotification);
  if (playButton.getButtonText() != "PLAY") playButton.setButtonText("PLAY");
}

void CorvaneMelodrixAudioProcessorEditor::togglePlayback() {
  auto& transport = audioProcessor.transportSource;
  if (audioProcessor.fileLoaded.load() && transport.isPlaying()) {
    audioProcessor.setFilePlaying(false);
    return;
  }

  const auto output = corvane::editor::StandaloneOutput::ensureRunning();
  if (!output.playing) {
    reportFileFault("PLAYBACK STOPPED | SELECT AUDIO OUTPUT IN SETTINGS", "Audio output required",
                    corvane::editor::playbackAlertMessage(output.error));
    return;
  }
  audioProcessor.setFilePlaying(true);
  if (!audioProcessor.fileLoaded.load() || !transport.isPlaying())
    showStatusNotice("PLAYBACK COULD NOT START | CHECK SETTINGS", true);
}

void CorvaneMelodrixAudioProcessorEditor::rewindPlayback() {
  auto& p = audioProcessor;
  // The transport's rate is never 0 in this framework, so a loaded file can always be positioned.
  if (corvane::editor::transportMayMove(p.fileLoaded.load(), p.captureFromFile.load(), p.captureState.load()))
    p.transportSource.setPosition(0.0);
}

void CorvaneMelodrixAudioProcessorEditor::seekPlayback() {
  // Only the user's drag seeks: the timer moves the slider by code while the file plays.
  bool dragged = false;
  for (const auto& source : juce::Desktop::getInstance().getMouseSources())
    dragged = dragged || (source.getComponentUnderMouse() == &seekSlider && source.isDragging());
  if (dragged) seekTransportTo(seekSlider.getValue());
}

void CorvaneMelodrixAudioProcessorEditor::seekTransportTo(double seconds) {
  auto& p = audioProcessor;
  if (!corvane::editor::transportMayMove(p.fileLoaded.load(), p.captureFromFile.load(), p.captureState.load())) return;
  auto& transport = p.transportSource;
  transport.setPosition(corvane::editor::seekTargetSeconds(seconds, transport.getLengthInSeconds()));
}

void CorvaneMelodrixAudioProcessorEditor::exportAudio() {
  if (!hasPath(importedFile)) return;
  const int choice = exportFormatChoice;
  const auto extension = corvane::io::ExportJob::choiceFor(choice).extension;
  fileChooser = std::make_unique<juce::FileChooser>("Export processed audio",
                                                    corvane::io::ExportJob::defaultTargetFor(importedFile, extension),
                                                    "*." + extension, false);
  constexpr int kSaveFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting;
  launchFileChooser(
      kSaveFlags, [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this), choice](const juce::FileChooser& c) {
        if (safe != nullptr) safe->exportChosenFile(c.getResult(), choice);
      });
}

void CorvaneMelodrixAudioProcessorEditor::exportChosenFile(const juce::File& chosen, int formatChoice) {
  if (!hasPath(chosen)) return;
  const auto target = corvane::editor::exportTargetFor(chosen, formatChoice);
  if (target.file == chosen || !target.file.exists()) {
    startExport(target.file, target.choice);
    return;
  }
  // The chooser warned about the typed name, not about the one the extension made of it.
  auto options = juce::MessageBoxOptions::makeOptionsOkCancel(
      juce::MessageBoxIconType::WarningIcon, "Replace file?",
      "\"" + target.file.getFileName() + "\" already exists. Do you want to replace it?", "Replace", "Cancel", this);
  juce::AlertWindow::showAsync(options,
                               [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this), target](int button) {
                                 if (safe != nullptr && button == 1) safe->startExport(target.file, target.choice);
                               });
}

void CorvaneMelodrixAudioProcessorEditor::startExport(const juce::File& target,
                                                      const corvane::io::ExportChoice& choice) {
  using corvane::io::ExportJob;
  // A source the chain or the format cannot take is refused before a processor is built for it.
  if (const auto refusal = ExportJob::sourceRefusal(choice.format, importedNumChannels, importedSampleRate);
      refusal.isNotEmpty()) {
    corvane::io::ConvertResult refused;
    refused.error = refusal;
    showStatusNotice(ExportJob::failureNotice(refused), true);
    showMessageBox(juce::MessageBoxIconType::WarningIcon, "Export failed", refusal);
    return;
  }
  const auto ceilings = ExportJob::ceilingsFor(choice.format, audioProcessor);
  auto privateProcessor =
      ExportJob::createPrivateProcessor(audioProcessor, choice.format, importedNumChannels, importedSampleRate);
  const int skipSamples = privateProcessor->getLatencySamples();
  showStatusNotice(ExportJob::startNotice(choice.format, ceilings), false);

  auto job = std::make_unique<ExportJob>(std::move(privateProcessor), importedFile, target, choice.format,
                                         choice.mp3BitrateKbps, skipSamples, ceilings);
  const auto format = choice.format;
  auto completion = [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this), target, format](
                        const corvane::io::ConvertResult& result, bool cancelled,
                        const corvane::io::ExportLoudnessReport& report) {
    if (cancelled) return;
    // The message box reports also to a user who closed the editor meanwhile; the notice cannot.
    if (!result.success) {
      if (safe != nullptr) safe->showStatusNotice(ExportJob::failureNotice(result), true);
      showMessageBox(juce::MessageBoxIconType::WarningIcon, "Export failed", result.error);
      return;
    }
    if (safe != nullptr) safe->showStatusNotice(ExportJob::successNotice(result, report, target, format), false);
    showMessageBox(juce::MessageBoxIconType::InfoIcon, "Export complete", ExportJob::successMessage(report, target));
  };
  (new corvane::editor::ExportProgressWindow(std::move(job), std::move(completion)))->start();
}

void CorvaneMelodrixAudioProcessorEditor::toggleCapture() {
  if (isStandalone && hasPath(importedFile)) {
    captureImportedAudioFast();
    return;
  }
  if (audioProcessor.captureState.load() == 1) {
    audioProcessor.finishPerformanceCapture();
    return;
  }
  audioProcessor.beginPerformanceCapture();
}

void CorvaneMelodrixAudioProcessorEditor::captureImportedAudioFast() {
  using corvane::io::CaptureJob;
  if (!hasPath(importedFile)) return;
  audioProcessor.setFilePlaying(false);
  showStatusNotice("CAPTURE | SILENT FULL-SOURCE ANALYSIS", false);

  auto completion = [safe = SafePointer<CorvaneMelodrixAudioProcessorEditor>(this)](CaptureJob::Result&& result,
                                                                                    bool cancelled) {
    // A closed editor takes nothing: the processor may be on its way out with it.
    if (safe == nullptr) return;
    auto& editor = *safe;
    const auto outcome = CaptureJob::applyResult(editor.audioProcessor, std::move(result), cancelled);
    if (outcome.applied) {
      editor.importedFileCaptured = true;
      editor.refreshFileBar();
    }
    if (outcome.showNotice) editor.showStatusNotice(outcome.notice, outcome.isError);
  };
  (new corvane::editor::CaptureProgressWindow(importedFile, CaptureJob::currentCaptureProfile(audioProcessor),
                                              std::move(completion)))
      ->start();
}

bool CorvaneMelodrixAudioProcessorEditor::textEntryHasFocus() const {
  // Keys are typing only in a field of this editor that is on screen, in a window that holds the
  // input: a control of the hidden panel, or of a window that has lost the input, can keep the
  // framework's focus without anything being typed into it.
  auto* focused = juce::Component::getCurrentlyFocusedComponent();
  if (focused == nullptr || !isParentOf(focused) || !focused->isShowing()) return false;
  const auto* peer = focused->getPeer();
  if (peer == nullptr || !peer->isFocused()) return false;
  for (auto* c = focused; c != nullptr && c != this; c = c->getParentComponent())
    if (dynamic_cast<juce::TextEditor*>(c) != nullptr || dynamic_cast<juce::ComboBox*>(c) != nullptr) return true;
  return false;
}

void CorvaneMelodrixAudioProcessorEditor::takeBackKeyboard() {
  // A closed dialog leaves the framework's focus on nothing, on the dialog's own field or on a
  // control that has hidden since; the editor takes the keys so that its commands answer at once.
  const auto* focused = juce::Component::getCurrentlyFocusedComponent();
  if (focused != nullptr && (focused == this || isParentOf(focused)) && focused->isShowing()) return;
  if (isShowing()) grabKeyboardFocus();
}

//==================================================================================================
// Settings panel: showing and hiding it, and the actions it raises

void CorvaneMelodrixAudioProcessorEditor::showSettingsMenu() {
  if (settingsPanel == nullptr) return;
  if (settingsPanel->isVisible()) {
    settingsPanel->setVisible(false);
    settingsButton.grabKeyboardFocus();
    // The gear may refuse while the window lacks the input; the keys still belong to the editor.
    takeBackKeyboard();
    settingsButton.setToggleState(false, juce::dontSendNotification);
  } else {
    settingsPanel->refreshState();
    settingsPanel->setVisible(true);
    settingsPanel->toFront(false);
    // Tooltips show over the panel.
    if (tooltipWindow != nullptr) tooltipWindow->toFront(false);
    settingsPanel->grabKeyboardFocus();
    settingsButton.setToggleState(true, juce::dontSendNotification);
  }
  // The knobs the panel covers hide with it at once rather than at the next tick.
  refreshSettingsPanelLayer();
}

void CorvaneMelodrixAudioProcessorEditor::handleSettingsAction(int actionId) {
  using Kind = corvane::editor::SettingsAction::Kind;
  const auto action = corvane::editor::SettingsPanelRules::actionFor(actionId);
  switch (action.kind) {
    case Kind::closeFile:
      closeImportedFile();
      break;
    case Kind::toggleInputMute:
      corvane::editor::StandaloneOutput::toggleInputMute();
      break;
    case Kind::exportFormat:
      exportFormatChoice = action.exportFormatChoice;
      break;
    case Kind::parameter:
      setParameterValue(action.parameter, action.value);
      break;
    case Kind::none:
      break;
  }
}

void CorvaneMelodrixAudioProcessorEditor::toggleMeter(bool input) {
  auto& shown = input ? showInputMeter : showOutputMeter;
  shown = !shown;
  if (auto* meter = (input ? inputMeter : outputMeter).get()) meter->setVisible(shown);
  // The layout moves the neighbours into the meter's place and the faceplate loses its well.
  resized();
  repaint();
}

corvane::editor::SettingsPanelActions::Shown CorvaneMelodrixAudioProcessorEditor::settingsShown() const {
  return {importedFile, exportFormatChoice, showInputMeter, showOutputMeter};
}

void CorvaneMelodrixAudioProcessorEditor::setParameterValue(ParameterId id, float value) {
  // A choice from the panel is one step, not a drag: no change gesture.
  if (auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(id)))
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void CorvaneMelodrixAudioProcessorEditor::closeImportedFile() {
  audioProcessor.clearPlaybackFile();
  importedFile = juce::File();
  importedFileCaptured = false;
  if (waveformView != nullptr) {
    waveformView->hasFile = false;
    waveformView->playheadPosition = 0.0;
    waveformView->playheadLength = 0.0;
    waveformView->thumbnail.clear();
    waveformView->repaint();
  }
  refreshFileBar();
  showStatusNotice("FILE CLOSED | LIVE INPUT READY", false);
}
