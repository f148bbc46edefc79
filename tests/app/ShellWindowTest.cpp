/*
 * Passes display layouts, a saved corner and a window size to the placement function and compares
 * the rectangle that comes back, so no real screen is needed. A coordinate of -100 means unset and
 * centres the window; otherwise a display is picked by overlap and the window is moved into its
 * user area with its size unchanged.
 */
#include "app/ShellWindow.h"

#include <gtest/gtest.h>

namespace {

using Area = juce::Rectangle<int>;

// Two side-by-side displays: a primary one with a 25-pixel bar on top and a second to its left.
const std::vector<ShellWindow::DisplayArea> kTwoDisplays{
    {Area(0, 0, 1920, 1080), Area(0, 25, 1920, 1055)},
    {Area(-1280, 0, 1280, 1024), Area(-1280, 0, 1280, 1024)},
};

struct PlacementCase {
  const char* what;
  int savedX, savedY, w, h;
  Area expected;
};

void PrintTo(const PlacementCase& c, std::ostream* out) { *out << c.what; }

class InitialBounds : public testing::TestWithParam<PlacementCase> {};

// With equal overlap, a window from x -450 to 450 covers 450 columns of each display; the left one
// wins and x becomes -900, putting the right edge at 0. Off the bottom, y becomes 25 + 1055 - 623
// = 457.
TEST_P(InitialBounds, PlacesTheWindowAsTheRulesSay) {
  const auto& c = GetParam();
  EXPECT_EQ(ShellWindow::initialBounds(kTwoDisplays, 0, c.savedX, c.savedY, c.w, c.h), c.expected) << c.what;
}

// Expected rectangles worked out by hand from the placement rules.
INSTANTIATE_TEST_SUITE_P(
    ShellWindow, InitialBounds,
    testing::Values(
        // Centred in the primary user area: 0 + 1920/2 - 1025/2 = 448, 25 + 1055/2 - 623/2 = 25 + 527 - 311.
        PlacementCase{"unset x", -100, 300, 1025, 623, Area(448, 241, 1025, 623)},
        PlacementCase{"unset y", 300, -100, 1025, 623, Area(448, 241, 1025, 623)},
        PlacementCase{"inside the primary", 100, 200, 1024, 623, Area(100, 200, 1024, 623)},
        PlacementCase{"under the primary's bar", 100, 5, 1024, 623, Area(100, 25, 1024, 623)},
        PlacementCase{"partly off the bottom", 100, 900, 1024, 623, Area(100, 457, 1024, 623)},
        PlacementCase{"wider than the area", 50, 100, 2000, 623, Area(0, 100, 2000, 623)},
        PlacementCase{"mostly on the left display", -1000, 100, 900, 500, Area(-1000, 100, 900, 500)},
        PlacementCase{"off every display goes to the last", 5000, 5000, 900, 500, Area(-900, 524, 900, 500)},
        PlacementCase{"equal overlap goes to the later display", -450, 100, 900, 500, Area(-900, 100, 900, 500)}));

// At -5000 nothing overlaps, yet the only display is used. At -100 one pixel would overlap, but
// the value means unset, so x is 400 - 50 = 350.
TEST(ShellWindowPlacement, ASingleDisplayIsAlwaysFound) {
  const std::vector<ShellWindow::DisplayArea> one{{Area(0, 0, 800, 600), Area(0, 0, 800, 600)}};
  EXPECT_EQ(ShellWindow::initialBounds(one, 0, -5000, -5000, 100, 100), Area(0, 0, 100, 100));
  EXPECT_EQ(ShellWindow::initialBounds(one, 0, -100, -100, 101, 101), Area(350, 250, 101, 101));
}

}  // namespace
