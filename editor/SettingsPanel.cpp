/*
 * Builds the settings overlay's buttons, labels and combo boxes, wires them to their actions and
 * paints the card behind them. The constructor fills the controls first, then adds them as
 * children, picks a page and refreshes. Page controls run through runAction, which makes the
 * change and then calls refreshState, so a control shows what its source now holds rather than
 * what was clicked. refreshState writes without notification, which keeps it from setting off the
 * same actions again. showPage sets currentPage, which then drives visibility, bounds and the
 * painted heading alike.
 */
#include "editor/SettingsPanel.h"

#include "editor/EditorCommandTable.h"
#include "editor/OrganicCamo.h"
#include "editor/StandaloneOutput.h"
#include "processor/PluginProcessor.h"
#include "ui/ComponentProperties.h"
#include "ui/UiFont.h"

using Panel = corvane::editor::SettingsPanel;
using corvane::editor::SettingsPanelLayout;
using Rules = corvane::editor::SettingsPanelRules;

namespace {

// juce::String's plain const char* constructor expects ASCII, so a caption such as "×", two bytes
// in UTF-8, has to come in through CharPointer_UTF8 or it would show as two wrong characters.
juce::String utf8(const char* text) { return juce::String(juce::CharPointer_UTF8(text)); }

// Shared by the shadow, the card and its outline in paint, so that their corners follow the same
// curve.
constexpr float kCornerRadius = 11.0f;

}  // namespace

