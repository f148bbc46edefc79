// The number formats every editor text prints with, against values worked out by hand.
#include "editor/NumberText.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace corvane::editor {
namespace {

// NaN slips through plain less-than and greater-than clamps, so each format that can meet it needs
// a defined answer: "0", "00:00" or "0:00".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct Case {
  double value;
  std::string text;
};

TEST(NumberText, PercentIsClampedAndRoundedHalvesToEven) {
  for (const auto& c :
       {Case{0.0, "0"}, Case{0.426, "43"}, Case{0.125, "12"}, Case{0.375, "38"}, Case{0.004, "0"}, Case{0.006, "1"},
        Case{1.0, "100"}, Case{1.5, "100"}, Case{-0.2, "0"}, Case{kNaN, "0"}, Case{kInfinity, "100"}}) {
    EXPECT_EQ(formatPercent(c.value).toStdString(), c.text) << c.value;
  }
}

// Negative zero prints without a sign, but a small negative value that rounds to zero keeps it:
// -0.04 gives "-0.0". Rounding may also add a digit in front, as 99.96 gives "100.0".
TEST(NumberText, FixedPointKeepsItsDecimalsAndSign) {
  struct FixedCase {
    double value;
    int decimals;
    std::string text;
  };
  for (const auto& c : {FixedCase{-12.34, 1, "-12.3"}, FixedCase{0.0, 1, "0.0"}, FixedCase{1.25, 2, "1.25"},
                        FixedCase{-1.234, 2, "-1.23"}, FixedCase{0.0, 2, "0.00"}, FixedCase{-72.0, 1, "-72.0"},
                        FixedCase{12.0, 1, "12.0"}, FixedCase{99.96, 1, "100.0"}, FixedCase{1.005001, 2, "1.01"},
                        FixedCase{-0.0, 1, "0.0"}, FixedCase{-0.04, 1, "-0.0"}, FixedCase{-0.004, 2, "-0.00"}}) {
    EXPECT_EQ(formatFixed(c.value, c.decimals).toStdString(), c.text) << c.value << " / " << c.decimals;
  }
}

// The total is rounded to whole seconds before it is split, otherwise 59.5 could print as "00:60".
// Halves go to even, so 59.5 and 60.5 both give 60 seconds. Minutes run past 59 without an hours
// field.
TEST(NumberText, MinutesSecondsRoundsAndPadsBothFields) {
  for (const auto& c : {Case{7.0, "00:07"}, Case{65.4, "01:05"}, Case{7500.0, "125:00"}, Case{0.0, "00:00"},
                        Case{0.49, "00:00"}, Case{59.5, "01:00"}, Case{60.5, "01:00"}, Case{61.5, "01:02"},
                        Case{599.6, "10:00"}, Case{-3.0, "00:00"}, Case{kNaN, "00:00"}}) {
    EXPECT_EQ(formatMinutesSeconds(c.value).toStdString(), c.text) << c.value;
  }
}

// Unlike formatMinutesSeconds, this drops the fraction, so 59.999 stays at "0:59". Infinity is
// capped at 1,000,000,000 seconds: 16666666 x 60 + 40.
TEST(NumberText, FormatTimeTruncatesAndPadsOnlyTheSeconds) {
  for (const auto& c :
       {Case{0.0, "0:00"}, Case{187.0, "3:07"}, Case{4500.0, "75:00"}, Case{65.9, "1:05"}, Case{200.2, "3:20"},
        Case{59.999, "0:59"}, Case{600.0, "10:00"}, Case{-1.0, "0:00"}, Case{kNaN, "0:00"}}) {
    EXPECT_EQ(formatTime(c.value).toStdString(), c.text) << c.value;
  }
  // An absurd reading must still give a time, not overflow.
  EXPECT_EQ(formatTime(kInfinity).toStdString(), "16666666:40");
}

}  // namespace
}  // namespace corvane::editor
