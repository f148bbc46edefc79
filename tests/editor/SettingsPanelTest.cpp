// The settings panel inside a live editor over a real processor: pages per wrapper, the texts of
// the control table, the refresh from the processor, every control's action, the meter switches,
// revert, close file, an idle panel that repaints nothing, and the keyboard and focus in a real
// window (Escape, the gear, the close button and the ceiling knob's double-click).
#include "editor/SettingsPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "editor/JobProgressWindow.h"
#include "tests/editor/ToneFile.h"
#include "tests/support/EditorFileTestAccess.h"
#include "tests/support/EditorHarness.h"
#include "tests/support/SourceLearnFinish.h"
#include "tests/ui/DesktopMouse.h"

namespace corvane::test {
namespace {

using Panel = CorvaneMelodrixAudioProcessorEditor::SettingsPanel;
using Control = Panel::Control;
using Page = Panel::Page;
using corvane::editor::EditorLayout;
using corvane::editor::SettingsPanelLayout;

// The result becomes part of a test name, where GoogleTest accepts only letters, digits and
// underscores, so it must hold no spaces or hyphens.
const char* hostName(Host host) { return host == Host::standalone ? "standalone" : "plugin"; }

// Looks up a control and insists on its class. The mismatch is thrown because GoogleTest's fatal
// assertions need a function returning void; the exception carries the control's name and fails
// the running test.
template <typename Type>
Type& as(Panel& panel, Control control) {
  auto* typed = dynamic_cast<Type*>(&panel.control(control));
  if (typed == nullptr) throw std::logic_error(SettingsPanelLayout::nameOf(control));
  return *typed;
}

// Every parameter's normalised value, to prove an action touched nothing else.
std::map<juce::String, float> parameterSnapshot(CorvaneMelodrixAudioProcessor& processor) {
  // Keyed by parameter id, so two snapshots can be compared with one ==. Parameters without an id
  // to offer, those that are not ranged, are left out. The comparison is exact, which suits its
  // use: an action that leaves a parameter alone leaves its value identical.
  std::map<juce::String, float> values;
  for (auto* parameter : processor.getParameters())
    if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter))
      values[ranged->getParameterID()] = ranged->getValue();
  return values;
}

// Turns the stored 0 to 1 value back into the parameter's own units, such as hertz, decibels or a
// choice index. The id must name an existing parameter, because the lookup result is used without
// a check.
float plainValue(CorvaneMelodrixAudioProcessor& processor, const char* id) {
  auto* parameter = processor.parameterState.getParameter(id);
  return parameter->convertFrom0to1(parameter->getValue());
}

// Each test gets its own editor and processor, since GoogleTest builds a new fixture object for
// every test. The accessors look the editor and panel up again on each call, and button and box
// throw when a control is of another class.
class SettingsPanelTest : public ::testing::Test {
 protected:
  SettingsPanelTest() { corvane::ui::test::ignoreXErrors(); }
  // Runs before harness is destroyed, so a dialog still open is dismissed while its editor exists.
  ~SettingsPanelTest() override { dismissModalWindows(); }

  EditorHarness harness{Host::standalone};
  CorvaneMelodrixAudioProcessorEditor& editor() { return harness.editor(); }
  Panel& panel() { return EditorTestAccess::settingsPanel(editor()); }
  juce::TextButton& button(Control control) { return as<juce::TextButton>(panel(), control); }
  juce::ComboBox& box(Control control) { return as<juce::ComboBox>(panel(), control); }
  /** A user's click: the framework's click, delivered. */
  void click(Control control) {
    // triggerClick only posts the click. Without the pump that follows, the test would look at the
    // state from before the action.
    button(control).triggerClick();
    EditorHarness::pumpMessages();
  }
};

//==================================================================================================
// Construction and pages

class SettingsPanelPages : public testing::TestWithParam<Host> {};
// Runs each test of this suite once for every host and puts the host's name at the end of the test
// name, so a failure says which wrapper it came from.
INSTANTIATE_TEST_SUITE_P(BothHosts, SettingsPanelPages, testing::Values(Host::standalone, Host::plugin),
                         [](const auto& suite) { return std::string(hostName(suite.param)); });

TEST_P(SettingsPanelPages, TheWrapperDecidesTheTabsAndEveryPageShowsExactlyItsControls) {
  EditorHarness harness(GetParam());
  const bool standalone = GetParam() == Host::standalone;
  auto& panel = EditorTestAccess::settingsPanel(harness.editor());

  EXPECT_FALSE(panel.isVisible()) << "built hidden";
  EXPECT_EQ(panel.getTitle(), "Corvane settings");
  EXPECT_TRUE(panel.getWantsKeyboardFocus());
  EXPECT_FALSE(panel.isOpaque());
  EXPECT_TRUE(panel.isAccessible());
  EXPECT_EQ(panel.page(), standalone ? Page::file : Page::advanced);
  EXPECT_EQ(panel.control(Control::fileTab).isVisible(), standalone);
  EXPECT_EQ(panel.control(Control::audioTab).isVisible(), standalone);
  EXPECT_TRUE(panel.control(Control::advancedTab).isVisible());
  EXPECT_TRUE(panel.control(Control::closeButton).isVisible());
  EXPECT_EQ(panel.getBounds().getWidth(), 548);

  // FILE is asked for at the start and again at the end, so coming back to a page is covered as
  // well as leaving it. In the plug-in each of the four requests must end on ADVANCED.
  for (const auto asked : {Page::file, Page::audio, Page::advanced, Page::file}) {
    panel.showPage(asked);
    const auto shown = standalone ? asked : Page::advanced;
    EXPECT_EQ(panel.page(), shown);
    // Exactly one tab may be lit, and it is the tab of the page shown, which in the plug-in
    // differs from the page asked for.
    for (const auto& [tab, page] : {std::pair{Control::fileTab, Page::file}, std::pair{Control::audioTab, Page::audio},
                                    std::pair{Control::advancedTab, Page::advanced}})
      EXPECT_EQ(as<juce::TextButton>(panel, tab).getToggleState(), page == shown) << SettingsPanelLayout::nameOf(tab);
    for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i) {
      const auto control = static_cast<Control>(i);
      // The tabs and the close button belong to no single page; their visibility was checked
      // above.
      if (SettingsPanelLayout::isHeaderControl(control)) continue;
      const bool onPage = SettingsPanelLayout::onPage(control, shown);
      EXPECT_EQ(panel.control(control).isVisible(), onPage) << SettingsPanelLayout::nameOf(control);
      // Laid out where the panel's layout puts it.
      if (onPage) {
        EXPECT_EQ(panel.control(control).getBounds(),
                  SettingsPanelLayout::compute(panel.getWidth(), panel.getHeight(), standalone, shown)[control]);
      }
    }
  }

  // The page outlives hiding and showing.
  panel.showPage(Page::audio);
  // Each call flips the panel between hidden and shown. Starting from hidden, three calls open,
  // close and reopen it, so the page has to survive a full round.
  harness.editor().showSettingsMenu();
  harness.editor().showSettingsMenu();
  harness.editor().showSettingsMenu();
  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(panel.page(), standalone ? Page::audio : Page::advanced);
}

