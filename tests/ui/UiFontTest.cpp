/*
 * Checks the shared font factory and the two rounding helpers. The font tests read back what the
 * factory was asked for and then resolve a real typeface, while the rounding test runs one table
 * through both the integer and the floating-point helper.
 */
#include "ui/UiFont.h"

#include <gtest/gtest.h>

#include "ui/Rounding.h"

namespace corvane::ui {
namespace {

// Fractional heights such as 8.4 are in the list, so a factory that rounded to whole pixels would
// fail.
TEST(UiFont, GivesTheDefaultSansSerifAtTheHeightWithTheWeightAsked) {
  for (const float height : {8.4f, 9.2f, 12.0f, 12.5f}) {
    for (const bool bold : {false, true}) {
      const auto font = uiFont(height, bold);
      EXPECT_FLOAT_EQ(font.getHeight(), height);
      EXPECT_EQ(font.isBold(), bold);
      EXPECT_FALSE(font.isItalic());
      EXPECT_FALSE(font.isUnderlined());
      EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
      EXPECT_EQ(font.getMetricsKind(), juce::TypefaceMetricsKind::portable);
    }
  }
}

TEST(UiFont, ResolvesToARealTypefaceThatDrawsText) {
  // The bootstrap installs DejaVu so that every machine draws the same glyphs.
  const auto font = uiFont(12.0f, true);
  ASSERT_NE(font.getTypefacePtr(), nullptr);
  EXPECT_GT(juce::GlyphArrangement::getStringWidth(font, "CORVANE"), 30.0f);
}

// Exact halves go to the even side, so 1.5 and 2.5 both give 2; 2.4999 and 2.5001 show that values
// just off a half round normally.
TEST(Rounding, HalvesGoToTheEvenNeighbour) {
  struct Case {
    double value;
    int expected;
  };
  for (const auto& c : {Case{0.5, 0}, Case{1.5, 2}, Case{2.5, 2}, Case{-0.5, 0}, Case{-1.5, -2}, Case{2.4999, 2},
                        Case{2.5001, 3}, Case{-2.6, -3}}) {
    EXPECT_EQ(nearestInt(c.value), c.expected) << c.value;
    EXPECT_EQ(nearest(c.value), static_cast<double>(c.expected)) << c.value;
  }
}

}  // namespace
}  // namespace corvane::ui