// Owner and processor are kept by reference and used by every later click, so both have to outlive
// the panel. The closing refreshState already calls settingsShown on the owner and reads the
// parameter tree, so both must be ready to answer while the panel is still being constructed. In a
// plug-in the FILE and AUDIO controls are built as well, but their tabs stay hidden.
Panel::SettingsPanel(corvane::editor::SettingsPanelActions& owner, CorvaneMelodrixAudioProcessor& processor,
                     bool standalone)
    : editor(owner), audioProcessor(processor), isStandalone(standalone) {
  // paint leaves the pixels outside the rounded corners untouched, so whatever lies behind the
  // panel has to be drawn there.
  setOpaque(false);
  // Lets the panel itself take the focus, so that keyPressed hears keys even when no control
  // inside it is focused.
  setWantsKeyboardFocus(true);
  setAccessible(true);
  setTitle("Corvane settings");

  // The close button bypasses runAction because closing changes no setting. showSettingsMenu is a
  // toggle, and the button can be clicked only while the panel is shown, so here it hides the
  // panel.
  configureButton(closeButton, utf8("×"), "Close settings", [this] { editor.showSettingsMenu(); });
  configureTab(fileTab, "FILE", "File import and export", Page::file);
  configureTab(audioTab, "AUDIO", "Audio device and input protection", Page::audio);
  configureTab(advancedTab, "ADVANCED", "Advanced processing and metering", Page::advanced);

  // Starts empty; refreshState writes the source line from the imported file.
  configureLabel(sourceLabel, {});
  configureButton(importButton, "IMPORT AUDIO", "Import an audio source",
                  [this] { runAction([this] { editor.importAudio(); }); });
  configureButton(exportButton, "EXPORT AUDIO", "Export the processed source",
                  [this] { runAction([this] { editor.exportAudio(); }); });
  // The last argument is the action base: the chosen item's id is added to it, so FLAC, the second
  // entry, raises action 102. The order of the entries is the order of exportFormatChoice.
  configureBox(exportFormatBox, "Export format",
               {"WAV", "FLAC", "MP3 320", "MP3 256", "AIFF", "OGG", "ADM BWF (ATMOS)"}, 100);
  // Plain button actions use small numbers, 3 here and 11 for the mute, which stay clear of the
  // box actions starting at 101.
  configureButton(closeFileButton, "CLOSE FILE", "Return to live input",
                  [this] { runAction([this] { editor.handleSettingsAction(3); }); });

  configureButton(audioSettingsButton, "AUDIO / MIDI SETTINGS", "Choose the standalone audio and MIDI devices",
                  [this] { runAction([] { corvane::editor::StandaloneOutput::showDeviceDialog(); }); });
  // The caption is a starting value; in the standalone application refreshState replaces it with
  // the one for the actual mute state.
  configureButton(muteInputButton, Rules::muteCaption(false), "Protect against live-input feedback",
                  [this] { runAction([this] { editor.handleSettingsAction(11); }); });
  configureLabel(audioNoteLabel, "Standalone audio output is required for playback.");

  configureLabel(panDepthLabel, "PAN DEPTH");
  // Each box owns the action ids just above its base: pan depth raises 201 to 204, the de-esser
  // 221 to 223, the meter type 231 to 237, the ceiling 251 to 255. The ranges must not meet, so a
  // longer list needs room before the next base; the de-esser box could grow to ten entries before
  // reaching 231.
  configureBox(panDepthBox, "Pan depth", {"-2.5 dB", "-3 dB", "-4.5 dB", "-6 dB"}, 200);
  configureLabel(deEsserFrequencyLabel, "FREQUENCY");
  configureBox(deEsserFrequencyBox, "De-esser frequency", {"4 kHz", "6 kHz", "8 kHz"}, 220);
  configureLabel(aurelleCharacterLabel, "CHARACTER");
  configureBox(aurelleCharacterBox, "AURELLE character", {"Natural", "Master", "Divine"}, 280);
  // The on/off parameters are flipped here by toggleParameter, without a numbered action of the
  // owner.
  configureButton(spectralMatchButton, "SPECTRAL MATCH",
                  "Whole-source full-mix balance against Corvane's modern-rap master corpus. Uses bounded "
                  "minimum-phase correction; export reports any clamped bands.",
                  [this] { runAction([this] { toggleParameter(ParameterId::spectralMatchEnable); }); });
  configureButton(loudnessTargetButton, "LOUDNESS TARGET",
                  "Measure the whole processed source, then apply one linked gain into the existing true-peak "
                  "protector. Export reports any target shortfall instead of crushing harder.",
                  [this] { runAction([this] { toggleParameter(ParameterId::loudnessTargetEnable); }); });
  configureLabel(loudnessTargetLabel, "TARGET");
  configureBox(loudnessTargetBox, "Integrated loudness destination",
               {"-16 LUFS", "-14 LUFS", "-12 LUFS", "-10.4 LUFS", "-10 LUFS", "-9 LUFS", "-8 LUFS"}, 410);
  // Meter visibility belongs to the window and not to the processor, so the owner flips it and
  // refreshState reads it back through settingsShown.
  configureButton(inputMeterButton, "INPUT METER", "Show the input meter",
                  [this] { runAction([this] { editor.toggleMeter(true); }); });
  configureButton(outputMeterButton, "OUTPUT METER", "Show the output meter",
                  [this] { runAction([this] { editor.toggleMeter(false); }); });
  configureLabel(meterTypeLabel, "METER TYPE");
  configureBox(meterTypeBox, "Meter type", {"Peak", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "True Peak"}, 230);
  configureLabel(oversamplingLabel, "OVERSAMPLE");
  configureBox(oversamplingBox, "Oversampling", {"Off", "2x", "4x"}, 340);
  configureButton(renderMonitorButton, "RENDER MONITOR",
                  "Hear the export-accurate sound live (applies the bounce true-peak ceiling so live matches the "
                  "exported file)",
                  [this] {
                    // This switch and the gain match below are flags on the processor, not entries
                    // in the parameter tree, so flipping them sends the host no parameter change.
                    runAction([this] {
                      auto& flag = audioProcessor.renderMonitorEnabled;
                      flag.store(!flag.load());
                    });
                  });
  configureButton(gainMatchButton, "GAIN MATCH",
                  "Level-match the processed output to the raw input so Compare is a fair A/B (not just louder)",
                  [this] {
                    runAction([this] {
                      auto& flag = audioProcessor.gainMatchEnabled;
                      flag.store(!flag.load());
                    });
                  });
  configureButton(outputProtectionButton, "OUTPUT PROTECTION", "Enable the true-peak output ceiling",
                  [this] { runAction([this] { toggleParameter(ParameterId::outputProtect); }); });
  configureLabel(outputCeilingLabel, "CEILING");
  configureBox(outputCeilingBox, "Output ceiling", {"-0.3 dBTP", "-0.5 dBTP", "-1.0 dBTP", "-1.5 dBTP", "-2.0 dBTP"},
               250);
  // refreshState enables this button only while the processor reports saved values to go back to.
  configureButton(revertButton, "REVERT REVISIONS", "Restore settings from before the last automatic profile",
                  [this] { runAction([this] { audioProcessor.revertAutoSettings(); }); });

  muteInputButton.getProperties().set(corvane::ui::props::redActive, true);
  revertButton.getProperties().set(corvane::ui::props::redActive, true);

  // The loop relies on the Control values running from 0 to kControlCount - 1 without holes.
  // Listening to each child's keys lets Escape close the panel while a button or combo box has the
  // focus.
  for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i) {
    auto& child = control(static_cast<Control>(i));
    addAndMakeVisible(child);
    child.addKeyListener(this);
  }
  // Has to follow the loop, since addAndMakeVisible has just made both tabs visible. showPage
  // leaves header controls alone, so this choice holds from here on.
  fileTab.setVisible(isStandalone);
  audioTab.setVisible(isStandalone);

  // showPage lays out a panel that may still have no size; the bounds are computed again in
  // resized once the owner sizes it. refreshState needs the boxes filled, because selecting an id
  // that a box doesn't contain selects nothing.
  showPage(isStandalone ? Page::file : Page::advanced);
  refreshState();
}

