// The settings panel's pure rules: which combo item a parameter's value selects (nearest item,
// earlier item on a tie, rounded and clamped choice indices), the page a wrapper may show, the
// source line and what every numbered action means.
#include "editor/SettingsPanelRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace corvane::editor {
namespace {

using Rules = SettingsPanelRules;

// An item's id is its position in the list plus one, and 0 means no item. "Earlier" refers to that
// position and not to the smaller value: the loudness list rises, so -13 takes -14, while the
// ceiling list falls, so -1.25 takes -1.0.
TEST(SettingsPanelRules, NearestItemPicksTheClosestChoiceAndTheEarlierOneOnATie) {
  struct Case {
    const char* name;
    std::span<const float> items;
    float value;
    int id;
  };
  // Worked through for -11 LUFS: -12 and -10 are both 1.0 away, but -10.4 is only 0.6 away, so its
  // fourth place wins. Values outside a list fall to its nearest end, as 20000 Hz does to the 8
  // kHz item.
  for (const auto& c : {
           Case{"de-esser on an item", kDeEsserFrequenciesHz, 8000.0f, 3},
           Case{"de-esser midway 4k/6k takes 4k", kDeEsserFrequenciesHz, 5000.0f, 1},
           Case{"de-esser midway 6k/8k takes 6k", kDeEsserFrequenciesHz, 7000.0f, 2},
           Case{"de-esser just past midway", kDeEsserFrequenciesHz, 5001.0f, 2},
           Case{"de-esser below the list", kDeEsserFrequenciesHz, 1000.0f, 1},
           Case{"de-esser above the list", kDeEsserFrequenciesHz, 20000.0f, 3},
           Case{"loudness -11 is nearest -10.4", kLoudnessTargetChoicesLufs, -11.0f, 4},
           Case{"loudness midway -14/-12 takes -14", kLoudnessTargetChoicesLufs, -13.0f, 2},
           Case{"loudness -10.4 itself", kLoudnessTargetChoicesLufs, -10.4f, 4},
           Case{"loudness -8.6 is nearest -9", kLoudnessTargetChoicesLufs, -8.6f, 6},
           Case{"loudness beyond the loudest", kLoudnessTargetChoicesLufs, -2.0f, 7},
           Case{"ceiling midway -1.0/-1.5 takes -1.0", kOutputCeilingChoicesDbtp, -1.25f, 3},
           Case{"ceiling midway -1.5/-2.0 takes -1.5", kOutputCeilingChoicesDbtp, -1.75f, 4},
           Case{"ceiling -0.1 is nearest -0.3", kOutputCeilingChoicesDbtp, -0.1f, 1},
           Case{"ceiling -6 is nearest -2.0", kOutputCeilingChoicesDbtp, -6.0f, 5},
           Case{"an empty list selects nothing", {}, 1.0f, 0},
       }) {
    EXPECT_EQ(Rules::nearestItemId(c.value, c.items), c.id) << c.name;
  }
}

// The steps run in this order: round, clamp to 0 up to itemCount - 1, then add one. So 2.5 rounds
// to the even 2 and gives id 3, while 7 of 7 is clamped to 6 and gives id 7. Rounding halves
// upwards would turn 2.5 into id 4.
TEST(SettingsPanelRules, ChoiceIdsRoundTheIndexToNearestHalvesToEvenThenClamp) {
  struct Case {
    float value;
    int itemCount;
    int id;
  };
  for (const auto& c : {
           Case{0.0f, 4, 1},
           Case{2.0f, 4, 3},
           Case{3.0f, 4, 4},
           Case{2.4f, 4, 3},
           Case{2.6f, 4, 4},
           Case{0.5f, 4, 1},  // halves go to the even index
           Case{1.5f, 4, 3},
           Case{2.5f, 4, 3},
           Case{-1.0f, 4, 1},
           Case{9.0f, 4, 4},
           Case{6.0f, 7, 7},
           Case{7.0f, 7, 7},
           Case{2.0f, 3, 3},
           Case{5.0f, 3, 3},
       }) {
    EXPECT_EQ(Rules::choiceItemId(c.value, c.itemCount), c.id) << c.value << " of " << c.itemCount;
  }
}

// What a panel shows for a parameter its tree lacks, through the same rules as a present one.
TEST(SettingsPanelRules, FallbacksSelectTheDocumentedItems) {
  // Id 3 is index 2, the third of the four pan depths.
  EXPECT_EQ(Rules::choiceItemId(SettingsFallbacks::panDepthIndex, 4), 3);
  EXPECT_EQ(Rules::nearestItemId(SettingsFallbacks::deEsserFrequencyHz, kDeEsserFrequenciesHz), 2);
  EXPECT_EQ(Rules::choiceItemId(SettingsFallbacks::meterTypeIndex, 7), 1);
  EXPECT_EQ(Rules::nearestItemId(SettingsFallbacks::outputCeilingDbtp, kOutputCeilingChoicesDbtp), 3);
  EXPECT_EQ(Rules::nearestItemId(SettingsFallbacks::loudnessTargetLufs, kLoudnessTargetChoicesLufs), 4);
  EXPECT_EQ(Rules::choiceItemId(SettingsFallbacks::aurelleModeIndex, 3), 1);
  // The switch point of 0.5 belongs to the on side, so 0.49 is still off.
  EXPECT_FALSE(Rules::switchOn(0.0f));
  EXPECT_FALSE(Rules::switchOn(0.49f));
  EXPECT_TRUE(Rules::switchOn(0.5f));
}

TEST(SettingsPanelRules, APluginPanelShowsOnlyAdvanced) {
  for (const auto page : {SettingsPage::file, SettingsPage::audio, SettingsPage::advanced}) {
    // The flag tells whether the wrapper is standalone; only then does the requested page come
    // through unchanged.
    EXPECT_EQ(Rules::effectivePage(page, true), page);
    EXPECT_EQ(Rules::effectivePage(page, false), SettingsPage::advanced);
  }
}

TEST(SettingsPanelRules, TextsOfTheSourceLineMuteCaptionAndHeadings) {
  EXPECT_EQ(Rules::sourceLine(juce::File()), "SOURCE  |  NO FILE IMPORTED");
  // Only the folder is dropped. The extension and any earlier dot in the name stay.
  EXPECT_EQ(Rules::sourceLine(juce::File("/tmp/takes/lead vocal.take2.wav")), "SOURCE  |  lead vocal.take2.wav");
  EXPECT_EQ(Rules::muteCaption(true), "INPUT MUTED");
  EXPECT_EQ(Rules::muteCaption(false), "MUTE INPUT");
  EXPECT_EQ(Rules::pageHeading(SettingsPage::file), "SOURCE FILE");
  EXPECT_EQ(Rules::pageHeading(SettingsPage::audio), "STANDALONE AUDIO");
  EXPECT_EQ(Rules::pageHeading(SettingsPage::advanced), "ADVANCED SIGNAL CONTROL");
}

// Within a group the last digit picks the item. For index parameters the value counts up from 0,
// so 204 writes 204 - 201 = 3 to the pan depth, while frequencies, ceilings and loudness targets
// write the item's own value, as 222 writes 6000.
TEST(SettingsPanelRules, EveryNumberedActionAndTheIdsAroundTheTable) {
  using Kind = SettingsAction::Kind;
  struct Case {
    int id;
    Kind kind;
    ParameterId parameter;
    float value;
  };
  // The first two rows carry an empty parameter and a zero value as fillers, which the loop does
  // not compare.
  const std::vector<Case> cases{
      {3, Kind::closeFile, {}, 0.0f},
      {11, Kind::toggleInputMute, {}, 0.0f},
      {201, Kind::parameter, ParameterId::panDepth, 0.0f},
      {204, Kind::parameter, ParameterId::panDepth, 3.0f},
      {221, Kind::parameter, ParameterId::deessFreq, 4000.0f},
      {222, Kind::parameter, ParameterId::deessFreq, 6000.0f},
      {223, Kind::parameter, ParameterId::deessFreq, 8000.0f},
      {231, Kind::parameter, ParameterId::meterType, 0.0f},
      {237, Kind::parameter, ParameterId::meterType, 6.0f},
      {251, Kind::parameter, ParameterId::outputCeiling, -0.3f},
      {252, Kind::parameter, ParameterId::outputCeiling, -0.5f},
      {253, Kind::parameter, ParameterId::outputCeiling, -1.0f},
      {254, Kind::parameter, ParameterId::outputCeiling, -1.5f},
      {255, Kind::parameter, ParameterId::outputCeiling, -2.0f},
      {281, Kind::parameter, ParameterId::aurelleMode, 0.0f},
      {283, Kind::parameter, ParameterId::aurelleMode, 2.0f},
      {341, Kind::parameter, ParameterId::oversample, 0.0f},
      {343, Kind::parameter, ParameterId::oversample, 2.0f},
      {411, Kind::parameter, ParameterId::loudnessTargetLufs, -16.0f},
      {414, Kind::parameter, ParameterId::loudnessTargetLufs, -10.4f},
      {417, Kind::parameter, ParameterId::loudnessTargetLufs, -8.0f},
  };
  for (const auto& c : cases) {
    const auto action = Rules::actionFor(c.id);
    EXPECT_EQ(action.kind, c.kind) << c.id;
    // Parameter and value mean something only for this kind of action.
    if (c.kind != Kind::parameter) continue;
    EXPECT_EQ(action.parameter, c.parameter) << c.id;
    EXPECT_FLOAT_EQ(action.value, c.value) << c.id;
  }
  for (int id = 101; id <= 107; ++id) {
    EXPECT_EQ(Rules::actionFor(id).kind, Kind::exportFormat) << id;
    // The choice is the combo item's id and not an index, so 101 gives 1 and 107 gives 7.
    EXPECT_EQ(Rules::actionFor(id).exportFormatChoice, id - 100) << id;
  }
  // Most of these ids sit right beside a used range, as 200 and 205 do around 201 to 204, so a
  // range one too wide at either end shows up here.
  for (const int id :
       {-1, 0, 1, 2, 4, 10, 12, 100, 108, 200, 205, 220, 224, 230, 238, 250, 256, 280, 284, 340, 344, 410, 418, 1000})
    EXPECT_EQ(Rules::actionFor(id).kind, Kind::none) << id;
}

}  // namespace
}  // namespace corvane::editor
