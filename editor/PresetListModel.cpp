/*
 * Works out what the preset box shows and which preset the step buttons reach, without touching
 * the box itself. The editor passes in the preset files, a name to select and its current file,
 * then fills the box from the returned items and selected id. Ids carry the meaning back: a file's
 * id is kFirstFileId plus its index in the array, which the editor reverses to load it.
 */
#include "editor/PresetListModel.h"

#include <algorithm>
#include <cmath>

#include "processor/FactoryPresets.h"

namespace corvane::editor {

juce::String PresetListModel::factoryName(int id) {
  switch (id) {
    case kDefaultId:
      return FactoryPresets::kDefaultName;
    case kCleanUpId:
      return FactoryPresets::kCleanUpName;
    case kNoxleyMasterId:
      return FactoryPresets::kNoxleyMasterName;
    default:
      return {};
  }
}

PresetListModel::List PresetListModel::build(const juce::Array<juce::File>& files, const juce::String& nameToSelect,
                                             const juce::File& currentPresetFile, bool everyParameterAtDefault) {
  List list;
  int selected = 0;
  // Factory ids must run without gaps from kDefaultId to kNoxleyMasterId, each with a case in
  // factoryName.
  for (int id = kDefaultId; id <= kNoxleyMasterId; ++id) {
    list.items.push_back({id, factoryName(id)});
    if (nameToSelect.equalsIgnoreCase(factoryName(id))) selected = id;
  }
  if (!files.isEmpty()) list.items.push_back({});

  const bool hasCurrentFile = currentPresetFile.getFullPathName().isNotEmpty();
  for (int i = 0; i < files.size(); ++i) {
    const auto name = files[i].getFileNameWithoutExtension();
    // The id follows the array index even when a nameless file gets no item, so later ids still
    // find their files.
    const int id = kFirstFileId + i;
    if (name.isNotEmpty()) list.items.push_back({id, name});
    // A later file overrides an earlier match, and any file match a factory one. No name asked
    // for is no name: it never matches a file whose name is empty.
    if (nameToSelect.isNotEmpty() && name.equalsIgnoreCase(nameToSelect))
      selected = id;
    else if (nameToSelect.isEmpty() && hasCurrentFile &&
             files[i].getFullPathName().equalsIgnoreCase(currentPresetFile.getFullPathName()))
      selected = id;
  }

  list.items.push_back({});
  list.items.push_back({kSaveId, "SAVE"});
  list.items.push_back({kSaveAsId, juce::String(juce::CharPointer_UTF8("SAVE AS\xe2\x80\xa6"))});

  // With no match, a current file or a changed parameter leaves 0, so no preset is claimed.
  if (selected == 0 && !hasCurrentFile && everyParameterAtDefault) selected = kDefaultId;
  list.selectedId = selected;
  return list;
}

int PresetListModel::step(const std::vector<int>& idsInListOrder, int selectedId, int direction) {
  if (direction == 0) return 0;
  std::vector<int> ids;
  std::copy_if(idsInListOrder.begin(), idsInListOrder.end(), std::back_inserter(ids),
               [](int id) { return id >= 1 && id < kSaveId; });
  if (ids.empty()) return 0;
  const auto n = static_cast<int>(ids.size());
  const auto found = std::find(ids.begin(), ids.end(), selectedId);
  if (found == ids.end()) return direction > 0 ? ids.front() : ids.back();
  const auto k = static_cast<int>(found - ids.begin());
  // Wraps at both ends: with four presets, next from index 3 gives 4 % 4 = 0, and previous from 0
  // gives 3. Adding n keeps the remainder from going negative.
  return ids[static_cast<std::size_t>(direction > 0 ? (k + 1) % n : (k - 1 + n) % n)];
}

bool PresetListModel::everyParameterAtDefault(const juce::AudioProcessor& processor) {
  // Both values are on the normalised 0 to 1 scale, so one tolerance suits every parameter.
  for (auto* parameter : processor.getParameters())
    if (std::abs(static_cast<double>(parameter->getValue()) - static_cast<double>(parameter->getDefaultValue())) >
        kDefaultTolerance)
      return false;
  return true;
}

}  // namespace corvane::editor
