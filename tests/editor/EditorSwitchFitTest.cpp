// Every hardware switch the editor places, at the smallest, default and largest window of both
// hosts, draws inside its button in every position, with its lever and lamp clear of its caption and
// legends. Regressions: the control strip's vertical levers reached 3 px below their buttons, an off
// toggle's lever covered its "OFF", and the top bar's A|B and level-match lamps (28 px tall) and the
// SPACE FX page's IMAGER and AUTO-FIELD (23 px) drew their bodies over their captions and legends.
#include <gtest/gtest.h>

#include <string>

#include "editor/EditorLayout.h"
#include "ui/HardwareSwitchGeometry.h"

namespace corvane::editor {
namespace {

using Child = EditorLayout::Child;
using corvane::ui::HardwareSwitchGeometry;
using corvane::ui::HardwareSwitchState;
using FRect = juce::Rectangle<float>;

// The editor's switches with the properties the constructor gives them.
struct Switch {
  Child child;
  bool vertical, horizontal, hideLabel;
  int positions;
};
constexpr Switch kSwitches[] = {
    {Child::premixButton, false, false, true, 2},           {Child::outputProtectButton, false, false, true, 2},
    {Child::monitorOriginalButton, false, false, false, 2}, {Child::levelMatchButton, false, false, false, 2},
    {Child::imagerButton, false, false, false, 2},          {Child::spatialDetectButton, false, false, false, 2},
    {Child::classicSwitch, true, false, false, 4},          {Child::sideHarmonicsSwitch, true, false, false, 3},
    {Child::overdriveSwitch, false, true, false, 3},
};

struct Window {
  int width, height;
  bool standalone;
};
constexpr Window kWindows[] = {{900, 548, true},  {1024, 623, true},  {1440, 876, true},
                               {900, 507, false}, {1024, 577, false}, {1440, 811, false}};

FRect leverBox(const HardwareSwitchGeometry& s) {
  const auto& l = s.lever;
  const auto base = l.normal * l.baseHalfWidth;
  return FRect(l.pivot + base, l.pivot - base).getUnion(FRect(l.tip, l.tip).expanded(l.tipHalfWidth));
}

FRect lampBox(const HardwareSwitchGeometry& s) {
  return FRect(s.lampCentre, s.lampCentre).expanded((s.lampDiameter + 2.4f) / 2.0f);
}

// Containment with a hundredth of a pixel's slack for float rounding; overlap with a tenth and a
// bit, since a toggle's slot reaches 0.1 px into its legend row wherever its body fills its room.
bool inside(const FRect& outer, const FRect& inner) { return outer.expanded(0.01f).contains(inner); }
bool overlaps(const FRect& a, const FRect& b) { return a.reduced(0.06f).intersects(b.reduced(0.06f)); }

TEST(EditorSwitchFit, EverySwitchDrawsInsideItsButtonClearOfItsTexts) {
  for (const auto& window : kWindows) {
    EditorLayout::Input input;
    input.width = window.width;
    input.height = window.height;
    input.isStandalone = window.standalone;
    input.spaceFxOpen = true;  // places IMAGER and AUTO-FIELD
    const auto layout = EditorLayout::compute(input);
    for (const auto& sw : kSwitches) {
      const auto bounds = layout[sw.child].bounds;
      ASSERT_TRUE(bounds.has_value()) << EditorLayout::nameOf(sw.child);
      for (int position = 0; position < sw.positions; ++position) {
        HardwareSwitchState state;
        state.width = static_cast<float>(bounds->getWidth());
        state.height = static_cast<float>(bounds->getHeight());
        state.verticalThreeWay = sw.vertical;
        state.horizontalThreeWay = sw.horizontal;
        state.hideSwitchLabel = sw.hideLabel;
        state.threeWayCount = sw.positions;
        state.threeWayPosition = position;
        state.on = position != 0;
        const auto s = corvane::ui::hardwareSwitchGeometry(state);
        const std::string where = std::to_string(window.width) + "x" + std::to_string(window.height) + " " +
                                  std::string(EditorLayout::nameOf(sw.child)) + " " + bounds->toString().toStdString() +
                                  " position " + std::to_string(position);
        const FRect button(0.0f, 0.0f, state.width, state.height);
        EXPECT_TRUE(inside(button, s.slot)) << where << ": slot " << s.slot.toString();
        EXPECT_TRUE(inside(button, leverBox(s))) << where << ": lever " << leverBox(s).toString();
        EXPECT_TRUE(inside(button, s.block)) << where << ": block " << s.block.toString();
        EXPECT_TRUE(inside(button, lampBox(s))) << where << ": lamp " << lampBox(s).toString();
        std::vector<FRect> texts;
        if (s.captionShown) texts.push_back(s.captionArea.toFloat());
        for (const auto& legend : s.legends)
          if (legend.text.isNotEmpty()) texts.push_back(legend.area.toFloat());
        for (const auto& text : texts) {
          EXPECT_TRUE(inside(button, text)) << where << ": text " << text.toString();
          EXPECT_FALSE(overlaps(text, leverBox(s))) << where << ": lever over text " << text.toString();
          EXPECT_FALSE(overlaps(text, s.slot)) << where << ": slot over text " << text.toString();
          EXPECT_FALSE(overlaps(text, lampBox(s))) << where << ": lamp over text " << text.toString();
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane::editor