// The children that hold this panel as their key listener are its own members and go with it, so
// there is nothing to unregister.
Panel::~SettingsPanel() = default;

// Translates the layout's enumerator into the member. The loops in the constructor, showPage and
// resized reach the controls through here, so a new control needs its own case; without one it
// would resolve to the revert button, which would then be placed twice.
juce::Component& Panel::control(Control which) noexcept {
  switch (which) {
    case Control::closeButton:
      return closeButton;
    case Control::fileTab:
      return fileTab;
    case Control::audioTab:
      return audioTab;
    case Control::advancedTab:
      return advancedTab;
    case Control::importButton:
      return importButton;
    case Control::exportButton:
      return exportButton;
    case Control::closeFileButton:
      return closeFileButton;
    case Control::exportFormatBox:
      return exportFormatBox;
    case Control::sourceLabel:
      return sourceLabel;
    case Control::audioSettingsButton:
      return audioSettingsButton;
    case Control::muteInputButton:
      return muteInputButton;
    case Control::audioNoteLabel:
      return audioNoteLabel;
    case Control::panDepthBox:
      return panDepthBox;
    case Control::panDepthLabel:
      return panDepthLabel;
    case Control::deEsserFrequencyBox:
      return deEsserFrequencyBox;
    case Control::deEsserFrequencyLabel:
      return deEsserFrequencyLabel;
    case Control::inputMeterButton:
      return inputMeterButton;
    case Control::outputMeterButton:
      return outputMeterButton;
    case Control::meterTypeBox:
      return meterTypeBox;
    case Control::meterTypeLabel:
      return meterTypeLabel;
    case Control::oversamplingBox:
      return oversamplingBox;
    case Control::oversamplingLabel:
      return oversamplingLabel;
    case Control::outputProtectionButton:
      return outputProtectionButton;
    case Control::renderMonitorButton:
      return renderMonitorButton;
    case Control::gainMatchButton:
      return gainMatchButton;
    case Control::outputCeilingBox:
      return outputCeilingBox;
    case Control::outputCeilingLabel:
      return outputCeilingLabel;
    case Control::loudnessTargetButton:
      return loudnessTargetButton;
    case Control::loudnessTargetBox:
      return loudnessTargetBox;
    case Control::loudnessTargetLabel:
      return loudnessTargetLabel;
    case Control::spectralMatchButton:
      return spectralMatchButton;
    case Control::aurelleCharacterBox:
      return aurelleCharacterBox;
    case Control::aurelleCharacterLabel:
      return aurelleCharacterLabel;
    // Both leave the switch for the return below it, which gives every path a valid reference,
    // including the count marker that names no control.
    case Control::revertButton:
    case Control::count:
      break;
  }
  return revertButton;
}

