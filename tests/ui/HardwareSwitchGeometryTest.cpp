/*
 * Checks the pure layout step of the hardware switches: a state struct goes in, and positions,
 * colours and legend texts come out with no drawing. Small helpers build states for the toggle,
 * the horizontal and the vertical kind, and each test passes them to hardwareSwitchGeometry and
 * compares the result with numbers worked by hand. The worked sizes in the comments belong to the
 * exact dimensions the helpers or calls use, so changing a dimension invalidates the expected
 * values. Later tests cover rules shared by the kinds, such as accent choice, the pressed offset
 * and very small buttons.
 */
#include "ui/HardwareSwitchGeometry.h"

#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"

namespace corvane::ui {
namespace {

using test::colourNear;

HardwareSwitchState toggle(float w, float h, bool on, bool hideLabel) {
  HardwareSwitchState s;
  s.width = w;
  s.height = h;
  s.on = on;
  s.hideSwitchLabel = hideLabel;
  return s;
}

// Fixed at 62 by 39, the size the horizontal numbers are worked for. The raw position sets `on`,
// so -3 gives `on` = true although the geometry clamps it to position 0; the lamp is still
// expected dark there, which ties it to the clamped position.
HardwareSwitchState horizontal(int position) {
  HardwareSwitchState s;
  s.width = 62;
  s.height = 39;
  s.horizontalThreeWay = true;
  s.threeWayPosition = position;
  s.on = position != 0;
  return s;
}

// Leaves `on` at its default for every position, so differences in lamp and chrome between
// vertical states come from the position alone. An empty optional stands for an absent property,
// which is not the same as a count of 0 or an empty list.
HardwareSwitchState vertical(std::optional<int> count, int position, std::optional<juce::String> legends) {
  HardwareSwitchState s;
  s.width = 62;
  s.height = 39;
  s.verticalThreeWay = true;
  s.threeWayCount = count;
  s.threeWayPosition = position;
  s.threeWayLegends = std::move(legends);
  return s;
}

// Listed from top to bottom while positions count from the bottom: with four entries, position 3
// selects the first and position 0 the last.
const juce::String kClassic = "C2 HI|C2 LO|C1|OFF";

// The pre-mix switch, 68 × 51 without caption: e = 7, d = 6.5, g = 9, a = 35, bw = 15, bh = 30,
// C = (34, 26.5), kh = 6.9, P.y = 41.5 − 4.83.
TEST(ToggleGeometry, OnPointsUpOffPointsDownForeshortened) {
  const auto on = hardwareSwitchGeometry(toggle(68, 51, true, true));
  const auto off = hardwareSwitchGeometry(toggle(68, 51, false, true));
  EXPECT_EQ(on.kind, HardwareSwitchKind::toggle);
  EXPECT_NEAR(on.lever.pivot.y, 36.67f, 1e-4f);
  // y grows downwards, so the on tip lies above the pivot at 36.67 - 18.6 = 18.07. The off lever
  // is shortened to 0.72 of that length and ends at 36.67 + 13.392 = 50.062.
  EXPECT_NEAR(on.lever.tip.y, 36.67f - 18.6f, 1e-4f);
  EXPECT_NEAR(off.lever.tip.y, 36.67f + 0.72f * 18.6f, 1e-4f);
  EXPECT_FLOAT_EQ(on.lever.tip.x, 34.0f);
  EXPECT_FLOAT_EQ(on.lever.baseHalfWidth, 3.0f);
  EXPECT_NEAR(on.lever.tipHalfWidth, 2.04f, 1e-5f);
  EXPECT_TRUE(on.lever.chromeFlipped);
  EXPECT_FALSE(off.lever.chromeFlipped);
  // The slot is centred on C: 25.1 + 17.8 / 2 = 34 and 10.9 + 31.2 / 2 = 26.5. It is 2.8 wider
  // than bw and 1.2 taller than bh.
  EXPECT_NEAR(on.slot.getX(), 25.1f, 1e-4f);
  EXPECT_NEAR(on.slot.getY(), 10.9f, 1e-4f);
  EXPECT_NEAR(on.slot.getWidth(), 17.8f, 1e-4f);
  EXPECT_NEAR(on.slot.getHeight(), 31.2f, 1e-4f);
  // The block starts half of kh above the pivot, 6.9 / 2 = 3.45.
  EXPECT_NEAR(on.block.getY(), 36.67f - 3.45f, 1e-4f);
  EXPECT_TRUE(on.blockSideLayers);
  ASSERT_TRUE(on.lever.highlight.has_value());
  EXPECT_NEAR(on.lever.highlight->getStartX(), 34.0f - 0.34f * 3.0f, 1e-5f);
}

TEST(ToggleGeometry, LegendReadsOnInTheAccentOrOffInGrey) {
  const auto on = hardwareSwitchGeometry(toggle(68, 51, true, true));
  const auto off = hardwareSwitchGeometry(toggle(68, 51, false, true));
  ASSERT_EQ(on.legends.size(), 1u);
  EXPECT_EQ(on.legends[0].text, "ON");
  EXPECT_TRUE(colourNear(on.legends[0].colour, 0xffbeca9b));  // a8b878 brighter(0.35)
  EXPECT_EQ(off.legends[0].text, "OFF");
  EXPECT_EQ(off.legends[0].colour, juce::Colour(0xffb9bdb2));
  // The legend takes the bottom e = 7 pixels over the full width, so it starts at 51 - 7 = 44.
  EXPECT_EQ(on.legends[0].area, juce::Rectangle<int>(0, 44, 68, 7));
  EXPECT_FALSE(on.legendsFitted);
  EXPECT_TRUE(on.lampLit);
  EXPECT_FALSE(off.lampLit);
  EXPECT_TRUE(off.glint.has_value());
}

TEST(ToggleGeometry, HiddenLabelPutsTheLampNearTheTopOtherwiseTheCaptionTakesElevenPixels) {
  const auto hidden = hardwareSwitchGeometry(toggle(68, 51, true, true));
  EXPECT_FALSE(hidden.captionShown);
  EXPECT_NEAR(hidden.lampCentre.y, 0.7f * 6.5f, 1e-5f);
  const auto captioned = hardwareSwitchGeometry(toggle(62, 64, true, false));
  EXPECT_TRUE(captioned.captionShown);
  EXPECT_EQ(captioned.captionArea, juce::Rectangle<int>(0, 0, 62, 11));
  // The lamp keeps its 0.7 d distance and only moves down by the caption's 11 pixels, from 4.55 to
  // 15.55.
  EXPECT_NEAR(captioned.lampCentre.y, 11.0f + 0.7f * 6.5f, 1e-5f);
  EXPECT_EQ(captioned.captionColour, juce::Colour(0xfff3f2e9));
  EXPECT_EQ(hardwareSwitchGeometry(toggle(62, 64, false, false)).captionColour, juce::Colour(0xffb9bdb2));
  // A short button: the caption takes the whole height.
  EXPECT_EQ(hardwareSwitchGeometry(toggle(40, 8, false, false)).captionArea, juce::Rectangle<int>(0, 0, 40, 8));
}

// The overdrive switch, 62 × 39: w = 58, d = 3.8, g = 5.8, a = 13.2, sw = 41.76, sh = 12.2, q = 9.028,
// S = (31, 23.9).
TEST(HorizontalSwitchGeometry, LeansLeftStandsNearlyUprightOrLeansRight) {
  struct Case {
    int property, position;
    float tipX, lift;
  };
  // Properties 7 and -3 lie outside the range and clamp to 2 and 0. The sideways reach is 0.34 of
  // sw, 0.34 * 41.76 = 14.1984.
  for (const auto& c :
       {Case{0, 0, 31.0f - 14.1984f, 0.18f}, Case{1, 1, 31.0f, 0.52f}, Case{2, 2, 31.0f + 14.1984f, 0.18f},
        Case{7, 2, 31.0f + 14.1984f, 0.18f}, Case{-3, 0, 31.0f - 14.1984f, 0.18f}}) {
    const auto s = hardwareSwitchGeometry(horizontal(c.property));
    EXPECT_EQ(s.kind, HardwareSwitchKind::horizontal);
    EXPECT_EQ(s.position, c.position) << c.property;
    EXPECT_FLOAT_EQ(s.lever.pivot.x, 31.0f);
    EXPECT_NEAR(s.lever.pivot.y, 23.9f, 1e-4f);
    EXPECT_NEAR(s.lever.tip.x, c.tipX, 1e-4f) << c.property;
    // The lift is a share of q = 9.028: about 1.63 pixels when the lever leans and 4.69 in the
    // middle, where the tip stays straight above the pivot.
    EXPECT_NEAR(s.lever.pivot.y - s.lever.tip.y, c.lift * 9.028f, 1e-4f) << c.property;
    EXPECT_EQ(s.lever.chromeFlipped, c.position > 0);
    EXPECT_EQ(s.lampLit, c.position > 0);
  }
}

TEST(HorizontalSwitchGeometry, LegendsOffSoftHardInThreeColumnsTheCurrentOneLit) {
  const auto off = hardwareSwitchGeometry(horizontal(0));
  ASSERT_EQ(off.legends.size(), 3u);
  EXPECT_EQ(off.legends[0].text, "OFF");
  EXPECT_EQ(off.legends[1].text, "SOFT");
  EXPECT_EQ(off.legends[2].text, "HARD");
  // A third of 62 is 20.67. The column starts 20.67 and 41.33 round to 21 and 41 and the width
  // rounds to 21, so the second and third columns overlap by one pixel while the last still ends
  // at 62.
  EXPECT_EQ(off.legends[0].area, juce::Rectangle<int>(0, 31, 21, 8));
  EXPECT_EQ(off.legends[1].area, juce::Rectangle<int>(21, 31, 21, 8));
  EXPECT_EQ(off.legends[2].area, juce::Rectangle<int>(41, 31, 21, 8));
  // At position 0 the current legend is near white and not the accent; the accent appears from
  // position 1 up. The other legends are the grey b9bdb2 at alpha 9e.
  EXPECT_EQ(off.legends[0].colour, juce::Colour(0xfff3f2e9));
  EXPECT_EQ(off.legends[1].colour, juce::Colour(0x9eb9bdb2));
  const auto hard = hardwareSwitchGeometry(horizontal(2));
  EXPECT_TRUE(colourNear(hard.legends[2].colour, 0xffbeca9b));
  EXPECT_EQ(hard.legends[0].colour, juce::Colour(0x9eb9bdb2));
  EXPECT_NEAR(hard.lampCentre.y, 11.5f + 0.7f * 3.8f, 1e-4f);
  EXPECT_FALSE(hard.glint.has_value());
}

TEST(VerticalSwitchGeometry, CountIsThreeWhenAbsentAndClampedToTwoToSix) {
  struct Case {
    std::optional<int> property;
    int positions;
  };
  // Only an absent count gives three. A present 0 or -4 is clamped to two like any other low
  // number, so the two cases must not be merged.
  for (const auto& c :
       {Case{std::nullopt, 3}, Case{1, 2}, Case{0, 2}, Case{-4, 2}, Case{4, 4}, Case{6, 6}, Case{9, 6}}) {
    const auto s = hardwareSwitchGeometry(vertical(c.property, 0, std::nullopt));
    EXPECT_EQ(s.kind, HardwareSwitchKind::vertical);
    EXPECT_EQ(s.positions, c.positions) << c.property.value_or(-99);
    EXPECT_EQ(s.legends.size(), static_cast<size_t>(c.positions));
  }
  // The position is clamped against the count: with four positions the highest index is 3.
  EXPECT_EQ(hardwareSwitchGeometry(vertical(4, 9, kClassic)).position, 3);
  EXPECT_EQ(hardwareSwitchGeometry(vertical(4, -2, kClassic)).position, 0);
}

// CLASSIC, 62 × 39 with four positions: lc = 23.56, w = 36.44, sw = 18, q = 11, sh = 24, S = (19.22, 29.25).
TEST(VerticalSwitchGeometry, PositionZeroIsAtTheBottomAndTheLeverAlwaysLeansRight) {
  struct Case {
    int position;
    float tipX, tipY;
  };
  // The tip height runs evenly from 8.16 below the pivot to 8.16 above it, in steps of 2 * 8.16 /
  // 3 = 5.44. The lean to the right is 0.18 q = 1.98 at the two ends and 0.52 q = 5.72 between
  // them, with q = 11.
  for (const auto& c : {Case{0, 19.22f + 1.98f, 29.25f + 8.16f}, Case{1, 19.22f + 5.72f, 29.25f + 8.16f / 3.0f},
                        Case{2, 19.22f + 5.72f, 29.25f - 8.16f / 3.0f}, Case{3, 19.22f + 1.98f, 29.25f - 8.16f}}) {
    const auto s = hardwareSwitchGeometry(vertical(4, c.position, kClassic));
    EXPECT_NEAR(s.lever.pivot.x, 19.22f, 1e-4f);
    EXPECT_NEAR(s.lever.pivot.y, 29.25f, 1e-4f);
    EXPECT_NEAR(s.lever.tip.x, c.tipX, 1e-4f) << c.position;
    EXPECT_NEAR(s.lever.tip.y, c.tipY, 1e-4f) << c.position;
    EXPECT_EQ(s.lever.chromeFlipped, c.position != 0);
    EXPECT_FALSE(s.lever.highlight.has_value());
    EXPECT_FALSE(s.blockSideLayers);
    EXPECT_FALSE(s.lensGradient);
  }
}

TEST(VerticalSwitchGeometry, LegendsTopToBottomTheCurrentRowLit) {
  const auto off = hardwareSwitchGeometry(vertical(4, 0, kClassic));
  ASSERT_EQ(off.legends.size(), 4u);
  const char* texts[] = {"C2 HI", "C2 LO", "C1", "OFF"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(off.legends[static_cast<size_t>(i)].text, texts[i]);
    // The caption leaves 39 - 11 = 28 pixels, so four rows get 7 each. The legends fill the
    // right-hand 24 pixels, from x = 38 to 62.
    EXPECT_EQ(off.legends[static_cast<size_t>(i)].area, juce::Rectangle<int>(38, 11 + 7 * i, 24, 7));
  }
  // Row = 3 - position, so position 0 lights the last row, in near white because the switch is
  // off. Position 3 below lights row 0 in the brightened accent.
  EXPECT_EQ(off.legends[3].colour, juce::Colour(0xfff3f2e9));
  EXPECT_EQ(off.legends[0].colour, juce::Colour(0x9eb9bdb2));
  EXPECT_FALSE(off.lampLit);
  EXPECT_EQ(off.lensLight, juce::Colour(0xff30342f));
  EXPECT_FLOAT_EQ(off.legendFontHeight, 5.0f);

  const auto high = hardwareSwitchGeometry(vertical(4, 3, kClassic));
  EXPECT_TRUE(colourNear(high.legends[0].colour, 0xffbeca9b));
  EXPECT_EQ(high.legends[3].colour, juce::Colour(0x9eb9bdb2));
  EXPECT_TRUE(high.lampLit);
  EXPECT_TRUE(colourNear(high.lensLight, 0xffbeca9b));
  EXPECT_EQ(high.captionColour, juce::Colour(0xfff3f2e9));
  // Three rows leave room for the larger 5.8 font; four rows use 5.0.
  EXPECT_FLOAT_EQ(hardwareSwitchGeometry(vertical(3, 0, std::nullopt)).legendFontHeight, 5.8f);
}

TEST(VerticalSwitchLegends, AListOfTheWrongLengthFallsBackToHighLowOffWithEmptyRowsBelow) {
  using Rows = std::vector<juce::String>;
  struct Case {
    std::optional<juce::String> list;
    int count;
    Rows rows;
  };
  // The number of entries must equal the count exactly. "A|B|C" on four positions is dropped as a
  // whole and not padded, while "A||C" has three entries because the empty middle one counts.
  for (const auto& c :
       {Case{kClassic, 4, {"C2 HI", "C2 LO", "C1", "OFF"}}, Case{"A|B|C", 4, {"HIGH", "LOW", "OFF", ""}},
        Case{std::nullopt, 3, {"HIGH", "LOW", "OFF"}}, Case{"A||C", 3, {"A", "", "C"}}, Case{"", 2, {"HIGH", "LOW"}},
        Case{"X|Y", 2, {"X", "Y"}}, Case{std::nullopt, 6, {"HIGH", "LOW", "OFF", "", "", ""}}})
    EXPECT_EQ(verticalSwitchLegends(c.list, c.count), c.rows) << c.list.value_or("<absent>") << " on " << c.count;
}

TEST(HardwareSwitchGeometry, BlueAccentWinsOverRed) {
  auto s = toggle(68, 51, true, true);
  s.redActive = true;
  // Red is set alone first and blue added afterwards, so the second result shows precedence and
  // not just that blue works.
  EXPECT_EQ(hardwareSwitchGeometry(s).accent, juce::Colour(0xffef5959));
  s.blueActive = true;
  const auto blue = hardwareSwitchGeometry(s);
  EXPECT_EQ(blue.accent, juce::Colour(0xff56a9ff));
  // brighter(0.5) divides each channel's distance to 255 by 1.5: for red 0x56 = 86, 255 - 169 /
  // 1.5 is about 142, or 0x8e.
  EXPECT_TRUE(colourNear(blue.lensLight, 0xff8ec5ff));  // brighter(0.5)
}

TEST(HardwareSwitchGeometry, PressingSinksSlotLeverBlockAndLampOnePixelButNotCaptionOrLegends) {
  // `state` is a copy, so the same values can be laid out at rest and again pressed, once for each
  // kind of switch.
  for (auto state : {toggle(68, 51, true, false), horizontal(1), vertical(4, 2, kClassic)}) {
    const auto rest = hardwareSwitchGeometry(state);
    state.pressed = true;
    const auto pressed = hardwareSwitchGeometry(state);
    // These comparisons are exact, without the tolerance used elsewhere. If the pixel were added
    // earlier in the arithmetic, rounding alone could make them fail.
    EXPECT_EQ(pressed.slot, rest.slot.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.lever.pivot, rest.lever.pivot.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.lever.tip, rest.lever.tip.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.block, rest.block.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.lampCentre, rest.lampCentre.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.hoverRing, rest.hoverRing.translated(0.0f, 1.0f));
    EXPECT_EQ(pressed.captionArea, rest.captionArea);
    ASSERT_EQ(pressed.legends.size(), rest.legends.size());
    for (size_t i = 0; i < rest.legends.size(); ++i) EXPECT_EQ(pressed.legends[i].area, rest.legends[i].area);
  }
}

TEST(HardwareSwitchGeometry, TinyButtonsKeepTheLeastLeverAndHoldTheSlotAtZero) {
  // At 4 by 4 the proportional sizes would shrink away, so the lever's half width stops at 1.9 and
  // the lamp's diameter at 3.6.
  auto s = toggle(4, 4, false, false);
  const auto g = hardwareSwitchGeometry(s);
  EXPECT_GE(g.slot.getWidth(), 0.0f);
  EXPECT_GE(g.slot.getHeight(), 0.0f);
  EXPECT_FLOAT_EQ(g.lever.baseHalfWidth, 1.9f);
  EXPECT_FLOAT_EQ(g.lampDiameter, 3.6f);
  // Starts from the usual vertical state and shrinks it. A caption of 11 pixels on a height of 5
  // would leave 5 - 11 = -6 for the rows, so the row height has to be held at zero.
  const auto v = hardwareSwitchGeometry([] {
    auto t = vertical(4, 1, kClassic);
    t.width = 10;
    t.height = 5;
    return t;
  }());
  for (const auto& legend : v.legends) EXPECT_GE(legend.area.getHeight(), 0);
}

}  // namespace
}  // namespace corvane::ui
