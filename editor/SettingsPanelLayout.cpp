/*
 * Computes where each settings control sits for a given panel size, page and standalone state, and
 * tells which controls belong to which page. compute cuts strips off a shrinking rectangle from
 * top to bottom: header, tabs, heading space, then the rows of the page. JUCE limits each cut to
 * what is left, so a small panel yields smaller or empty rectangles and not negative ones. The
 * page tests and the name table both rest on the order of the Control enumerators.
 */
#include "editor/SettingsPanelLayout.h"

#include <algorithm>

namespace corvane::editor {
namespace {

using Control = SettingsPanelLayout::Control;
using Rect = juce::Rectangle<int>;

// The heading strip is painted at the top of the page area, under the tab row.
constexpr int kHeaderHeight = 27;
constexpr int kCloseButtonWidth = 28;
constexpr int kTabRowHeight = 29;
// Space for the page heading that SettingsPanel::paint draws; no control is placed in it.
constexpr int kHeadingHeight = 18;
constexpr int kAdvancedRowHeight = 30;
constexpr int kCaptionWidth = 92;

// nameOf indexes this table by enumerator value, so the names have to keep the enum's order. A
// missing entry would leave a null pointer at the end, as the array's size is fixed by
// kControlCount.
constexpr std::array<const char*, SettingsPanelLayout::kControlCount> kNames{{
    "closeButton",
    "fileTab",
    "audioTab",
    "advancedTab",
    "importButton",
    "exportButton",
    "closeFileButton",
    "exportFormatBox",
    "sourceLabel",
    "audioSettingsButton",
    "muteInputButton",
    "audioNoteLabel",
    "panDepthBox",
    "panDepthLabel",
    "deEsserFrequencyBox",
    "deEsserFrequencyLabel",
    "inputMeterButton",
    "outputMeterButton",
    "meterTypeBox",
    "meterTypeLabel",
    "oversamplingBox",
    "oversamplingLabel",
    "outputProtectionButton",
    "renderMonitorButton",
    "gainMatchButton",
    "outputCeilingBox",
    "outputCeilingLabel",
    "loudnessTargetButton",
    "loudnessTargetBox",
    "loudnessTargetLabel",
    "spectralMatchButton",
    "aurelleCharacterBox",
    "aurelleCharacterLabel",
    "revertButton",
}};

// Inclusive at both ends and based on declaration order: a new control has to be declared inside
// its page's range to show up there.
bool between(Control control, Control first, Control last) noexcept {
  return static_cast<int>(control) >= static_cast<int>(first) && static_cast<int>(control) <= static_cast<int>(last);
}

// Cuts the two columns of a row: a left column of min(L, (L − 6) / 2), a gap of up to 6, the rest.
std::pair<Rect, Rect> twoColumns(Rect row) {
  // A row of 101 gives 47, a gap of 6 and 48, the odd unit going right. For a row of 3 the halved
  // width is negative and is clamped to 0.
  const int width = row.getWidth();
  auto left = row.removeFromLeft(std::clamp((width - 6) / 2, 0, width));
  row.removeFromLeft(6);
  return {left, row};
}

}  // namespace

const char* SettingsPanelLayout::nameOf(Control control) noexcept {
  const auto index = static_cast<std::size_t>(control);
  return index < kNames.size() ? kNames[index] : "";
}

bool SettingsPanelLayout::isHeaderControl(Control control) noexcept {
  return between(control, Control::closeButton, Control::advancedTab);
}

bool SettingsPanelLayout::onPage(Control control, SettingsPage page) noexcept {
  switch (page) {
    case SettingsPage::file:
      return between(control, Control::importButton, Control::sourceLabel);
    case SettingsPage::audio:
      return between(control, Control::audioSettingsButton, Control::audioNoteLabel);
    case SettingsPage::advanced:
      return between(control, Control::panDepthBox, Control::revertButton);
  }
  return false;
}

// Controls that aren't placed keep the empty rectangle they start with: those of other pages, and
// the FILE and AUDIO tabs in a plug-in.
SettingsPanelLayout SettingsPanelLayout::compute(int width, int height, bool standalone, SettingsPage page) {
  SettingsPanelLayout layout;
  auto place = [&layout](Control control, Rect bounds) { layout.bounds[static_cast<std::size_t>(control)] = bounds; };

  Rect area(16, 12, std::max(0, width - 32), std::max(0, height - 24));
  const int areaWidth = area.getWidth();

  auto header = area.removeFromTop(kHeaderHeight);
  place(Control::closeButton, header.removeFromRight(kCloseButtonWidth));
  area.removeFromTop(5);

  auto tabs = area.removeFromTop(kTabRowHeight);
  if (standalone) {
    // Divides by four though there are three tabs: an area of 400 gives tabs of 96, ending at 298
    // with the rest left free.
    const int tabWidth = std::max(0, (areaWidth - 15) / 4);
    place(Control::fileTab, tabs.removeFromLeft(tabWidth));
    tabs.removeFromLeft(5);
    place(Control::audioTab, tabs.removeFromLeft(tabWidth));
    tabs.removeFromLeft(5);
    place(Control::advancedTab, tabs.removeFromLeft(tabWidth));
  } else {
    place(Control::advancedTab, tabs.removeFromLeft(std::max(0, (areaWidth - 5) / 2)));
  }
  area.removeFromTop(11);

  auto content = area.reduced(6, 4);
  content.removeFromTop(kHeadingHeight);

  // Controls of up to their width each, with a gap of up to `gapAfter` behind, and the last control
  // with the rest of the row.
  struct Part {
    Control control;
    int width;
    int gapAfter;
  };
  // The row is taken by value and used up from the left, so the last control is the first to
  // shrink. A row of 400 with parts of 132, 146 and 48 and two gaps of 6 leaves 62 for the
  // loudness box.
  const auto leftToRight = [&place](Rect row, std::initializer_list<Part> parts, Control rest) {
    for (const auto& part : parts) {
      place(part.control, row.removeFromLeft(part.width));
      row.removeFromLeft(part.gapAfter);
    }
    place(rest, row);
  };
  // A caption row: the label, a gap of up to 8 and the combo box with the rest.
  const auto captionRow = [&leftToRight](Rect row, Control label, Control box) {
    leftToRight(row, {{label, kCaptionWidth, 8}}, box);
  };
  const auto columns = [&place](Rect row, Control left, Control right) {
    const auto [leftColumn, rightColumn] = twoColumns(row);
    place(left, leftColumn);
    place(right, rightColumn);
  };

  switch (SettingsPanelRules::effectivePage(page, standalone)) {
    case SettingsPage::file: {
      place(Control::sourceLabel, content.removeFromTop(29));
      content.removeFromTop(8);
      columns(content.removeFromTop(34), Control::importButton, Control::exportButton);
      content.removeFromTop(9);
      auto formatRow = content.removeFromTop(32);
      // Leaves the width of a caption and its gap, 92 + 8, free, so the box lines up with those on
      // the ADVANCED page.
      formatRow.removeFromLeft(100);
      place(Control::exportFormatBox, formatRow);
      content.removeFromTop(9);
      place(Control::closeFileButton, content.removeFromTop(32));
      break;
    }
    case SettingsPage::audio:
      place(Control::audioSettingsButton, content.removeFromTop(38));
      content.removeFromTop(10);
      place(Control::muteInputButton, content.removeFromTop(38));
      content.removeFromTop(10);
      place(Control::audioNoteLabel, content.removeFromTop(42));
      break;
    case SettingsPage::advanced: {
      // Each call consumes content, so the order of the calls below is the order on screen.
      const auto row = [&content](int gapAbove) {
        content.removeFromTop(gapAbove);
        return content.removeFromTop(kAdvancedRowHeight);
      };
      captionRow(row(0), Control::panDepthLabel, Control::panDepthBox);
      captionRow(row(6), Control::deEsserFrequencyLabel, Control::deEsserFrequencyBox);
      captionRow(row(6), Control::aurelleCharacterLabel, Control::aurelleCharacterBox);
      leftToRight(row(6),
                  {{Control::spectralMatchButton, 132, 6},
                   {Control::loudnessTargetButton, 146, 6},
                   {Control::loudnessTargetLabel, 48, 0}},
                  Control::loudnessTargetBox);
      columns(row(0), Control::inputMeterButton, Control::outputMeterButton);
      captionRow(row(6), Control::meterTypeLabel, Control::meterTypeBox);
      captionRow(row(6), Control::oversamplingLabel, Control::oversamplingBox);
      columns(row(6), Control::renderMonitorButton, Control::gainMatchButton);
      leftToRight(row(6), {{Control::outputProtectionButton, 154, 8}, {Control::outputCeilingLabel, 54, 0}},
                  Control::outputCeilingBox);
      // The last of ten rows. With the gaps they need 350, which a panel height of 472 just
      // provides; below that this button is squeezed first.
      place(Control::revertButton, row(8));
      break;
    }
  }
  return layout;
}

}  // namespace corvane::editor
