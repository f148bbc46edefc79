// Lamp button, icon plate, combo box and linear slider geometry and colours.
#include <gtest/gtest.h>

#include "tests/ui/UiTestSupport.h"
#include "ui/ButtonGeometry.h"
#include "ui/ComboBoxGeometry.h"
#include "ui/LinearSliderGeometry.h"

namespace corvane::ui {
namespace {

using test::colourNear;

// The body is the button less 0.6 on each side, so 134 × 47 gives 132.8 × 45.8. Pressing moves it
// down by 1.2, from 0.6 to 1.8, without resizing it. The caption area is in whole pixels and so
// moves by just one, from 3 to 4.
TEST(LampButtonGeometry, APressedButtonSinksLosesItsShadowAndShowsTwoSideLayers) {
  const auto rest = lampButtonGeometry(134, 47, false);
  const auto pressed = lampButtonGeometry(134, 47, true);
  EXPECT_EQ(rest.body, juce::Rectangle<float>(0.6f, 0.6f, 132.8f, 45.8f));
  EXPECT_FLOAT_EQ(pressed.body.getY(), 1.8f);
  EXPECT_EQ(pressed.body.getHeight(), rest.body.getHeight());
  EXPECT_TRUE(rest.dropShadow);
  EXPECT_FALSE(pressed.dropShadow);
  EXPECT_EQ(rest.sideLayers, 7);
  EXPECT_EQ(pressed.sideLayers, 2);
  EXPECT_FLOAT_EQ(rest.corner, 5.0f);  // min(0.16·45.8, 5)
  EXPECT_EQ(rest.plate, rest.body.reduced(2.3f));
  EXPECT_FLOAT_EQ(rest.plateCorner, 3.3f);
  EXPECT_EQ(rest.captionArea, juce::Rectangle<int>(7, 3, 114, 41));
  EXPECT_EQ(pressed.captionArea, juce::Rectangle<int>(7, 4, 114, 41));
}

// The cases cover both ends of the clamp and its middle: height 12 gives 1.512, raised to 3.4; 30
// gives 4.032, kept; 47 gives 6.412, cut to 5.2. The centre stays 6 in from the plate's top and
// right edges whatever the diameter.
TEST(LampButtonGeometry, LampSitsInThePlatesTopRightCornerWithAClampedDiameter) {
  struct Case {
    int width, height;
    float diameter;
  };
  // e = 0.14·(H − 1.2) clamped to 3.4 … 5.2.
  for (const auto& c : {Case{34, 12, 3.4f}, Case{58, 16, 3.4f}, Case{60, 30, 4.032f}, Case{134, 47, 5.2f}}) {
    const auto b = lampButtonGeometry(c.width, c.height, false);
    EXPECT_NEAR(b.lampDiameter, c.diameter, 1e-4f) << c.height;
    EXPECT_FLOAT_EQ(b.lampCentre.x, b.plate.getRight() - 6.0f);
    EXPECT_FLOAT_EQ(b.lampCentre.y, b.plate.getY() + 6.0f);
  }
}

// The switch lies between heights 24 and 25. The caption area is 6 px less than the button, and
// two lines of 9.2 need 18.4: 19 px hold them, 18 do not.
TEST(LampButtonGeometry, CaptionsGetASecondLineOnlyWhereTheButtonIsTallEnough) {
  EXPECT_EQ(lampButtonGeometry(54, 44, false).captionLines, 2);  // TONE / AIR
  EXPECT_EQ(lampButtonGeometry(134, 47, false).captionLines, 2);
  EXPECT_EQ(lampButtonGeometry(60, 25, false).captionLines, 2);  // area 19 px: two lines of 9.2
  EXPECT_EQ(lampButtonGeometry(60, 24, false).captionLines, 1);
  EXPECT_EQ(lampButtonGeometry(58, 16, false).captionLines, 1);
}

// Without a floor at zero, a side of 1 less the 1.2 of margins would give a body of negative size.
TEST(LampButtonGeometry, TinyButtonsHoldEverySizeAtZero) {
  const auto b = lampButtonGeometry(1, 1, false);
  EXPECT_EQ(b.body.getWidth(), 0.0f);
  EXPECT_EQ(b.plate.getHeight(), 0.0f);
  EXPECT_EQ(b.captionArea.getWidth(), 0);
  EXPECT_EQ(b.captionArea.getHeight(), 0);
}

// The arguments in order are the red kind, on, hovered and pressed. Red needs both of the first
// two: a red button that is off has the same top colour as a plain one.
TEST(LampButtonColours, LitWhileOnOrPressedRedPlateOnlyWhileOn) {
  const auto offPressed = lampButtonColours(false, false, false, true);
  EXPECT_TRUE(offPressed.lit);
  EXPECT_FALSE(lampButtonColours(false, false, true, false).lit);
  EXPECT_EQ(lampButtonColours(true, false, false, false).plateTop, juce::Colour(0xffdfe2d4));
  EXPECT_EQ(lampButtonColours(true, true, false, false).plateTop, juce::Colour(0xfff59e9e));
  EXPECT_EQ(lampButtonColours(false, true, false, false).plateTop, juce::Colour(0xffeef1e2));
  // Hover: brighter(0.1) on top, brighter(0.06) below; 255 − (255 − v)/1.1 of dfe2d4.
  const auto hovered = lampButtonColours(false, false, true, false);
  // The red channel df is 223, so hovering gives 255 − 32/1.1 = 225.9 against the expected e1 =
  // 225; the tolerance of one step accepts rounding either way.
  EXPECT_TRUE(colourNear(hovered.plateTop, 0xffe1e4d7));
  EXPECT_TRUE(colourNear(hovered.plateBottom, 0xffafb4a5));
  // The on outline is the lamp darkened by 0.35 at alpha eb: afc77c → v/1.35.
  EXPECT_TRUE(colourNear(lampButtonColours(false, true, false, false).plateOutline, 0xeb81935b));
  EXPECT_EQ(lampButtonColours(false, false, false, false).plateOutline, juce::Colour(0x85000000));
}

TEST(IconPlateGeometry, TipGetsTheSmallFacePressedPlatesShift) {
  // The match on "TIP" is case-sensitive: "tip" gets the ordinary 12.0 face. The symbol goes
  // through CharPointer_UTF8 because a juce::String built from a plain char pointer expects ASCII.
  EXPECT_FLOAT_EQ(iconPlateGeometry(34, 28, false, "TIP").captionFontHeight, 8.4f);
  EXPECT_FLOAT_EQ(iconPlateGeometry(34, 28, false, "tip").captionFontHeight, 12.0f);
  EXPECT_FLOAT_EQ(
      iconPlateGeometry(28, 28, false, juce::String(juce::CharPointer_UTF8("\xe2\x9a\x99"))).captionFontHeight, 12.0f);
  const auto rest = iconPlateGeometry(28, 28, false, "x");
  const auto down = iconPlateGeometry(28, 28, true, "x");
  EXPECT_EQ(rest.plate, juce::Rectangle<float>(0.75f, 0.75f, 26.5f, 26.5f));
  // Pressing shifts the plate by 0.62 across and 1.0 down, while the whole-pixel caption area
  // moves one pixel down and not sideways.
  EXPECT_EQ(down.plate, juce::Rectangle<float>(1.37f, 1.75f, 26.5f, 26.5f));
  EXPECT_EQ(rest.captionArea, juce::Rectangle<int>(3, 2, 22, 24));
  EXPECT_EQ(down.captionArea, juce::Rectangle<int>(3, 3, 22, 24));
  EXPECT_TRUE(colourNear(iconPlateAccent(true, true), 0xffb4c18a));  // a8b878 brighter(0.16)
  EXPECT_EQ(iconPlateAccent(false, false), juce::Colour(0xffaeb2aa));
}

// Height 12 leaves a well of 6.6 and keeps the separator; height 11 leaves 5.6 and loses it. At
// width 126 the well ends at 123.3 and the zone is capped at 25, so the line falls at 98.3,
// rounded to 98. At width 60 the zone is 12.012 wide and the line falls at 45.288. A 3 × 3 box
// must still report a well without negative sides.
TEST(ComboBoxGeometry, AWellOfSixPixelsOrLessHasNoSeparator) {
  struct Case {
    int width, height;
    bool separator;
    int separatorX;
  };
  // Well height H − 5.4; zone width min(0.22·(W − 5.4), 25) at the well's right end.
  for (const auto& c : {Case{126, 39, true, 98}, Case{240, 28, true, 212}, Case{60, 12, true, 45},
                        Case{60, 11, false, 45}, Case{60, 10, false, 45}, Case{3, 3, false, 3}}) {
    const auto g = comboBoxGeometry(c.width, c.height);
    EXPECT_EQ(g.separator, c.separator) << c.width << "x" << c.height;
    EXPECT_EQ(g.separatorX, c.separatorX) << c.width << "x" << c.height;
    EXPECT_GE(g.well.getWidth(), 0.0f);
    EXPECT_GE(g.well.getHeight(), 0.0f);
  }
  const auto g = comboBoxGeometry(126, 39);
  EXPECT_EQ(g.well, juce::Rectangle<float>(2.7f, 2.7f, 120.6f, 33.6f));
  EXPECT_FLOAT_EQ(g.arrowZone.getWidth(), 25.0f);
  // The arrow is centred in its zone: 98.3 + 12.5 = 110.8.
  EXPECT_FLOAT_EQ(g.arrowCentre.x, 110.8f);
  EXPECT_EQ(g.shadow, juce::Rectangle<float>(0.5f, 2.5f, 125.0f, 38.0f));
}

// The position is a pixel y between 20 and 180, and the lit part runs from it down to 180, so 100
// lights 80 px. Track, glow, cap and grip share the centre line x = 10 + 40/2 = 30.
TEST(LinearSliderGeometry, VerticalFaderLightsTheTrackBelowItsCap) {
  const auto top = linearSliderGeometry(10, 20, 40, 160, 20.0f, true);
  EXPECT_EQ(top.value, juce::Rectangle<float>(28.0f, 20.0f, 4.0f, 160.0f));  // top: the whole track
  const auto bottom = linearSliderGeometry(10, 20, 40, 160, 180.0f, true);
  EXPECT_EQ(bottom.value.getHeight(), 0.0f);
  EXPECT_EQ(bottom.glow.getHeight(), 0.0f);
  const auto middle = linearSliderGeometry(10, 20, 40, 160, 100.0f, true);
  EXPECT_EQ(middle.value, juce::Rectangle<float>(28.0f, 100.0f, 4.0f, 80.0f));
  EXPECT_EQ(middle.glow, juce::Rectangle<float>(26.0f, 100.0f, 8.0f, 80.0f));
  EXPECT_EQ(middle.cap, juce::Rectangle<float>(17.0f, 93.0f, 26.0f, 14.0f));
  EXPECT_EQ(middle.grip, juce::Rectangle<float>(21.0f, 99.0f, 18.0f, 2.0f));
  // In a slider 6 wide the cap shrinks to 4. The grip, 8 narrower than the cap at full size, stops
  // at zero instead of going negative.
  const auto narrow = linearSliderGeometry(0, 0, 6, 100, 50.0f, true);
  EXPECT_EQ(narrow.cap.getWidth(), 4.0f);
  EXPECT_EQ(narrow.grip.getWidth(), 0.0f);
}

TEST(LinearSliderGeometry, HorizontalTrackLightsFromTheLeftEndToTheThumb) {
  const auto s = linearSliderGeometry(10, 5, 300, 25, 160.0f, false);
  // Half of 25 counts as 12 here, not 12.5, so the track's top is 5 + 12 − 2 = 15 and the thumb's
  // centre is at y = 17.
  EXPECT_EQ(s.track, juce::Rectangle<float>(10.0f, 15.0f, 300.0f, 4.0f));  // y + 25/2 − 2
  EXPECT_EQ(s.value, juce::Rectangle<float>(10.0f, 15.0f, 150.0f, 4.0f));
  EXPECT_EQ(s.glow, juce::Rectangle<float>(10.0f, 13.0f, 150.0f, 8.0f));
  EXPECT_EQ(s.thumbCentre, juce::Point<float>(160.0f, 17.0f));
  // Position 4 lies left of the track's start at 10; the lit width is held at zero instead of −6.
  EXPECT_EQ(linearSliderGeometry(10, 5, 300, 25, 4.0f, false).value.getWidth(), 0.0f);
  EXPECT_EQ(linearSliderFill(true), juce::Colour(0xffd9ddd2));
  EXPECT_EQ(linearSliderFill(false), juce::Colour(0xffa8b878));
}

}  // namespace
}  // namespace corvane::ui
