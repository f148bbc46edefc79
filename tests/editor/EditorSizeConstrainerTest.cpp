// The editor's size rule on its own: the width leads, the height follows the ratio, and the edges
// that are not dragged stay where they were.
#include "editor/EditorSizeConstrainer.h"

#include <gtest/gtest.h>

namespace corvane::editor {
namespace {

using Rect = juce::Rectangle<int>;

struct Drag {
  const char* what;
  Rect proposed;
  bool top, left, bottom, right;
  Rect expected;
};

// Standalone ratio 1024 : 623 from a window at (100, 50, 1024, 623); heights worked out by hand,
// e.g. 1100 x 623/1024 = 669.2 -> 669, 700 x 1024/623 = 1150.6 -> 1151 wide.
TEST(EditorSizeConstrainer, TheWidthLeadsAndTheUndraggedEdgesStay) {
  EditorSizeConstrainer constrainer;
  constrainer.setLimits(900, 1440, 1024.0 / 623.0);
  EXPECT_EQ(constrainer.getMinimumHeight(), 547);  // 547.6, rounded outwards
  EXPECT_EQ(constrainer.getMaximumHeight(), 877);  // 876.1
  const Rect old{100, 50, 1024, 623};
  const Drag drags[] = {
      {"corner out", {100, 50, 1100, 700}, false, false, true, true, {100, 50, 1100, 669}},
      {"corner beyond the largest", {100, 50, 3000, 3000}, false, false, true, true, {100, 50, 1440, 876}},
      {"corner beyond the smallest", {100, 50, 10, 10}, false, false, true, true, {100, 50, 900, 548}},
      {"corner in, relatively taller", {100, 50, 910, 600}, false, false, true, true, {100, 50, 910, 554}},
      {"bottom edge alone", {100, 50, 1024, 700}, false, false, true, false, {100 - 63, 50, 1151, 700}},
      {"top edge alone keeps the bottom", {100, 0, 1024, 673}, true, false, false, false, {100 - 41, 0, 1106, 673}},
      {"left edge keeps the right", {0, 50, 1124, 623}, false, true, false, false, {0, 50 - 30, 1124, 684}},
      {"top-left corner keeps the bottom-right", {0, 0, 1124, 673}, true, true, false, false, {0, -11, 1124, 684}},
      {"no edge: a placement", {300, 200, 1200, 10}, false, false, false, false, {300, 200, 1200, 730}},
  };
  for (const auto& d : drags) {
    Rect bounds = d.proposed;
    constrainer.checkBounds(bounds, old, {}, d.top, d.left, d.bottom, d.right);
    EXPECT_EQ(bounds, d.expected) << d.what << ": " << bounds.toString();
  }
}

// Regression: the height limits were the nearest heights of the width limits (811 for 811.4), so
// the VST3 wrapper's size check, which works from the limits and the ratio, stopped at 1439 x 811.
TEST(EditorSizeConstrainer, HeightLimitsHoldTheExactHeightsOfTheWidthLimits) {
  EditorSizeConstrainer constrainer;
  constrainer.setLimits(900, 1440, 1024.0 / 577.0);
  EXPECT_EQ(constrainer.getMinimumHeight(), 507);  // 507.1
  EXPECT_EQ(constrainer.getMaximumHeight(), 812);  // 811.4
  Rect bounds{0, 0, 5000, 100};
  constrainer.checkBounds(bounds, {0, 0, 1024, 577}, {}, false, false, true, true);
  EXPECT_EQ(bounds, Rect(0, 0, 1440, 811));
}

}  // namespace
}  // namespace corvane::editor