//==================================================================================================
// The control table, byte for byte

TEST_F(SettingsPanelTest, EveryCaptionTooltipAndItemOfTheControlTable) {
  // A row serves three kinds of control, and its empty fields depend on the kind: a button fills
  // caption and tooltip, a label only the caption, a box the tooltip and the items. The loop below
  // picks its checks by the component's real class.
  struct Row {
    Control control;
    const char* caption;  // a button's caption or a label's text; null for a combo box
    const char* tooltip;  // null for a label
    std::vector<const char*> items;
  };
  const std::vector<Row> rows{
      {Control::closeButton, "\xc3\x97", "Close settings", {}},
      {Control::fileTab, "FILE", "File import and export", {}},
      {Control::audioTab, "AUDIO", "Audio device and input protection", {}},
      {Control::advancedTab, "ADVANCED", "Advanced processing and metering", {}},
      {Control::importButton, "IMPORT AUDIO", "Import an audio source", {}},
      {Control::exportButton, "EXPORT AUDIO", "Export the processed source", {}},
      {Control::exportFormatBox,
       nullptr,
       "Export format",
       {"WAV", "FLAC", "MP3 320", "MP3 256", "AIFF", "OGG", "ADM BWF (ATMOS)"}},
      {Control::closeFileButton, "CLOSE FILE", "Return to live input", {}},
      {Control::audioSettingsButton, "AUDIO / MIDI SETTINGS", "Choose the standalone audio and MIDI devices", {}},
      {Control::muteInputButton, "MUTE INPUT", "Protect against live-input feedback", {}},
      {Control::audioNoteLabel, "Standalone audio output is required for playback.", nullptr, {}},
      {Control::panDepthLabel, "PAN DEPTH", nullptr, {}},
      {Control::panDepthBox, nullptr, "Pan depth", {"-2.5 dB", "-3 dB", "-4.5 dB", "-6 dB"}},
      {Control::deEsserFrequencyLabel, "FREQUENCY", nullptr, {}},
      {Control::deEsserFrequencyBox, nullptr, "De-esser frequency", {"4 kHz", "6 kHz", "8 kHz"}},
      {Control::aurelleCharacterLabel, "CHARACTER", nullptr, {}},
      {Control::aurelleCharacterBox, nullptr, "AURELLE character", {"Natural", "Master", "Divine"}},
      {Control::spectralMatchButton,
       "SPECTRAL MATCH",
       "Whole-source full-mix balance against Corvane's modern-rap master corpus. Uses bounded minimum-phase "
       "correction; export reports any clamped bands.",
       {}},
      {Control::loudnessTargetButton,
       "LOUDNESS TARGET",
       "Measure the whole processed source, then apply one linked gain into the existing true-peak protector. "
       "Export reports any target shortfall instead of crushing harder.",
       {}},
      {Control::loudnessTargetLabel, "TARGET", nullptr, {}},
      {Control::loudnessTargetBox,
       nullptr,
       "Integrated loudness destination",
       {"-16 LUFS", "-14 LUFS", "-12 LUFS", "-10.4 LUFS", "-10 LUFS", "-9 LUFS", "-8 LUFS"}},
      {Control::inputMeterButton, "INPUT METER", "Show the input meter", {}},
      {Control::outputMeterButton, "OUTPUT METER", "Show the output meter", {}},
      {Control::meterTypeLabel, "METER TYPE", nullptr, {}},
      {Control::meterTypeBox, nullptr, "Meter type", {"Peak", "RMS", "LUFS-M", "LUFS-S", "K-14", "K-20", "True Peak"}},
      {Control::oversamplingLabel, "OVERSAMPLE", nullptr, {}},
      {Control::oversamplingBox, nullptr, "Oversampling", {"Off", "2x", "4x"}},
      {Control::renderMonitorButton,
       "RENDER MONITOR",
       "Hear the export-accurate sound live (applies the bounce true-peak ceiling so live matches the exported file)",
       {}},
      {Control::gainMatchButton,
       "GAIN MATCH",
       "Level-match the processed output to the raw input so Compare is a fair A/B (not just louder)",
       {}},
      {Control::outputProtectionButton, "OUTPUT PROTECTION", "Enable the true-peak output ceiling", {}},
      {Control::outputCeilingLabel, "CEILING", nullptr, {}},
      {Control::outputCeilingBox,
       nullptr,
       "Output ceiling",
       {"-0.3 dBTP", "-0.5 dBTP", "-1.0 dBTP", "-1.5 dBTP", "-2.0 dBTP"}},
      {Control::revertButton, "REVERT REVISIONS", "Restore settings from before the last automatic profile", {}},
  };
  // A control added without a row here stops the test at once. The source line has no row because
  // its text depends on the imported file, and it is checked by itself at the end.
  ASSERT_EQ(rows.size() + 1, SettingsPanelLayout::kControlCount) << "every control but the source line";

  for (const auto& row : rows) {
    const auto name = SettingsPanelLayout::nameOf(row.control);
    auto& component = panel().control(row.control);
    // The close button's caption is a multiplication sign written as two UTF-8 bytes, so the
    // literals have to be decoded as UTF-8; a plain String constructor expects ASCII.
    const auto utf8 = [](const char* text) { return juce::String::fromUTF8(text); };
    if (auto* b = dynamic_cast<juce::TextButton*>(&component)) {
      EXPECT_EQ(b->getButtonText(), utf8(row.caption)) << name;
      EXPECT_EQ(b->getTooltip(), utf8(row.tooltip)) << name;
      // A button's accessible title is its caption, while a box has no caption and uses its
      // tooltip as both title and description.
      EXPECT_EQ(b->getTitle(), utf8(row.caption)) << name;
      EXPECT_EQ(b->getDescription(), utf8(row.tooltip)) << name;
      EXPECT_EQ(b->getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor)) << name;
      EXPECT_TRUE(b->isAccessible()) << name;
      // A button that never had the property set reads as void, which converts to false. So this
      // also proves that no button besides the two named here carries it.
      EXPECT_EQ(static_cast<bool>(b->getProperties()["redActive"]),
                row.control == Control::muteInputButton || row.control == Control::revertButton)
          << name;
    } else if (auto* c = dynamic_cast<juce::ComboBox*>(&component)) {
      EXPECT_EQ(c->getTooltip(), utf8(row.tooltip)) << name;
      EXPECT_EQ(c->getTitle(), utf8(row.tooltip)) << name;
      EXPECT_EQ(c->getDescription(), utf8(row.tooltip)) << name;
      EXPECT_TRUE(c->isAccessible()) << name;
      ASSERT_EQ(c->getNumItems(), static_cast<int>(row.items.size())) << name;
      // The items must bring no tick of their own into the menu; which one is chosen is the box's
      // selected id.
      for (juce::PopupMenu::MenuItemIterator item(*c->getRootMenu()); item.next();)
        EXPECT_FALSE(item.getItem().isTicked) << name;
      for (int i = 0; i < c->getNumItems(); ++i) {
        // Ids start at 1 and follow the order of the items, which is what the rules for nearest
        // items and choice indices return. Id 0 stays free to mean that nothing is selected. Note
        // that isItemEnabled takes an id, while getItemText takes an index.
        EXPECT_EQ(c->getItemId(i), i + 1) << name;
        EXPECT_EQ(c->getItemText(i), utf8(row.items[static_cast<std::size_t>(i)])) << name;
        EXPECT_TRUE(c->isItemEnabled(i + 1)) << name;
      }
    } else if (auto* l = dynamic_cast<juce::Label*>(&component)) {
      EXPECT_EQ(l->getText(), utf8(row.caption)) << name;
      EXPECT_FLOAT_EQ(l->getFont().getHeight(), 8.5f) << name;
      EXPECT_TRUE(l->getFont().isBold()) << name;
      EXPECT_FLOAT_EQ(l->getFont().getExtraKerningFactor(), 0.08f) << name;
      EXPECT_EQ(l->findColour(juce::Label::textColourId), juce::Colour(0xffb9bdb2)) << name;
      EXPECT_EQ(l->getJustificationType(), juce::Justification(juce::Justification::centredLeft)) << name;
    } else {
      // Without this branch a control of some other class would pass with none of its texts
      // checked.
      ADD_FAILURE() << name << " is of an unexpected kind";
    }
  }
  EXPECT_EQ(as<juce::Label>(panel(), Control::sourceLabel).getText(), "SOURCE  |  NO FILE IMPORTED");
}

