#pragma once
// The spectrum view's axes for one plot rectangle and sample rate: the log-frequency span from
// 20 Hz (or lower at very low rates) to 20 kHz or Nyquist, the bins it shows, and the dB scale from
// -90 at the bottom to 0 at the top. Paths and paint share it.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct SpectrumAxis {
  static constexpr int kFrameSize = 8192;  // transform length; bins 0 ... kFrameSize / 2
  static constexpr float kFloorDb = -90.0f;

  juce::Rectangle<float> plot;
  double rate = 0.0;      // Hz; 0 when the feed has no usable rate
  double binWidth = 0.0;  // rate / kFrameSize
  double lowHz = 0.0;     // left edge
  double highHz = 0.0;    // right edge
  int firstBin = 1;       // first bin drawn
  int lastBin = 1;        // last bin drawn, never below firstBin
  double logLowHz = 0.0;  // ln(lowHz), and pixels per unit of ln(f): one logarithm a position
  double pixelsPerLog = 0.0;

  [[nodiscard]] static SpectrumAxis forPlot(juce::Rectangle<float> plot, double rate) noexcept;

  /** Horizontal position of a frequency, limited to the span; the plot's left edge when the span is empty. */
  [[nodiscard]] float xOf(double hz) const noexcept;
  /** Horizontal position of bin k. */
  [[nodiscard]] float xOfBin(int bin) const noexcept { return xOf(bin * binWidth); }
  /** Vertical position of a level in dB, limited to -90 ... 0. */
  [[nodiscard]] float yOf(float db) const noexcept;

  /** The range label drawn in spectrum mode: "20 - <high edge> Hz". */
  [[nodiscard]] juce::String rangeLabel() const;
};

/** The spectrum trace's points for the axis's plot, one a pixel column: of the bins from firstBin to
    lastBin whose x falls in a column, the one with the highest level at its own x; the first and
    last bins keep their own points too. Writes at most lastBin - firstBin + 1 points to `points` and
    returns how many. Stroking every bin (3,410 at 48 kHz) would cost tens of ms per paint. */
int spectrumTracePoints(const SpectrumAxis& axis, const float* levelsDb, juce::Point<float>* points) noexcept;

}  // namespace corvane::ui
