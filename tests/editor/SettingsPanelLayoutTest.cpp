// The settings panel's own layout: positions worked out by hand from the row and column rules for
// each page at the panel sizes the editors give it, and the squeeze of a panel too small for its
// page (rows cut to nothing, never outside the panel, never over each other).
#include "editor/SettingsPanelLayout.h"

#include <gtest/gtest.h>

#include <vector>

#include "editor/EditorLayout.h"

namespace corvane::editor {
namespace {

using Control = SettingsPanelLayout::Control;
using Rect = juce::Rectangle<int>;

struct Expected {
  Control control;
  Rect bounds;
};

void expectBounds(const SettingsPanelLayout& layout, const std::vector<Expected>& expected, const char* what) {
  for (const auto& [control, bounds] : expected)
    EXPECT_EQ(layout[control], bounds) << what << ": " << SettingsPanelLayout::nameOf(control);
}

// The smallest plug-in editor (900 x 507) gives the panel 548 x 483: the area is 516 wide from
// x 16, the page's controls start at y 12 + 27 + 5 + 29 + 11 + 4 + 18 = 106 with L = 504.
TEST(SettingsPanelLayout, AdvancedPageOfThePluginsSmallestPanel) {
  const auto layout = SettingsPanelLayout::compute(548, 483, false, SettingsPage::advanced);
  expectBounds(layout,
               {
                   {Control::closeButton, {504, 12, 28, 27}},
                   {Control::advancedTab, {16, 44, 255, 29}},
                   {Control::fileTab, {}},
                   {Control::audioTab, {}},
                   {Control::panDepthLabel, {22, 106, 92, 30}},
                   {Control::panDepthBox, {122, 106, 404, 30}},
                   {Control::deEsserFrequencyLabel, {22, 142, 92, 30}},
                   {Control::deEsserFrequencyBox, {122, 142, 404, 30}},
                   {Control::aurelleCharacterLabel, {22, 178, 92, 30}},
                   {Control::aurelleCharacterBox, {122, 178, 404, 30}},
                   {Control::spectralMatchButton, {22, 214, 132, 30}},
                   {Control::loudnessTargetButton, {160, 214, 146, 30}},
                   {Control::loudnessTargetLabel, {312, 214, 48, 30}},
                   {Control::loudnessTargetBox, {360, 214, 166, 30}},
                   {Control::inputMeterButton, {22, 244, 249, 30}},
                   {Control::outputMeterButton, {277, 244, 249, 30}},
                   {Control::meterTypeLabel, {22, 280, 92, 30}},
                   {Control::meterTypeBox, {122, 280, 404, 30}},
                   {Control::oversamplingLabel, {22, 316, 92, 30}},
                   {Control::oversamplingBox, {122, 316, 404, 30}},
                   {Control::renderMonitorButton, {22, 352, 249, 30}},
                   {Control::gainMatchButton, {277, 352, 249, 30}},
                   {Control::outputProtectionButton, {22, 388, 154, 30}},
                   {Control::outputCeilingLabel, {184, 388, 54, 30}},
                   {Control::outputCeilingBox, {238, 388, 288, 30}},
                   {Control::revertButton, {22, 426, 504, 30}},
                   {Control::importButton, {}},
                   {Control::muteInputButton, {}},
               },
               "plugin 548x483");
}

TEST(SettingsPanelLayout, FileAndAudioPagesOfTheStandalonesSmallestPanel) {
  const std::vector<Expected> tabs{
      {Control::fileTab, {16, 44, 125, 29}},
      {Control::audioTab, {146, 44, 125, 29}},
      {Control::advancedTab, {276, 44, 125, 29}},
  };
  const auto file = SettingsPanelLayout::compute(548, 524, true, SettingsPage::file);
  expectBounds(file, tabs, "file");
  expectBounds(file,
               {
                   {Control::sourceLabel, {22, 106, 504, 29}},
                   {Control::importButton, {22, 143, 249, 34}},
                   {Control::exportButton, {277, 143, 249, 34}},
                   {Control::exportFormatBox, {122, 186, 404, 32}},
                   {Control::closeFileButton, {22, 227, 504, 32}},
                   {Control::panDepthBox, {}},
                   {Control::audioSettingsButton, {}},
               },
               "file");
  const auto audio = SettingsPanelLayout::compute(548, 524, true, SettingsPage::audio);
  expectBounds(audio, tabs, "audio");
  expectBounds(audio,
               {
                   {Control::audioSettingsButton, {22, 106, 504, 38}},
                   {Control::muteInputButton, {22, 154, 504, 38}},
                   {Control::audioNoteLabel, {22, 202, 504, 42}},
                   {Control::sourceLabel, {}},
               },
               "audio");
}

TEST(SettingsPanelLayout, APluginPanelAskedForFileLaysOutAdvanced) {
  const auto asked = SettingsPanelLayout::compute(548, 483, false, SettingsPage::file);
  const auto advanced = SettingsPanelLayout::compute(548, 483, false, SettingsPage::advanced);
  EXPECT_EQ(asked.bounds, advanced.bounds);
}

// At every reference size of either host (panel bounds from the editor's layout) and at squeezed
// panels, every control of every page stays inside the page's content area, and no two overlap.
TEST(SettingsPanelLayout, ControlsStayInsideThePanelAndApartAtEverySize) {
  struct Case {
    int width;
    int height;
    bool standalone;
  };
  for (const auto& c : {
           Case{900, 548, true},
           Case{1024, 623, true},
           Case{1440, 876, true},
           Case{900, 507, false},
           Case{1024, 577, false},
           Case{1440, 811, false},
           Case{400, 300, true},
           Case{200, 150, false},
           Case{30, 20, true},
           Case{0, 0, false},
       }) {
    EditorLayout::Input input;
    input.width = c.width;
    input.height = c.height;
    input.isStandalone = c.standalone;
    const auto panel = c.width >= 900 ? *EditorLayout::compute(input)[EditorLayout::Child::settingsPanel].bounds
                                      : Rect(c.width, c.height);
    if (c.width >= 900) {
      EXPECT_EQ(panel.getWidth(), 548);
      EXPECT_EQ(panel.getHeight(), std::min(c.height - 24, 530));
    }
    for (const auto page : {SettingsPage::file, SettingsPage::audio, SettingsPage::advanced}) {
      const auto layout = SettingsPanelLayout::compute(panel.getWidth(), panel.getHeight(), c.standalone, page);
      const Rect inside(0, 0, panel.getWidth(), panel.getHeight());
      for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i) {
        const auto& a = layout.bounds[i];
        const auto name = SettingsPanelLayout::nameOf(static_cast<Control>(i));
        EXPECT_GE(a.getWidth(), 0) << name;
        EXPECT_GE(a.getHeight(), 0) << name;
        if (a.isEmpty()) continue;
        EXPECT_TRUE(inside.contains(a)) << c.width << "x" << c.height << " " << name;
        for (std::size_t j = i + 1; j < SettingsPanelLayout::kControlCount; ++j)
          EXPECT_FALSE(a.intersects(layout.bounds[j])) << c.width << "x" << c.height << " " << name << " / "
                                                       << SettingsPanelLayout::nameOf(static_cast<Control>(j));
      }
    }
  }
}

// A panel too short for ADVANCED keeps the first rows whole and squeezes the last to nothing.
TEST(SettingsPanelLayout, AShortPanelSqueezesTheLastRows) {
  // Content from y 106 to 250 - 16 = 234: 128 pixels, room for rows 1 to 3 and 20 of row 4.
  const auto layout = SettingsPanelLayout::compute(548, 250, false, SettingsPage::advanced);
  EXPECT_EQ(layout[Control::aurelleCharacterBox], Rect(122, 178, 404, 30));
  EXPECT_EQ(layout[Control::spectralMatchButton], Rect(22, 214, 132, 20));
  EXPECT_EQ(layout[Control::inputMeterButton].getHeight(), 0);
  EXPECT_EQ(layout[Control::revertButton].getHeight(), 0);
  for (std::size_t i = 0; i < SettingsPanelLayout::kControlCount; ++i)
    EXPECT_LE(layout.bounds[i].getBottom(), 234) << SettingsPanelLayout::nameOf(static_cast<Control>(i));
}

}  // namespace
}  // namespace corvane::editor
