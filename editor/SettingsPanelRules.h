#pragma once
// What the settings panel shows and what its numbered actions mean, without a component: the
// choice tables, the rule that picks a combo item for a parameter's value, the fallbacks for a
// parameter the tree lacks, and the decoding of an action id.
#include <juce_core/juce_core.h>

#include <array>
#include <span>

#include "processor/ParameterIds.h"

namespace corvane::editor {

/** The panel's pages, in the order of their tabs. */
enum class SettingsPage { file = 0, audio = 1, advanced = 2 };

inline constexpr std::array<float, 5> kOutputCeilingChoicesDbtp{-0.3f, -0.5f, -1.0f, -1.5f, -2.0f};
inline constexpr std::array<float, 7> kLoudnessTargetChoicesLufs{-16.0f, -14.0f, -12.0f, -10.4f, -10.0f, -9.0f, -8.0f};
inline constexpr std::array<float, 3> kDeEsserFrequenciesHz{4000.0f, 6000.0f, 8000.0f};

/** What the refresh reads for a parameter the tree lacks. */
struct SettingsFallbacks {
  static constexpr float panDepthIndex = 2.0f;
  static constexpr float deEsserFrequencyHz = 6000.0f;
  static constexpr float meterTypeIndex = 0.0f;
  static constexpr float outputCeilingDbtp = -1.0f;
  static constexpr float loudnessTargetLufs = -10.4f;
  static constexpr float aurelleModeIndex = 0.0f;
};

/** What one numbered action does. */
struct SettingsAction {
  enum class Kind { none, closeFile, toggleInputMute, exportFormat, parameter };
  Kind kind = Kind::none;
  int exportFormatChoice = 0;  // 1..7 for exportFormat
  ParameterId parameter = ParameterId::panDepth;
  float value = 0.0f;  // the parameter's real value (a choice index, Hz, dBTP or LUFS)
};

class SettingsPanelRules {
 public:
  /** The page a panel shows for `requested`: a plug-in's panel has only ADVANCED. */
  [[nodiscard]] static SettingsPage effectivePage(SettingsPage requested, bool standalone) noexcept;

  /** The 1-based id of the item nearest to `value`; on an exact tie the earlier item. 0 for an
      empty list. */
  [[nodiscard]] static int nearestItemId(float value, std::span<const float> items) noexcept;

  /** The combo id of a choice parameter at `value`: rounded to the nearest index, plus one,
      clamped to 1..itemCount. */
  [[nodiscard]] static int choiceItemId(float value, int itemCount) noexcept;

  /** Whether a switch parameter at `value` is on. */
  [[nodiscard]] static bool switchOn(float value) noexcept { return value >= 0.5f; }

  /** "SOURCE  |  " and the file's name, or "SOURCE  |  NO FILE IMPORTED" for the empty file. */
  [[nodiscard]] static juce::String sourceLine(const juce::File& importedFile);

  /** The mute button's caption. */
  [[nodiscard]] static juce::String muteCaption(bool muted);

  /** The page's heading painted above its controls. */
  [[nodiscard]] static juce::String pageHeading(SettingsPage page);

  /** What `actionId` means; kind none for an id outside the table. */
  [[nodiscard]] static SettingsAction actionFor(int actionId) noexcept;
};

}  // namespace corvane::editor