//==================================================================================================
// Refresh

TEST_F(SettingsPanelTest, RefreshSelectsTheItemNearestEachParameter) {
  struct Case {
    const char* parameter;
    float value;
    Control box;
    int id;
  };
  // The values are in the parameter's own units and pass through the real parameter before the box
  // sees them. 7600 Hz, for example, is 400 from 8000 and 1600 from 6000, so the third item is
  // selected. Choice parameters simply give their index plus one.
  for (const auto& c : {
           Case{"deess_freq", 5000.0f, Control::deEsserFrequencyBox, 1},
           Case{"deess_freq", 7000.0f, Control::deEsserFrequencyBox, 2},
           Case{"deess_freq", 7600.0f, Control::deEsserFrequencyBox, 3},
           Case{"loudness_target_lufs", -11.0f, Control::loudnessTargetBox, 4},
           Case{"loudness_target_lufs", -13.0f, Control::loudnessTargetBox, 2},
           Case{"loudness_target_lufs", -8.0f, Control::loudnessTargetBox, 7},
           Case{"output_ceiling", -1.25f, Control::outputCeilingBox, 3},
           Case{"output_ceiling", -0.3f, Control::outputCeilingBox, 1},
           Case{"output_ceiling", -2.0f, Control::outputCeilingBox, 5},
           Case{"pan_depth", 3.0f, Control::panDepthBox, 4},
           Case{"pan_depth", 0.0f, Control::panDepthBox, 1},
           Case{"meter_type", 6.0f, Control::meterTypeBox, 7},
           Case{"meter_type", 2.0f, Control::meterTypeBox, 3},
           Case{"oversample", 2.0f, Control::oversamplingBox, 3},
           Case{"oversample", 0.0f, Control::oversamplingBox, 1},
           Case{"aurelle_mode", 2.0f, Control::aurelleCharacterBox, 3},
           Case{"aurelle_mode", 1.0f, Control::aurelleCharacterBox, 2},
       }) {
    harness.setParameter(c.parameter, c.value);
    // Called directly because this test never opens the panel, and the timer refreshes only an
    // open one.
    panel().refreshState();
    EXPECT_EQ(box(c.box).getSelectedId(), c.id) << c.parameter << " at " << c.value;
  }
  for (const auto& [parameter, control] : {std::pair{"output_protect", Control::outputProtectionButton},
                                           std::pair{"loudness_target_enable", Control::loudnessTargetButton},
                                           std::pair{"spectral_match_enable", Control::spectralMatchButton}}) {
    // On, off and on again covers a change in both directions, whatever state the parameter starts
    // in.
    for (const bool on : {true, false, true}) {
      harness.setParameter(parameter, on ? 1.0f : 0.0f);
      panel().refreshState();
      EXPECT_EQ(button(control).getToggleState(), on) << parameter;
    }
  }
}