//==================================================================================================
// Configuration

void Panel::configureButton(juce::TextButton& button, const juce::String& caption, const juce::String& tooltip,
                            std::function<void()> onClick) {
  // The caption doubles as the accessible title and the tooltip as the description, so screen
  // readers get the same words as the mouse user.
  button.setButtonText(caption);
  button.setTooltip(tooltip);
  button.setMouseCursor(juce::MouseCursor::PointingHandCursor);
  button.setAccessible(true);
  button.setTitle(caption);
  button.setDescription(tooltip);
  button.onClick = std::move(onClick);
}

void Panel::configureTab(juce::TextButton& button, const juce::String& caption, const juce::String& tooltip,
                         Page page) {
  // The page is captured by value because the click comes long after this call has returned.
  configureButton(button, caption, tooltip, [this, page] { showPage(page); });
}

void Panel::configureLabel(juce::Label& label, const juce::String& text) {
  label.setText(text, juce::dontSendNotification);
  label.setFont(corvane::ui::uiFont(8.5f, true).withExtraKerningFactor(0.08f));
  label.setColour(juce::Label::textColourId, juce::Colour(0xffb9bdb2));
  label.setJustificationType(juce::Justification::centredLeft);
}

// Item ids run from 1, since JUCE keeps 0 for "nothing selected". With base 200 the third pan
// depth, "-4.5 dB", has id 3 and raises action 203. The handler may capture the box by reference
// because the box itself stores the handler.
void Panel::configureBox(juce::ComboBox& box, const juce::String& tooltip, const juce::StringArray& items,
                         int actionBase) {
  box.setTooltip(tooltip);
  box.setAccessible(true);
  box.setTitle(tooltip);
  box.setDescription(tooltip);
  for (int i = 0; i < items.size(); ++i) box.addItem(items[i], i + 1);
  box.onChange = [this, &box, actionBase] {
    const int id = box.getSelectedId();
    // Nothing selected: no action, and no refresh either.
    if (id < 1) return;
    runAction([this, actionBase, id] { editor.handleSettingsAction(actionBase + id); });
  };
}

//==================================================================================================
// Actions

void Panel::runAction(const std::function<void()>& action) {
  action();
  refreshState();
}

// Works on the normalised value: 0.5 and above counts as on and goes to 0, anything lower goes to
// 1. An id missing from the tree changes nothing.
void Panel::toggleParameter(ParameterId id) {
  // A switch flipped from the panel is one step, not a drag: no change gesture.
  if (auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(id)))
    parameter->setValueNotifyingHost(parameter->getValue() >= 0.5f ? 0.0f : 1.0f);
}

// Tab states are set without notification, so marking a tab doesn't count as clicking it. Bounds
// depend on the page as well as on the size, so resized is called by hand; the heading is painted
// by the panel itself, hence the repaint.
void Panel::showPage(Page page) {
  currentPage = Rules::effectivePage(page, isStandalone);
  fileTab.setToggleState(currentPage == Page::file, juce::dontSendNotification);
  audioTab.setToggleState(currentPage == Page::audio, juce::dontSendNotification);
  advancedTab.setToggleState(currentPage == Page::advanced, juce::dontSendNotification);
  for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i) {
    const auto which = static_cast<Control>(i);
    if (!SettingsPanelLayout::isHeaderControl(which))
      control(which).setVisible(SettingsPanelLayout::onPage(which, currentPage));
  }
  resized();
  repaint();
}

//==================================================================================================
// Refresh

float Panel::parameterOr(ParameterId id, float fallback) const {
  // getValue is normalised to 0..1; convertFrom0to1 turns it into the parameter's own unit, which
  // is what the fallbacks and the choice tables are given in.
  auto* parameter = audioProcessor.parameterState.getParameter(parameterIdText(id));
  return parameter != nullptr ? parameter->convertFrom0to1(parameter->getValue()) : fallback;
}

// Selects silently. With a notification, onChange would raise the box's action, whose runAction
// would come back into refreshState.
void Panel::selectId(juce::ComboBox& box, int id) {
  if (box.getSelectedId() != id) box.setSelectedId(id, juce::dontSendNotification);
}

