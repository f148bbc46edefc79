#pragma once
// Where the settings panel's controls go, as a pure function of the panel's size, the wrapper and
// the page. Rows are cut from the top of what is left and widths from the left, each clamped to
// what is left, so a panel too small for its page squeezes the last rows to nothing.
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>

#include "editor/SettingsPanelRules.h"

namespace corvane::editor {

class SettingsPanelLayout {
 public:
  /** Every control of the panel, in the panel's declaration order. */
  enum class Control {
    closeButton,
    fileTab,
    audioTab,
    advancedTab,
    importButton,
    exportButton,
    closeFileButton,
    exportFormatBox,
    sourceLabel,
    audioSettingsButton,
    muteInputButton,
    audioNoteLabel,
    panDepthBox,
    panDepthLabel,
    deEsserFrequencyBox,
    deEsserFrequencyLabel,
    inputMeterButton,
    outputMeterButton,
    meterTypeBox,
    meterTypeLabel,
    oversamplingBox,
    oversamplingLabel,
    outputProtectionButton,
    renderMonitorButton,
    gainMatchButton,
    outputCeilingBox,
    outputCeilingLabel,
    loudnessTargetButton,
    loudnessTargetBox,
    loudnessTargetLabel,
    spectralMatchButton,
    aurelleCharacterBox,
    aurelleCharacterLabel,
    revertButton,
    count
  };
  static constexpr std::size_t kControlCount = static_cast<std::size_t>(Control::count);

  /** The control's member name. */
  [[nodiscard]] static const char* nameOf(Control control) noexcept;

  /** The page a control belongs to; the header and the tabs belong to none. */
  [[nodiscard]] static bool onPage(Control control, SettingsPage page) noexcept;
  /** Whether the control is a tab or the close button, shown whatever the page. */
  [[nodiscard]] static bool isHeaderControl(Control control) noexcept;

  /** The bounds of every control for a panel of `width` × `height`; the controls of other pages
      and the FILE and AUDIO tabs of a plug-in's panel get empty bounds. */
  [[nodiscard]] static SettingsPanelLayout compute(int width, int height, bool standalone, SettingsPage page);

  [[nodiscard]] const juce::Rectangle<int>& operator[](Control control) const noexcept {
    return bounds[static_cast<std::size_t>(control)];
  }

  std::array<juce::Rectangle<int>, kControlCount> bounds{};
};

}  // namespace corvane::editor
