/*
 * Checks how the preset list is built, which item it selects and how stepping moves through it.
 * The expectations rest on separate id ranges: factory presets at 1 to 3, files at 1000 plus their
 * index, the save commands at 100000 and 100001, and 0 for a separator or for no selection.
 * Building works from files, a name, a current file and a flag, while stepping needs only the ids
 * and the selected one.
 */
#include "editor/PresetListModel.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

using M = PresetListModel;

juce::Array<juce::File> filesNamed(std::initializer_list<const char*> names) {
  juce::Array<juce::File> files;
  // Only paths are made, nothing on disk. A name may include a folder, as "sub/LEAD.cvpreset"
  // does, which gives two files the same preset name.
  for (const char* name : names) files.add(juce::File("/presets").getChildFile(name));
  return files;
}

/** The list as "id:text" rows, "-" for a separator. */
std::string describe(const M::List& list) {
  std::string text;
  for (const auto& item : list.items) {
    if (!text.empty()) text += "|";
    text += item.id == 0 ? std::string("-") : std::to_string(item.id) + ":" + item.text.toStdString();
  }
  return text;
}

TEST(PresetListModel, EmptyFolderGivesTheFactoryPresetsOneSeparatorAndTheSaveCommands) {
  EXPECT_EQ(describe(M::build({}, {}, {}, false)),
            "1:DEFAULT|2:MIDI MP3 Clean Up|3:Noxley Master|-|100000:SAVE|100001:SAVE AS\xe2\x80\xa6");
}

// Every file keeps its index, so ids follow the file list. The framework reads a file named only
// ".cvpreset" as a name without extension, so no listed file has an empty name: it is listed whole.
TEST(PresetListModel, FilesFollowASeparatorEachWithTheIdOfItsIndex) {
  const auto list = M::build(filesNamed({"A.cvpreset", ".cvpreset", "C.cvpreset"}), {}, {}, false);
  EXPECT_EQ(describe(list),
            "1:DEFAULT|2:MIDI MP3 Clean Up|3:Noxley Master|-|1000:A|1001:.cvpreset|1002:C|-|100000:SAVE|100001:"
            "SAVE AS\xe2\x80\xa6");
  EXPECT_EQ(list.selectedId, 0);
}

// The cases fix an order: a name is looked up among the files, then among the factory presets, and
// the current file counts only when the name is empty. DEFAULT is the last resort and needs both
// the defaults and no current file. For "lead", indices 0 and 1 both match ignoring case, and the
// later one gives 1001.
TEST(PresetListModel, SelectionRules) {
  const auto current = juce::File("/presets/lead.cvpreset");
  const struct {
    const char* what;
    std::initializer_list<const char*> files;
    const char* name;
    juce::File currentFile;
    bool atDefault;
    int selected;
  } cases[] = {
      {"factory name, any case", {}, "noxley master", {}, false, 3},
      {"a file beats a factory name", {"A.cvpreset", "DEFAULT.cvpreset"}, "DEFAULT", {}, true, 1001},
      {"a later file beats an earlier one", {"Lead.cvpreset", "sub/LEAD.cvpreset"}, "lead", {}, false, 1001},
      {"the current file, ignoring case, without a name", {"A.cvpreset", "Lead.cvpreset"}, "", current, false, 1001},
      {"the current file only without a name", {"A.cvpreset", "Lead.cvpreset"}, "A", current, false, 1000},
      {"DEFAULT when at defaults without a current file", {"A.cvpreset"}, "", {}, true, 1},
      {"nothing when moved off the defaults", {"A.cvpreset"}, "", {}, false, 0},
      {"nothing with a current file that is no longer listed", {"A.cvpreset"}, "", current, true, 0},
      {"an unknown name without a current file at defaults", {"A.cvpreset"}, "Gone", {}, true, 1},
      {"no name never picks an empty-named file", {".cvpreset"}, "", {}, false, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(M::build(filesNamed(c.files), c.name, c.currentFile, c.atDefault).selectedId, c.selected) << c.what;
}

TEST(PresetListModel, SteppingWrapsOverThePresetsAndNeverLandsOnTheSaveCommands) {
  // Id 1001 is left out on purpose, so stepping has to go by position in the list: 1000 is
  // followed by 1002.
  const std::vector<int> withFiles{1, 2, 3, 1000, 1002, 100000, 100001};
  const std::vector<int> factoryOnly{1, 2, 3, 100000, 100001};
  const struct {
    const std::vector<int>* ids;
    int selected;
    int direction;
    int next;
  } cases[] = {
      {&withFiles, 1, +1, 2},         {&withFiles, 3, +1, 1000}, {&withFiles, 1000, +1, 1002},
      {&withFiles, 1002, +1, 1},      {&withFiles, 1, -1, 1002}, {&withFiles, 1000, -1, 3},
      {&withFiles, 0, +1, 1},         {&withFiles, 0, -1, 1002}, {&withFiles, 100000, +1, 1},
      {&withFiles, 100001, -1, 1002}, {&withFiles, 2, 0, 0},     {&withFiles, 2, +5, 3},
      {&factoryOnly, 1, -1, 3},       {&factoryOnly, 3, +1, 1},  {&factoryOnly, 1001, -1, 3},
  };
  // Only the sign of the direction counts, so +5 from 2 gives 3, and 0 gives no preset. A selected
  // id that is not among the presets, such as 0, 100000 or a missing 1001, steps forward to the
  // first preset and back to the last.
  for (const auto& c : cases)
    EXPECT_EQ(M::step(*c.ids, c.selected, c.direction), c.next) << c.selected << " by " << c.direction;
  // With save commands alone there is no preset to land on, so the result is 0.
  EXPECT_EQ(M::step({100000, 100001}, 100000, +1), 0);
}

}  // namespace
}  // namespace corvane::editor