// Reads the owner's state once, then the parameters and flags, and writes each control in turn.
// The count given to choiceItemId has to match the entries of its box, such as 4 for pan depth and
// 7 for the meter type, and the tables given to nearestItemId have to follow the order of the
// captions.
void Panel::refreshState() {
  using Fallbacks = corvane::editor::SettingsFallbacks;
  const auto shown = editor.settingsShown();
  // A default-constructed File stands for live input, when there is nothing to export or close.
  const bool fileImported = shown.importedFile != juce::File();
  sourceLabel.setText(Rules::sourceLine(shown.importedFile), juce::dontSendNotification);
  exportButton.setEnabled(fileImported);
  closeFileButton.setEnabled(fileImported);
  selectId(exportFormatBox, shown.exportFormatChoice);
  selectId(panDepthBox, Rules::choiceItemId(parameterOr(ParameterId::panDepth, Fallbacks::panDepthIndex), 4));
  selectId(deEsserFrequencyBox, Rules::nearestItemId(parameterOr(ParameterId::deessFreq, Fallbacks::deEsserFrequencyHz),
                                                     corvane::editor::kDeEsserFrequenciesHz));
  inputMeterButton.setToggleState(shown.inputMeterShown, juce::dontSendNotification);
  outputMeterButton.setToggleState(shown.outputMeterShown, juce::dontSendNotification);
  selectId(meterTypeBox, Rules::choiceItemId(parameterOr(ParameterId::meterType, Fallbacks::meterTypeIndex), 7));
  // A tree without the parameter leaves the box as it is: there is no sensible default to show.
  if (audioProcessor.parameterState.getParameter(parameterIdText(ParameterId::oversample)) != nullptr)
    selectId(oversamplingBox, Rules::choiceItemId(parameterOr(ParameterId::oversample, 0.0f), 3));
  renderMonitorButton.setToggleState(audioProcessor.renderMonitorEnabled.load(), juce::dontSendNotification);
  gainMatchButton.setToggleState(audioProcessor.gainMatchEnabled.load(), juce::dontSendNotification);
  outputProtectionButton.setToggleState(Rules::switchOn(parameterOr(ParameterId::outputProtect, 0.0f)),
                                        juce::dontSendNotification);
  selectId(outputCeilingBox, Rules::nearestItemId(parameterOr(ParameterId::outputCeiling, Fallbacks::outputCeilingDbtp),
                                                  corvane::editor::kOutputCeilingChoicesDbtp));
  loudnessTargetButton.setToggleState(Rules::switchOn(parameterOr(ParameterId::loudnessTargetEnable, 0.0f)),
                                      juce::dontSendNotification);
  selectId(loudnessTargetBox,
           Rules::nearestItemId(parameterOr(ParameterId::loudnessTargetLufs, Fallbacks::loudnessTargetLufs),
                                corvane::editor::kLoudnessTargetChoicesLufs));
  spectralMatchButton.setToggleState(Rules::switchOn(parameterOr(ParameterId::spectralMatchEnable, 0.0f)),
                                     juce::dontSendNotification);
  selectId(aurelleCharacterBox,
           Rules::choiceItemId(parameterOr(ParameterId::aurelleMode, Fallbacks::aurelleModeIndex), 3));
  revertButton.setEnabled(audioProcessor.preLearnValuesSaved.load());

  // The mute lives in the standalone output and not in the processor, so a plug-in skips it.
  if (isStandalone) {
    const bool muted = corvane::editor::StandaloneOutput::inputMuted();
    muteInputButton.setToggleState(muted, juce::dontSendNotification);
    const auto caption = Rules::muteCaption(muted);
    if (muteInputButton.getButtonText() != caption) {
      muteInputButton.setButtonText(caption);
      muteInputButton.repaint();
    }
  }
}

//==================================================================================================
// Layout and painting

void Panel::resized() {
  // The layout covers all controls, so those of other pages receive empty bounds here as well as
  // being hidden.
  const auto layout = SettingsPanelLayout::compute(getWidth(), getHeight(), isStandalone, currentPage);
  for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i)
    control(static_cast<Control>(i)).setBounds(layout.bounds[i]);
}

