/*
 * Turns parameter values into what the settings panel shows, and numbered actions into what they
 * do. Nothing here keeps state, so calls can come in any order. Combo ids are 1-based, leaving 0
 * to mean no item, so both id functions add one to an index. actionFor works the other way: it
 * subtracts the base of an id range to get a choice back, then passes that on or looks up the real
 * value in a choice table.
 */
#include "editor/SettingsPanelRules.h"

#include <algorithm>
#include <cmath>

#include "ui/Rounding.h"

namespace corvane::editor {

SettingsPage SettingsPanelRules::effectivePage(SettingsPage requested, bool standalone) noexcept {
  return standalone ? requested : SettingsPage::advanced;
}

int SettingsPanelRules::nearestItemId(float value, std::span<const float> items) noexcept {
  // Doubles as the mark for nothing chosen yet, so the first item is taken whatever its distance.
  // For 5000 Hz in {4000, 6000, 8000} the first two distances are both 1000 and id 1 stays.
  int best = 0;
  float bestDistance = 0.0f;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const float distance = std::abs(value - items[i]);
    // Strictly nearer only, so an exact tie keeps the earlier item.
    if (best == 0 || distance < bestDistance) {
      best = static_cast<int>(i) + 1;
      bestDistance = distance;
    }
  }
  return best;
}

int SettingsPanelRules::choiceItemId(float value, int itemCount) noexcept {
  // The inner max keeps the upper bound at 1 or more, since std::clamp is undefined when its
  // bounds cross. With 4 items, 2.0 gives id 3 and 9.0 gives 4.
  return std::clamp(corvane::ui::nearestInt(value) + 1, 1, std::max(1, itemCount));
}

juce::String SettingsPanelRules::sourceLine(const juce::File& importedFile) {
  return "SOURCE  |  " + (importedFile == juce::File() ? juce::String("NO FILE IMPORTED") : importedFile.getFileName());
}

juce::String SettingsPanelRules::muteCaption(bool muted) { return muted ? "INPUT MUTED" : "MUTE INPUT"; }

juce::String SettingsPanelRules::pageHeading(SettingsPage page) {
  switch (page) {
    case SettingsPage::file:
      return "SOURCE FILE";
    case SettingsPage::audio:
      return "STANDALONE AUDIO";
    case SettingsPage::advanced:
      break;
  }
  return "ADVANCED SIGNAL CONTROL";
}

SettingsAction SettingsPanelRules::actionFor(int actionId) noexcept {
  using Kind = SettingsAction::Kind;
  const auto parameter = [](ParameterId id, float value) {
    SettingsAction action;
    action.kind = Kind::parameter;
    action.parameter = id;
    action.value = value;
    return action;
  };
  const auto in = [actionId](int first, int last) { return actionId >= first && actionId <= last; };

  if (actionId == 3) return {Kind::closeFile};
  if (actionId == 11) return {Kind::toggleInputMute};
  if (in(101, 107)) {
    SettingsAction action{Kind::exportFormat};
    action.exportFormatChoice = actionId - 100;
    return action;
  }
  if (in(201, 204)) return parameter(ParameterId::panDepth, static_cast<float>(actionId - 201));
  // The range test also bounds the table index, so a range and its table must grow together: 223
  // reads entry 2, 8000 Hz, and 224 would read past the end.
  if (in(221, 223)) return parameter(ParameterId::deessFreq, kDeEsserFrequenciesHz[std::size_t(actionId - 221)]);
  if (in(231, 237)) return parameter(ParameterId::meterType, static_cast<float>(actionId - 231));
  if (in(251, 255))
    return parameter(ParameterId::outputCeiling, kOutputCeilingChoicesDbtp[std::size_t(actionId - 251)]);
  if (in(281, 283)) return parameter(ParameterId::aurelleMode, static_cast<float>(actionId - 281));
  if (in(341, 343)) return parameter(ParameterId::oversample, static_cast<float>(actionId - 341));
  if (in(411, 417))
    return parameter(ParameterId::loudnessTargetLufs, kLoudnessTargetChoicesLufs[std::size_t(actionId - 411)]);
  return {};
}

}  // namespace corvane::editor
