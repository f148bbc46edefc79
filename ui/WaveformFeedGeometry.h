#pragma once
// Where the waveform feed draws: its header, its plot, the source lanes of an imported file, the
// playhead and the live edge, from the view's size alone.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct WaveformFeedGeometry {
  int innerWidth = 0;    // iw
  int innerHeight = 0;   // ih
  int headerHeight = 0;  // hh
  int titleWidth = 0;    // tw
  float plotX = 8.0f;
  float plotY = 0.0f;       // y0
  float plotWidth = 0.0f;   // pw
  float plotHeight = 0.0f;  // ph
  [[nodiscard]] float middle() const noexcept { return plotY + plotHeight / 2.0f; }

  [[nodiscard]] static WaveformFeedGeometry forSize(int width, int height) noexcept;

  /** The source lane of channel `channel` of `channels`, on the plot taken to whole pixels; with an
      odd height the lower lanes take the spare pixels. */
  [[nodiscard]] juce::Rectangle<int> sourceLane(int channel, int channels) const noexcept;

  /** The playhead's x: the position over the playhead length (the thumbnail's length when that is
      not above 0), clamped to the plot; the plot's left edge when no length is known. */
  [[nodiscard]] float playheadX(double positionSeconds, double playheadLengthSeconds,
                                double thumbnailLengthSeconds) const noexcept;

  /** The newest column's edge without a file: one pixel inside the plot's right end. */
  [[nodiscard]] float liveEdgeX() const noexcept { return plotX + plotWidth - 1.0f; }
};

}  // namespace corvane::ui
