/*
 * Pins the colours that controls take from their value and state. The tests call free functions
 * that keep no state, so the cases can run in any order, and they compare each result with a fixed
 * ARGB value.
 */
#include "ui/ControlColours.h"

#include "tests/ui/UiTestSupport.h"

namespace corvane::ui {
namespace {

using test::colourNear;

// Expected values worked out by hand from the framework's 8-bit tween, d + ((s − d)·round(255·t) >> 8).
TEST(StatusColour, RunsBlueDeepeningGreenAtSeventyPercentThenOrangeToRed) {
  struct Case {
    float value;
    juce::uint32 colour;
    bool glow;
  };
  // The value 0.70 itself still belongs to green; 0.7001 already jumps to orange and glows. At
  // 0.85, half way to 1.0, t is 128, so green goes from 0x8a to 0x5b.
  for (const auto& c : {Case{0.0f, 0xff33b1ff, false}, Case{0.5f, 0xff1757c0, false}, Case{0.63f, 0xff103fb0, false},
                        Case{0.70f, 0xff2ed16b, false}, Case{0.7001f, 0xffff8a1e, true}, Case{0.85f, 0xffff5b25, true},
                        Case{1.0f, 0xffff2d2d, true}}) {
    const auto s = statusColour(c.value, false);
    EXPECT_TRUE(colourNear(s.colour, c.colour)) << c.value;
    EXPECT_EQ(s.glow, c.glow) << c.value;
    EXPECT_TRUE(s.seventyPercentMark) << c.value;
  }
}

TEST(StatusColour, ClampsValuesOutsideTheRangeButAValueAboveOneStillGlows) {
  const auto below = statusColour(-0.4f, false);
  EXPECT_TRUE(colourNear(below.colour, 0xff33b1ff));
  EXPECT_FALSE(below.glow);
  const auto above = statusColour(1.6f, false);
  EXPECT_TRUE(colourNear(above.colour, 0xffff2d2d));
  EXPECT_TRUE(above.glow);
}

TEST(StatusColour, LinearStatusRunsEvenlyBlueToGreenWithNoGlowAndNoMark) {
  struct Case {
    float value;
    juce::uint32 colour;
  };
  // At 0.5 the factor is 128: red goes from 0x33 to 0x30, green from 0xb1 to 0xc1 and blue from
  // 0xff to 0xb5.
  for (const auto& c :
       {Case{0.0f, 0xff33b1ff}, Case{0.5f, 0xff30c1b5}, Case{0.9f, 0xff2ecd7a}, Case{1.0f, 0xff2ed16b}}) {
    const auto s = statusColour(c.value, true);
    EXPECT_TRUE(colourNear(s.colour, c.colour)) << c.value;
    EXPECT_FALSE(s.glow) << c.value;
    EXPECT_FALSE(s.seventyPercentMark) << c.value;
  }
}

TEST(StatusColour, HoverBrightensTheValueColourKeepingItsAlpha) {
  // brighter(0.28): v -> 255 - (255 - v)/1.28, truncated.
  EXPECT_TRUE(colourNear(valueColour(juce::Colour(0xff2ed16b), true), 0xff5bdb8b));
  EXPECT_EQ(valueColour(juce::Colour(0xff2ed16b), false), juce::Colour(0xff2ed16b));
  EXPECT_EQ(valueColour(juce::Colour(0x522ed16b), true).getAlpha(), 0x52);
}

TEST(AccentColour, BlueWinsOverRedAndRedOverGreen) {
  struct Case {
    bool blue, red;
    juce::uint32 colour;
  };
  // The last case decides the order: with both flags set the result is the blue one.
  for (const auto& c : {Case{false, false, 0xffa8b878}, Case{false, true, 0xffef5959}, Case{true, false, 0xff56a9ff},
                        Case{true, true, 0xff56a9ff}})
    EXPECT_EQ(accentColour(c.blue, c.red), juce::Colour(c.colour)) << c.blue << c.red;
}

TEST(LampColour, IsGreenUnlessRedActive) {
  EXPECT_EQ(lampColour(false), juce::Colour(0xffafc77c));
  EXPECT_EQ(lampColour(true), juce::Colour(0xffef5959));
}

}  // namespace
}  // namespace corvane::ui