// Paints from back to front: shadow, gradient, camouflage, a dark veil, the outline, then title,
// page frame and heading. The sizes are held at zero or more, so a panel 10 wide gives the veil a
// width of 0 and not -6.
void Panel::paint(juce::Graphics& g) {
  const float width = static_cast<float>(getWidth());
  const float height = static_cast<float>(getHeight());
  // The inset of 1 keeps the outline inside the component: its 1.5 stroke is centred on the card's
  // edge and reaches 0.75 outwards.
  const juce::Rectangle<float> card(1.0f, 1.0f, std::max(0.0f, width - 2.0f), std::max(0.0f, height - 2.0f));

  // The cast picks the 0..255 overload of withAlpha; 0x8c is 140, about 55% opaque. A bare int
  // would be ambiguous with the float overload, which takes 0..1.
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x8c)));
  g.fillRoundedRectangle(card.translated(0.0f, 5.0f), kCornerRadius);

  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff43493d), 1.0f, 1.0f, juce::Colour(0xff252a21), 1.0f, height - 1.0f, false));
  g.fillRoundedRectangle(card, kCornerRadius);

  corvane::editor::drawOrganicCamo(g, {3.0f, 3.0f, std::max(0.0f, width - 6.0f), std::max(0.0f, height - 6.0f)});

  // At alpha 0xd1, about 82%, the veil mutes the pattern behind the controls and leaves a rim 5
  // wide, from 3 to 8, at full strength.
  g.setColour(juce::Colour(0xd12a3026));
  g.fillRoundedRectangle({8.0f, 8.0f, std::max(0.0f, width - 16.0f), std::max(0.0f, height - 16.0f)}, 8.0f);

  g.setColour(juce::Colour(0xb856a9ff));
  g.drawRoundedRectangle(card, kCornerRadius, 1.5f);

  const int w = getWidth();
  const int h = getHeight();
  g.setFont(corvane::ui::uiFont(15.0f, true).withExtraKerningFactor(0.12f));
  g.setColour(juce::Colour(0xfff3f2e9));
  // The same rectangle as the header row in SettingsPanelLayout::compute: origin 16, 12 and up to
  // 27 high. The two have to change together.
  g.drawText("SETTINGS  /  PAWIX CONTROL", juce::Rectangle<int>(16, 12, std::max(0, w - 32), std::clamp(h - 24, 0, 27)),
             juce::Justification::centredLeft, true);

  g.setColour(juce::Colour(0x6b8d9385));
  g.drawRoundedRectangle(juce::Rectangle<int>(12, 80, std::max(0, w - 24), std::max(0, h - 88)).toFloat(), 7.0f, 1.0f);

  g.setFont(corvane::ui::uiFont(8.0f, true).withExtraKerningFactor(0.1f));
  g.setColour(juce::Colour(0xffb9bdb2));
  // 84 is where the layout's page area begins: 12 + 27 + 5 + 29 + 11. The controls start at 106,
  // so a heading of 14 ends at 98, clear of them.
  g.drawText(Rules::pageHeading(currentPage),
             juce::Rectangle<int>(17, 84, std::max(0, w - 34), std::clamp(h - 96, 0, 14)),
             juce::Justification::centredLeft, true);
}

//==================================================================================================
// Keyboard

bool Panel::keyPressed(const juce::KeyPress& key) {
  // The editor's key table decides; only its settings rows are taken here, the rest travel on to
  // the focused control's parent chain as usual.
  corvane::editor::CommandContext context;
  context.standalone = isStandalone;
  context.settingsShown = isVisible();
  const auto command = corvane::editor::EditorCommandTable::commandFor(key, context);
  if (command != corvane::editor::EditorCommand::closeSettings &&
      command != corvane::editor::EditorCommand::toggleSettings)
    return false;
  // Opening and closing share one toggle, so both accepted commands end in the same call.
  editor.showSettingsMenu();
  return true;
}

// Called for keys pressed in a child. JUCE asks a component's key listeners before its own
// keyPressed, so the panel gets the key ahead of a focused combo box; returning false passes it
// on.
bool Panel::keyPressed(const juce::KeyPress& key, juce::Component*) { return keyPressed(key); }
