/*
 * Turns the view's size into pixel positions, and times into an x within the plot. forSize() fills
 * the fields that the other methods read, so it comes first.
 */
#include "ui/WaveformFeedGeometry.h"

#include <algorithm>

#include "ui/Rounding.h"

namespace corvane::ui {

WaveformFeedGeometry WaveformFeedGeometry::forSize(int width, int height) noexcept {
  WaveformFeedGeometry geometry;
  // Each size stops at 0, so a tiny view gives empty areas instead of negative ones. A 200 x 100
  // view gives a plot 184 wide and 79 high at y 16.
  geometry.innerWidth = std::max(width - 14, 0);
  geometry.innerHeight = std::max(height - 8, 0);
  geometry.headerHeight = std::min(geometry.innerHeight, 11);
  geometry.titleWidth = std::min(geometry.innerWidth, 132);
  geometry.plotY = static_cast<float>(geometry.headerHeight + 5);
  geometry.plotWidth = static_cast<float>(std::max(geometry.innerWidth - 2, 0));
  geometry.plotHeight = static_cast<float>(std::max(geometry.innerHeight - geometry.headerHeight - 2, 0));
  return geometry;
}

juce::Rectangle<int> WaveformFeedGeometry::sourceLane(int channel, int channels) const noexcept {
  if (channels <= 0) return {};
  const int top = nearestInt(plotY);
  const int height = nearestInt(plotHeight);
  // Each lane ends where the next begins, so rounding leaves no gaps: height 79 with two channels
  // gives 39 and 40.
  const int from = channel * height / channels;
  const int to = (channel + 1) * height / channels;
  return {nearestInt(plotX), top + from, nearestInt(plotWidth), to - from};
}

float WaveformFeedGeometry::playheadX(double positionSeconds, double playheadLengthSeconds,
                                      double thumbnailLengthSeconds) const noexcept {
  const double length = playheadLengthSeconds > 0.0 ? playheadLengthSeconds : thumbnailLengthSeconds;
  const double share = length > 0.0 ? std::clamp(positionSeconds / length, 0.0, 1.0) : 0.0;
  return plotX + static_cast<float>(share) * plotWidth;
}

}  // namespace corvane::ui
