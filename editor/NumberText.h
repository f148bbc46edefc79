#pragma once
// How the editor writes numbers into its texts: percentages, decibels and times. Every text that
// prints one of these goes through here, so the status line, the notices, the buttons and the file
// bar always agree on rounding and padding.
#include <juce_core/juce_core.h>

namespace corvane::editor {

/** A fraction as a whole percentage: clamped to 0..1, times 100, nearest integer (halves to even),
    "0" to "100". A value that is not a number counts as 0. */
[[nodiscard]] juce::String formatPercent(double fraction);

/** A value (decibels, a tempo) in fixed-point notation with `decimals` (1 or more) places: -12.3,
    0.0, 1.25. This is the framework's fixed form, so a negative value keeps its minus sign even when
    it rounds to zero; negative zero is written as zero. */
[[nodiscard]] juce::String formatFixed(double value, int decimals);

/** A capture's length as MM:SS: the seconds rounded to the nearest integer (at least 0), minutes
    and seconds each with at least two digits (00:07, 01:05, 125:00). */
[[nodiscard]] juce::String formatMinutesSeconds(double seconds);

/** A playhead time as M:SS: the seconds truncated towards zero (at least 0), minutes without
    padding and seconds with two digits (0:00, 3:07, 75:00). */
[[nodiscard]] juce::String formatTime(double seconds);

}  // namespace corvane::editor