TEST_F(SettingsPanelTest, AFreshProcessorShowsRenderMonitorOnGainMatchOffAndNothingImported) {
  // Opened first, so the states read below are those a user would see on opening the panel.
  editor().showSettingsMenu();
  EXPECT_TRUE(button(Control::renderMonitorButton).getToggleState());
  EXPECT_FALSE(button(Control::gainMatchButton).getToggleState());
  EXPECT_FALSE(button(Control::exportButton).isEnabled());
  EXPECT_FALSE(button(Control::closeFileButton).isEnabled());
  EXPECT_FALSE(button(Control::revertButton).isEnabled());
  EXPECT_TRUE(button(Control::inputMeterButton).getToggleState());
  EXPECT_TRUE(button(Control::outputMeterButton).getToggleState());
  EXPECT_EQ(box(Control::exportFormatBox).getSelectedId(), 1);
  // No standalone holder in a test program: the mute shows off and its button does nothing.
  EXPECT_FALSE(button(Control::muteInputButton).getToggleState());
  EXPECT_EQ(button(Control::muteInputButton).getButtonText(), "MUTE INPUT");
  click(Control::muteInputButton);
  click(Control::audioSettingsButton);
  EXPECT_EQ(button(Control::muteInputButton).getButtonText(), "MUTE INPUT");

  // These two switches are flags on the processor and not parameters in its tree, so they are read
  // from there directly. Each click is checked twice, once on the flag and once on the button,
  // because a button that toggled itself without the processor would look right on its own.
  click(Control::renderMonitorButton);
  click(Control::gainMatchButton);
  EXPECT_FALSE(harness.processor().renderMonitorEnabled.load());
  EXPECT_TRUE(harness.processor().gainMatchEnabled.load());
  EXPECT_FALSE(button(Control::renderMonitorButton).getToggleState());
  EXPECT_TRUE(button(Control::gainMatchButton).getToggleState());
  click(Control::gainMatchButton);
  EXPECT_FALSE(harness.processor().gainMatchEnabled.load());
}

//==================================================================================================
// Actions

// Each item of each parameter box, chosen as a user does, writes the value of its row and the
// refresh keeps the box on it.
TEST_F(SettingsPanelTest, EveryBoxItemWritesItsParameterAndStaysSelected) {
  // The position in values stands for the item: entry id - 1 is what item id must write. For the
  // ceiling, item 4 writes entry 3, which is -1.5.
  struct Case {
    Control box;
    const char* parameter;
    std::vector<float> values;  // by item id
  };
  for (const auto& c : {
           Case{Control::panDepthBox, "pan_depth", {0, 1, 2, 3}},
           Case{Control::deEsserFrequencyBox, "deess_freq", {4000, 6000, 8000}},
           Case{Control::meterTypeBox, "meter_type", {0, 1, 2, 3, 4, 5, 6}},
           Case{Control::outputCeilingBox, "output_ceiling", {-0.3f, -0.5f, -1.0f, -1.5f, -2.0f}},
           Case{Control::aurelleCharacterBox, "aurelle_mode", {0, 1, 2}},
           Case{Control::oversamplingBox, "oversample", {0, 1, 2}},
           Case{Control::loudnessTargetBox, "loudness_target_lufs", {-16, -14, -12, -10.4f, -10, -9, -8}},
       }) {
    // Backwards, so every choice changes the value.
    for (int id = static_cast<int>(c.values.size()); id >= 1; --id) {
      // The synchronous notification runs the box's action before this call returns, so the
      // parameter can be read on the next line without pumping messages.
      box(c.box).setSelectedId(id, juce::sendNotificationSync);
      // The value travels through the normalised 0 to 1 range and back, so numbers such as -10.4
      // may return with a small rounding error.
      EXPECT_NEAR(plainValue(harness.processor(), c.parameter), c.values[static_cast<std::size_t>(id - 1)], 1e-3)
          << c.parameter << " item " << id;
      // The refresh after the action selects again from the parameter. If an item wrote a value
      // that lies nearer to another item, the box would jump to that one and fail here.
      EXPECT_EQ(box(c.box).getSelectedId(), id) << c.parameter;
    }
  }
}

TEST_F(SettingsPanelTest, TheExportFormatChangesTheEditorsChoiceAndNothingElse) {
  // The export format is a choice held by the editor, not by the processor, so a full snapshot
  // must come out unchanged after all seven choices.
  const auto before = parameterSnapshot(harness.processor());
  for (int id = 1; id <= 7; ++id) {
    box(Control::exportFormatBox).setSelectedId(id, juce::sendNotificationSync);
    // Item 1 is the choice a new editor starts with, so the first pass holds with or without a
    // notification; the six after it must each be passed on.
    EXPECT_EQ(EditorTestAccess::exportFormatChoice(editor()), id);
  }
  panel().refreshState();
  EXPECT_EQ(box(Control::exportFormatBox).getSelectedId(), 7) << "ADM BWF (ATMOS) stays chosen";
  EXPECT_EQ(parameterSnapshot(harness.processor()), before);
}

TEST_F(SettingsPanelTest, UnknownActionsAndAnEmptySelectionDoNothing) {
  const auto before = parameterSnapshot(harness.processor());
  // These ids fall between the ranges in use, next to their ends, and one lies far above them.
  // They go through the editor's own entry point, so this covers the handling of an action that
  // means nothing as well as the table itself.
  for (const int id : {0, 1, 2, 4, 12, 100, 108, 200, 205, 224, 238, 256, 284, 344, 418, 9999})
    editor().handleSettingsAction(id);
  EXPECT_EQ(parameterSnapshot(harness.processor()), before);
  EXPECT_EQ(EditorTestAccess::exportFormatChoice(editor()), 1);

  // Nothing selected: no action and not even a refresh, so the box stays empty.
  box(Control::meterTypeBox).setSelectedId(0, juce::sendNotificationSync);
  EXPECT_EQ(box(Control::meterTypeBox).getSelectedId(), 0);
  EXPECT_EQ(parameterSnapshot(harness.processor()), before);
}

