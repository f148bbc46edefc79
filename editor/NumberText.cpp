#include "editor/NumberText.h"

#include <algorithm>
#include <cmath>

#include "ui/Rounding.h"

namespace corvane::editor {
namespace {

// Far beyond any real capture or file (about 31 years) yet safely inside int: a non-finite or
// absurd reading must not overflow the conversion below.
constexpr double kLongestSeconds = 1.0e9;

int wholeSeconds(double seconds, bool rounded) {
  if (!(seconds > 0.0)) return 0;  // negative, zero or not a number
  const double whole = rounded ? ui::nearest(seconds) : std::trunc(seconds);
  return static_cast<int>(std::min(whole, kLongestSeconds));
}

juce::String twoDigits(int value) { return juce::String(value).paddedLeft('0', 2); }

}  // namespace

juce::String formatPercent(double fraction) {
  const double clamped = fraction > 0.0 ? std::min(fraction, 1.0) : 0.0;
  return juce::String(ui::nearestInt(clamped * 100.0));
}

juce::String formatFixed(double value, int decimals) {
  // -0.0 compares equal to 0 and would otherwise print as "-0.0".
  if (value == 0.0) value = 0.0;
  return juce::String(value, decimals);
}

juce::String formatMinutesSeconds(double seconds) {
  const int total = wholeSeconds(seconds, true);
  return twoDigits(total / 60) + ":" + twoDigits(total % 60);
}

juce::String formatTime(double seconds) {
  const int total = wholeSeconds(seconds, false);
  return juce::String(total / 60) + ":" + twoDigits(total % 60);
}

}  // namespace corvane::editor
