#pragma once
// What the preset list box shows and which item it selects, as pure functions of the listed files,
// the name asked for and the processor's parameters; and where the previous and next buttons step.
// The editor puts the result into its combo box.
#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace corvane::editor {

class PresetListModel {
 public:
  static constexpr int kDefaultId = 1;
  static constexpr int kCleanUpId = 2;
  static constexpr int kNoxleyMasterId = 3;
  /** Listed file i has the item id kFirstFileId + i. */
  static constexpr int kFirstFileId = 1000;
  static constexpr int kSaveId = 100000;
  static constexpr int kSaveAsId = 100001;
  /** Tolerance on each normalised value for "every parameter at its default". */
  static constexpr double kDefaultTolerance = 1e-6;

  /** One row of the list; id 0 is a separator. */
  struct Item {
    int id = 0;
    juce::String text;
    bool operator==(const Item&) const = default;
  };

  struct List {
    std::vector<Item> items;
    /** The item to select without notification, 0 for none. */
    int selectedId = 0;
  };

  /** The whole list: the factory presets, the files (a file with an empty name keeps its id but
      gets no item), the save commands, with separators; and the selection for `nameToSelect`, or
      for the current preset file when no name is given, or "DEFAULT" when there is no current file
      and every parameter sits at its default. */
  [[nodiscard]] static List build(const juce::Array<juce::File>& files, const juce::String& nameToSelect,
                                  const juce::File& currentPresetFile, bool everyParameterAtDefault);

  /** The preset id a step in `direction` selects from `selectedId`, given the list's ids in order
      (separators and the save commands are never stepped to); 0 when there is nothing to step to.
      It wraps; from a selection outside the presets, next is the first and previous the last. */
  [[nodiscard]] static int step(const std::vector<int>& idsInListOrder, int selectedId, int direction);

  /** Whether every parameter's normalised value is within the tolerance of its default (true for a
      processor without parameters). */
  [[nodiscard]] static bool everyParameterAtDefault(const juce::AudioProcessor& processor);

  /** The factory preset's name for ids 1 to 3; empty otherwise. */
  [[nodiscard]] static juce::String factoryName(int id);
};

}  // namespace corvane::editor