TEST_F(SettingsPanelTest, SwitchButtonsToggleTheirParameters) {
  for (const auto& [parameter, control] : {std::pair{"output_protect", Control::outputProtectionButton},
                                           std::pair{"loudness_target_enable", Control::loudnessTargetButton},
                                           std::pair{"spectral_match_enable", Control::spectralMatchButton}}) {
    // Reads the starting state instead of assuming a default, so the test still holds if a default
    // changes. The two clicks then cover both directions and leave the parameter as it was found.
    const bool initially = plainValue(harness.processor(), parameter) >= 0.5f;
    click(control);
    EXPECT_EQ(plainValue(harness.processor(), parameter) >= 0.5f, !initially) << parameter;
    EXPECT_EQ(button(control).getToggleState(), !initially) << parameter;
    click(control);
    EXPECT_EQ(plainValue(harness.processor(), parameter) >= 0.5f, initially) << parameter;
    EXPECT_EQ(button(control).getToggleState(), initially) << parameter;
  }
}

TEST_F(SettingsPanelTest, MeterSwitchesHideAndShowTheirMeterWithANewLayoutEachTime) {
  // Both meters need a place in the layout to begin with, and this size gives them one; the
  // assertion on placed checks that before the first click.
  editor().setSize(1024, 623);
  for (const auto& [control, meterName] :
       {std::pair{Control::inputMeterButton, "inputMeter"}, std::pair{Control::outputMeterButton, "outputMeter"}}) {
    auto* meter = harness.child(meterName);
    ASSERT_NE(meter, nullptr) << meterName;
    const bool input = control == Control::inputMeterButton;
    // Reads the flag afresh on each call, so the same lambda serves before and after a click.
    const auto shown = [this, input] {
      return input ? EditorTestAccess::inputMeterShown(editor()) : EditorTestAccess::outputMeterShown(editor());
    };
    const auto child = input ? EditorLayout::Child::inputMeter : EditorLayout::Child::outputMeter;
    // A switched-off meter keeps an empty area in the layout.
    const auto placed = [this, child] {
      // The layout can leave a meter out in two ways, with no bounds at all or with an empty
      // rectangle, and either one counts as not placed.
      const auto& bounds = EditorTestAccess::layout(editor())[child].bounds;
      return bounds.has_value() && !bounds->isEmpty();
    };
    // Without this, the check after the click would also pass for a meter that never had a place.
    ASSERT_TRUE(placed()) << meterName;
    click(control);
    EXPECT_FALSE(shown()) << meterName;
    EXPECT_FALSE(meter->isVisible()) << meterName;
    EXPECT_FALSE(button(control).getToggleState()) << meterName;
    // The editor was laid out again: the new layout places no meter there (and paints no well).
    EXPECT_FALSE(placed()) << meterName;
    // Brings the meter back, so the second round starts with both shown and tests the output meter
    // alone.
    click(control);
    EXPECT_TRUE(shown()) << meterName;
    EXPECT_TRUE(meter->isVisible()) << meterName;
    EXPECT_TRUE(button(control).getToggleState()) << meterName;
    EXPECT_TRUE(placed()) << meterName;
  }
}

TEST_F(SettingsPanelTest, RevertIsEnabledExactlyWhileLearnedValuesAreSaved) {
  auto& p = harness.processor();
  editor().showSettingsMenu();
  EXPECT_FALSE(button(Control::revertButton).isEnabled());
  // Remembered for two uses: the learned value is taken from the far side of 50, so 80 would
  // become 10 and 20 would become 90, and the revert has to bring this value back.
  const float cleanupBefore = plainValue(p, "cleanup");

  // A live learn's result applied as the processor's timer applies it.
  ::test::leaveFinishedSourceLearn(p, 2, 0.9f, cleanupBefore > 50.0f ? 10.0f : 90.0f);
  // Called by hand so that the test does not depend on when the timer would get to it.
  p.applySourceLearnResult();
  ASSERT_TRUE(p.preLearnValuesSaved.load());
  // The learn must really have moved the value, otherwise the comparison after the revert would
  // prove nothing.
  ASSERT_NE(plainValue(p, "cleanup"), cleanupBefore);

  harness.tick();  // the timer refreshes an open panel
  EXPECT_TRUE(button(Control::revertButton).isEnabled());
  click(Control::revertButton);
  // A revert uses up the saved values: the flag is cleared, and with it the button goes off, so a
  // second revert has nothing to act on.
  EXPECT_FALSE(p.preLearnValuesSaved.load());
  EXPECT_NEAR(plainValue(p, "cleanup"), cleanupBefore, 1e-3);
  EXPECT_FALSE(button(Control::revertButton).isEnabled());
}

TEST_F(SettingsPanelTest, CloseFileReturnsToLiveInputWithItsNotice) {
  ExportTestFolder folder;
  const auto file = makeToneFile(folder, "take one.wav", 1.0);
  EditorFileTestAccess::importChosenFile(editor(), file);
  // The import must have worked, otherwise the checks for an unloaded file below would pass by
  // themselves.
  ASSERT_TRUE(harness.processor().fileLoaded.load());
  // Set by hand so that closing the file has something to clear; the check for false below would
  // otherwise hold from the start.
  EditorFileTestAccess::setImportedFileCaptured(editor(), true);
  editor().showSettingsMenu();
  EXPECT_EQ(as<juce::Label>(panel(), Control::sourceLabel).getText(), "SOURCE  |  take one.wav");
  EXPECT_TRUE(button(Control::exportButton).isEnabled());
  EXPECT_TRUE(button(Control::closeFileButton).isEnabled());

  click(Control::closeFileButton);
  EXPECT_FALSE(harness.processor().fileLoaded.load());
  // A default File stands for no import. The editor's record and the processor's fileLoaded are
  // separate states, so closing must reset both.
  EXPECT_EQ(EditorFileTestAccess::importedFile(editor()), juce::File());
  EXPECT_FALSE(EditorFileTestAccess::importedFileCaptured(editor()));
  EXPECT_EQ(as<juce::Label>(panel(), Control::sourceLabel).getText(), "SOURCE  |  NO FILE IMPORTED");
  EXPECT_FALSE(button(Control::exportButton).isEnabled());
  EXPECT_FALSE(button(Control::closeFileButton).isEnabled());
  const auto notice = EditorTestAccess::pendingNotice(editor());
  EXPECT_EQ(notice.text, "FILE CLOSED | LIVE INPUT READY");
  EXPECT_FALSE(notice.isError);
  // Fresh: the click's delivery may already have let the running timer count one tick off.
  EXPECT_GE(notice.ticks, 119);
  EXPECT_EQ(EditorFileTestAccess::fileBar(editor()),
            juce::String::fromUTF8("No file \xe2\x80\x94 Settings > Import Audio"));
}

//==================================================================================================
// Repaints

// Counts every repaint a component asks for, whole or in part.
class AnyRepaintCounter : public juce::CachedComponentImage {
 public:
  // Installs a counter and hands back a reference to it. The component owns the counter and
  // deletes it when its cached image is replaced, so the reference must not be used after that.
  // The count is set back to 0 because installing it already causes a repaint.
  static AnyRepaintCounter& watch(juce::Component& component) {
    auto* counter = new AnyRepaintCounter;
    component.setCachedComponentImage(counter);
    counter->count = 0;
    return *counter;
  }
  // Draws nothing, so a watched component stays blank. Only the requests matter here, and they
  // arrive without any painting.
  void paint(juce::Graphics&) override {}
  // The result is true on every call, since the count has just been raised. That lets the request
  // go on to the parent, which is why a child's repaint also shows in the panel's count.
  bool invalidateAll() override { return ++count > 0; }
  bool invalidate(const juce::Rectangle<int>&) override { return ++count > 0; }
  void releaseResources() override {}
  int count = 0;
};

TEST_F(SettingsPanelTest, AnIdleOpenPanelRepaintsNothing) {
  for (const auto page : {Page::file, Page::audio, Page::advanced}) {
    // showSettingsMenu toggles, so a panel left open by the previous round is closed first; the
    // later call then opens it on the new page.
    if (panel().isVisible()) editor().showSettingsMenu();
    panel().showPage(page);
    editor().showSettingsMenu();
    // Gives the opened panel a few ticks to settle, so that the repaints of opening are not taken
    // for idle ones.
    harness.tick(3);
    std::vector<std::pair<juce::Component*, AnyRepaintCounter*>> watched{
        {&panel(), &AnyRepaintCounter::watch(panel())}};
    // The children are watched one by one as well, so that a failure names the control that asked
    // for the repaint and not just the panel.
    for (auto* child : panel().getChildren()) watched.emplace_back(child, &AnyRepaintCounter::watch(*child));
    // Installing a counter repaints its component, and a child's repaint reaches the panel's.
    for (const auto& entry : watched) entry.second->count = 0;
    // Long enough for a repaint that comes only now and then, not on every tick, to show up.
    harness.tick(300);
    for (const auto& [component, counter] : watched)
      EXPECT_EQ(counter->count, 0) << component->getName() << " " << component->getTitle() << " on page "
                                   << static_cast<int>(page);
    // The counters do see a change: the meter type's box on ADVANCED.
    if (page == Page::advanced) {
      // Chooses a value that differs from the present one, 0 if the index is above 0 and otherwise
      // 3, so the box has to select another item and repaint.
      harness.setParameter("meter_type", plainValue(harness.processor(), "meter_type") > 0.5f ? 0.0f : 3.0f);
      harness.tick();
      int repaints = 0;
      for (const auto& entry : watched) repaints += entry.second->count;
      EXPECT_GT(repaints, 0);
    }
    // Deletes the counters and gives the components back their normal painting before the next
    // page. The pointers left in watched are not used again.
    for (const auto& entry : watched) entry.first->setCachedComponentImage(nullptr);
  }
}

//==================================================================================================
// Keyboard and focus in a real window

// Shift, Alt or Ctrl with Escape leaves the panel open; Escape alone, pressed last, closes it.
template <typename PressKey>
void pressEscapeWithEachModifierThenAlone(Panel& panel, PressKey&& key) {
  // The modifiers come first because only an open panel can show that they are ignored. Each press
  // is checked by itself, so a failure names the modifier that closed the panel.
  for (const int modifiers :
       {juce::ModifierKeys::shiftModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier}) {
    key(juce::KeyPress::escapeKey, modifiers);
    EXPECT_TRUE(panel.isVisible()) << modifiers;
  }
  // The outcome of this last press is left to the caller, which also checks where the focus went.
  key(juce::KeyPress::escapeKey, 0);
}

class SettingsPanelWindowTest : public SettingsPanelTest {
 protected:
  // The mouse can be built on the editor here because harness belongs to the base class and so
  // exists before this class's members. Bringing the editor to the front asks for the focus, and
  // the pump lets the resulting messages arrive before a test starts.
  SettingsPanelWindowTest() : mouse(editor()) {
    editor().setSize(1024, 623);
    editor().toFront(true);
    EditorHarness::pumpMessages(50);
  }

  corvane::ui::test::DesktopMouse mouse;
  juce::Button& gear() { return *harness.childAs<juce::Button>("settingsButton"); }
  // Hands the key to the window's peer, so it starts at whatever component has the focus and
  // travels up from there as a typed key would. The editor must have a peer, which the first test
  // asserts.
  void key(int keyCode, int modifiers = 0) {
    editor().getPeer()->handleKeyPress(juce::KeyPress(keyCode, juce::ModifierKeys(modifiers), 0));
  }
  // getBounds is relative to the parent and the mouse works in the editor's coordinates, so this
  // holds as long as the gear is a direct child of the editor.
  void clickGear() { mouse.click(gear().getBounds().getCentre().toFloat()); }
  void expectClosedWithTheGearFocused(const char* how) {
    EXPECT_FALSE(panel().isVisible()) << how;
    EXPECT_FALSE(gear().getToggleState()) << how;
    // Passing false demands the focus on the gear itself and not on some child of it.
    EXPECT_TRUE(gear().hasKeyboardFocus(false)) << how;
  }
};

TEST_F(SettingsPanelWindowTest, TheGearOpensWithFocusAndEveryWayOfClosingLeavesTheGearOffAndFocused) {
  ASSERT_NE(editor().getPeer(), nullptr);
  // Every round opens with the gear, so a way of closing that left the gear's state wrong would
  // also upset the round after it.
  for (const char* how : {"gear", "close button", "Escape", "Ctrl+,"}) {
    clickGear();
    ASSERT_TRUE(panel().isVisible()) << how;
    EXPECT_TRUE(gear().getToggleState()) << how;
    // True accepts the focus on the panel or on any control inside it.
    EXPECT_TRUE(panel().hasKeyboardFocus(true)) << how;
    // Copied to a string so that == compares the text; two character pointers would be compared by
    // address.
    const std::string way = how;
    if (way == "gear")
      clickGear();
    else if (way == "close button")
      mouse.click(panel().control(Control::closeButton).getScreenBounds().getCentre().toFloat() -
                  editor().getScreenPosition().toFloat());
    else if (way == "Escape")
      key(juce::KeyPress::escapeKey);
    else
      key(',', juce::ModifierKeys::commandModifier);
    expectClosedWithTheGearFocused(how);
  }
  // Ctrl+, also opens.
  key(',', juce::ModifierKeys::commandModifier);
  EXPECT_TRUE(panel().isVisible());
}

TEST_F(SettingsPanelWindowTest, EscapeFromAFocusedComboBoxClosesButShiftEscapeDoesNot) {
  editor().showSettingsMenu();
  panel().showPage(Page::advanced);
  auto& combo = box(Control::meterTypeBox);
  // The combo box now sees each key before the panel does, so Escape works only if it gets past
  // the box.
  combo.grabKeyboardFocus();
  ASSERT_TRUE(combo.hasKeyboardFocus(true));
  pressEscapeWithEachModifierThenAlone(panel(), [this](int keyCode, int modifiers) { key(keyCode, modifiers); });
  expectClosedWithTheGearFocused("Escape from the combo box");
  // With the panel closed, Escape is left alone.
  key(juce::KeyPress::escapeKey);
  EXPECT_FALSE(panel().isVisible());
}

// The standalone application's case: the editor inside a window whose own top-level component
// wants the focus, as the framework's windows do. A window that gets the input back from a closed
// dialog, alert or progress window with nothing inside it to refocus gives the focus to that
// top-level component, and its keys then travel up from there, past none of the editor's children.
class SettingsPanelInAWindowTest : public SettingsPanelTest {
 protected:
  // The editor is already built by the base fixture and is moved into the window here. Both get
  // the same size, so the editor fills the window. The mouse is created only after that, once the
  // window has its size and its child.
  SettingsPanelInAWindowTest() {
    window.setWantsKeyboardFocus(true);
    window.setSize(1024, 623);
    harness.setSize(1024, 623);
    window.addAndMakeVisible(editor());
    mouse = std::make_unique<corvane::ui::test::DesktopMouse>(window);
    window.toFront(true);
    EditorHarness::pumpMessages(50);
  }
  // The order matters: the mouse was made for window and goes first. The editor belongs to
  // harness, which outlives window because base members are destroyed last, so it is taken out
  // before window disappears.
  ~SettingsPanelInAWindowTest() override {
    mouse.reset();
    window.removeChildComponent(&editor());
  }

  // Goes through screen positions, so it works for a control at any depth, such as a button inside
  // the panel, and not only for direct children of the window.
  void clickAt(juce::Component& target) {
    mouse->click((target.getScreenBounds().getCentre() - window.getScreenPosition()).toFloat());
  }
  void key(int keyCode, int modifiers = 0) {
    window.getPeer()->handleKeyPress(juce::KeyPress(keyCode, juce::ModifierKeys(modifiers), 0));
  }

  juce::Component window;
  std::unique_ptr<corvane::ui::test::DesktopMouse> mouse;
};

TEST_F(SettingsPanelInAWindowTest, EscapeClosesThePanelAfterAClosedDialogLeftTheFocusOnTheWindow) {
  ExportTestFolder folder;
  EditorFileTestAccess::importChosenFile(editor(), makeToneFile(folder, "take one.wav", 1.0));
  auto& gear = *harness.childAs<juce::Button>("settingsButton");
  clickAt(gear);
  ASSERT_TRUE(panel().isVisible());
  // A new standalone panel opens on FILE, where the button clicked next has its place.
  ASSERT_EQ(panel().page(), Page::file);
  clickAt(button(Control::closeFileButton));
  ASSERT_EQ(EditorFileTestAccess::importedFile(editor()), juce::File());

  // The export's message box has just closed: the window gets the input back with no focus to
  // restore, and its top-level component takes it.
  juce::Component::unfocusAllComponents();
  window.getPeer()->handleFocusGain();
  // Both key checks below need the focus to sit outside the editor; with it on the gear or in the
  // panel they would test the ordinary route.
  ASSERT_TRUE(window.hasKeyboardFocus(false));

  pressEscapeWithEachModifierThenAlone(panel(), [this](int keyCode, int modifiers) { key(keyCode, modifiers); });
  EXPECT_FALSE(panel().isVisible());
  EXPECT_FALSE(gear.getToggleState());
  EXPECT_TRUE(gear.hasKeyboardFocus(false));

  // The window's focus reaches the rest of the key table too: Ctrl+, opens the panel again.
  juce::Component::unfocusAllComponents();
  // Closing the panel gave the focus to the gear, so it has to be moved to the window a second
  // time.
  window.getPeer()->handleFocusGain();
  ASSERT_TRUE(window.hasKeyboardFocus(false));
  key(',', juce::ModifierKeys::commandModifier);
  EXPECT_TRUE(panel().isVisible());
}

// Regression: after the panel's IMPORT AUDIO and its dialog, Escape closed the panel but Space and
// Home did nothing until a click: a control of the hidden panel still counted as typing.
class PanelKeysAfterClosingTest : public SettingsPanelInAWindowTest {
 protected:
  // Space and Home need a loaded file to act on, so the tone is imported before each test. The
  // members folder and take are ready by now, although they are declared further down.
  PanelKeysAfterClosingTest() { EditorFileTestAccess::importChosenFile(editor(), take); }

  juce::Button& gear() { return *harness.childAs<juce::Button>("settingsButton"); }

  /** The framework's file dialog that is up, shown by the window system, answered with `file` as a
      user confirming it would. */
  void answerDialog(const juce::File& file) {
    // The cast gives null when no dialog is up or when another kind of window is modal. A failed
    // assertion leaves only this helper, and the route that called it carries on.
    auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
    ASSERT_NE(dialog, nullptr);
    EditorHarness::pumpMessages(100);
    dialog->toFront(true);
    EditorHarness::pumpMessages(50);
    juce::FileBrowserComponent* browser = nullptr;
    // A std::function because the lambda has to call itself by name. It walks the whole tree below
    // the dialog, since the browser need not be a direct child.
    std::function<void(juce::Component&)> find = [&](juce::Component& c) {
      for (auto* child : c.getChildren()) {
        if (auto* b = dynamic_cast<juce::FileBrowserComponent*>(child)) browser = b;
        find(*child);
      }
    };
    find(*dialog);
    ASSERT_NE(browser, nullptr);
    // Works for an import and an export alike, since only the folder has to exist: the export
    // passes the name of a file still to be written.
    browser->setRoot(file.getParentDirectory());
    browser->setFileName(file.getFileName());
    // Closes the dialog with the result 1, which counts as confirming it, where 0 would count as
    // cancelling.
    dialog->exitModalState(1);
    EditorHarness::pumpMessages(50);
    // The window system gives the editor's window the input back.
    window.toFront(true);
    EditorHarness::pumpMessages(50);
  }

  /** Space pauses the playing file and Home rewinds it, as the editor's key table says. */
  void expectSpaceAndHome(const std::string& how) {
    auto& p = harness.processor();
    EXPECT_FALSE(panel().isVisible()) << how;
    // Playback is started here, so that Space has something to pause and its effect can be told
    // from a file that was never playing.
    p.setFilePlaying(true);
    ASSERT_TRUE(p.transportSource.isPlaying()) << how;
    key(juce::KeyPress::spaceKey);
    EXPECT_FALSE(p.transportSource.isPlaying()) << how << ": Space did not pause";
    // Moves away from the start, so that a position of 0 afterwards can only come from Home.
    EditorFileTestAccess::seekTo(editor(), 1.0);
    key(juce::KeyPress::homeKey);
    EXPECT_DOUBLE_EQ(p.transportSource.getCurrentPosition(), 0.0) << how << ": Home did not rewind";
  }

  // Must stay declared before take, whose initialiser writes its file into this folder.
  ExportTestFolder folder;
  juce::File take = makeToneFile(folder, "take one.wav", 3.0);
};

TEST_F(PanelKeysAfterClosingTest, SpaceAndHomeWorkHoweverThePanelWasClosed) {
  struct Route {
    const char* name;
    std::function<void()> close;
  };
  // The routes share one editor and run in order, so each has to leave the panel closed and a file
  // loaded for the next. The lambdas capture by reference and are called only inside this test.
  const Route routes[] = {
      {"Escape", [&] { key(juce::KeyPress::escapeKey); }},
      {"the close button", [&] { clickAt(button(Control::closeButton)); }},
      {"the gear", [&] { clickAt(gear()); }},
      {"Ctrl+,", [&] { key(',', juce::ModifierKeys::commandModifier); }},
      {"IMPORT AUDIO, then Escape",
       [&] {
         clickAt(button(Control::importButton));
         answerDialog(take);
         key(juce::KeyPress::escapeKey);
       }},
      {"CLOSE FILE, then Escape and a new import",
       [&] {
         // The button just clicked sits in the panel that Escape now hides, which makes it a case
         // of a hidden control that had the focus.
         clickAt(button(Control::closeFileButton));
         key(juce::KeyPress::escapeKey);
         // Closing the file left nothing to play, so it is imported again for the Space and Home
         // checks.
         EditorFileTestAccess::importChosenFile(editor(), take);
       }},
      {"EXPORT AUDIO and its message box, then Escape",
       [&] {
         clickAt(button(Control::exportButton));
         answerDialog(folder.file("out.wav"));
         // Pumps messages until no export is running, and gives up after 12000 rounds so that a
         // stuck export cannot hang the test. The assertion after the loop tells the two endings
         // apart.
         for (int i = 0; i < 12000 && corvane::editor::JobProgressWindow::runningCount() > 0; ++i)
           EditorHarness::pumpMessages(10);
         ASSERT_EQ(corvane::editor::JobProgressWindow::runningCount(), 0);
         EditorHarness::pumpMessages(50);
         // The message box closes as its OK would close it; the window has the input back.
         ASSERT_EQ(dismissModalWindows(), 1);
         window.toFront(true);
         EditorHarness::pumpMessages(50);
         key(juce::KeyPress::escapeKey);
       }},
  };
  for (const auto& route : routes) {
    clickAt(gear());
    ASSERT_TRUE(panel().isVisible()) << route.name;
    // The page survives closing, and the import, export and close file buttons are visible only on
    // this one, so every route starts from it.
    panel().showPage(Page::file);
    route.close();
    expectSpaceAndHome(route.name);
  }
}

TEST_F(SettingsPanelWindowTest, ADoubleClickOnTheCeilingKnobOpensAndClosesThePanelWithoutItsValueBox) {
  auto* knob = harness.childAs<CorvaneMelodrixAudioProcessorEditor::ParameterKnob>("outputCeilingKnob");
  ASSERT_NE(knob, nullptr);
  const auto centre = knob->getBounds().getCentre().toFloat();
  // Kept so that the end of the test can show that no double-click was taken for a drag or a reset
  // of the knob.
  const float ceilingBefore = plainValue(harness.processor(), "output_ceiling");
  mouse.doubleClick(centre);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_FALSE(knob->isValueBoxPinned());
  EXPECT_FALSE(knob->isValueBoxShown());
  // Depends on where the layout puts the knob and the panel. Where they overlap, a second
  // double-click at this point would land on the panel.
  if (panel().getBounds().contains(centre.toInt())) {
    // The panel covers the knob: the ceiling knob's double-click cannot reach it; the gear closes.
    clickGear();
  } else {
    mouse.doubleClick(centre);
  }
  EXPECT_FALSE(panel().isVisible());
  // Checked again after closing, since the second double-click could also have opened the value
  // box.
  EXPECT_FALSE(knob->isValueBoxPinned());
  EXPECT_FALSE(knob->isValueBoxShown());
  EXPECT_FLOAT_EQ(plainValue(harness.processor(), "output_ceiling"), ceilingBefore);
}

}  // namespace
}  // namespace corvane::test
