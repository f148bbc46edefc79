/*
 * Shows the processed audio as a waveform envelope or a spectrum, with the analysis left to
 * SpectrumRefresh. A 33 ms timer pulls new data, the result is turned into paths in view
 * coordinates, and paint strokes those paths over a cached background. The paths of both modes are
 * rebuilt together after an analysis and on a resize, so switching the mode needs a repaint but no
 * new data. Paths, layout and axis all derive from the current size and the last refresh, which
 * keeps the grid and the traces aligned.
 */
#include "ui/SpectrumAnalyzerView.h"

#include <algorithm>

#include "ui/Rounding.h"
#include "ui/SpectrumAxis.h"
#include "ui/SpectrumLayout.h"
#include "ui/UiFont.h"

namespace corvane::ui {

namespace {

const juce::Colour background{0xff080b09};
const juce::Colour raisedBackground{0xff151b16};
const juce::Colour border{0xff566052};
const juce::Colour grid{0xff6c7867};
const juce::Colour trace{0xffb7e63d};
const juce::Colour traceGlow{0xff68a92e};
const juce::Colour spectrumTrace{0xffd7ff67};
const juce::Colour text{0xffaab7a1};

constexpr int kRefreshMs = 33;
// Path storage counts floats: three per line segment (a marker and two coordinates), one to close.
constexpr int kFloatsPerPoint = 3;
constexpr int kEnvelopePoints = SpectrumRefresh::kColumns;
// Bin 0 has no place on a logarithmic axis and the axis starts at bin 1 or later, so at most 4096
// of the 4097 bins become points.
constexpr int kLinePoints = SpectrumRefresh::kBins - 1;
// The fill needs two points more than the line, its corners on the baseline; the other two are
// spare.
constexpr int kFillPoints = kLinePoints + 4;

/** The plot taken to whole pixels: the clip of the grid and the traces. */
juce::Rectangle<int> plotClip(juce::Rectangle<float> plot) {
  return {nearestInt(plot.getX()), nearestInt(plot.getY()), nearestInt(plot.getWidth()), nearestInt(plot.getHeight())};
}

}  // namespace

SpectrumAnalyzerView::SpectrumAnalyzerView(Source& feed) : source(feed) {
  // The button flips its own state before onClick runs, so modeToggled() reads the new mode, not
  // the old one.
  modeToggle.setClickingTogglesState(true);
  modeToggle.setToggleState(false, juce::dontSendNotification);
  modeToggle.setTooltip("Toggle between the processed waveform and spectrum view");
  modeToggle.setTitle("Spectrum view");
  modeToggle.setDescription("Show a frequency spectrum of the processed-audio analysis ring");
  modeToggle.setComponentID("corvane-spectrum-mode-toggle");
  // Capturing this is tied to the button's lifetime: the button is a member, so the callback goes
  // with the view even when the button sits in another parent.
  modeToggle.onClick = [this] { modeToggled(); };
  addAndMakeVisible(modeToggle);

  setAccessible(true);
  setTitle("Processed audio analyzer");
  setDescription("Realtime processed waveform with a toggleable frequency spectrum");
  setOpaque(false);

  // Room for the largest paths is reserved once. Clearing a path keeps its storage, so the
  // rebuilds on each tick need not allocate.
  upperEnvelope.preallocateSpace(kFloatsPerPoint * kEnvelopePoints);
  lowerEnvelope.preallocateSpace(kFloatsPerPoint * kEnvelopePoints);
  spectrumLine.preallocateSpace(kFloatsPerPoint * kLinePoints);
  spectrumFill.preallocateSpace(kFloatsPerPoint * kFillPoints + 1);

  // The view has no size yet, so this call just marks the display stale; the data comes with a
  // later tick, once the view has been given bounds.
  refreshFromSource();
  startTimer(kRefreshMs);
}

// Stops the ticks while the members still exist; the Timer base class is destroyed after them.
SpectrumAnalyzerView::~SpectrumAnalyzerView() { stopTimer(); }

void SpectrumAnalyzerView::timerCallback() { refreshFromSource(); }

void SpectrumAnalyzerView::modeToggled() {
  const int mode = modeToggle.getToggleState() ? 1 : 0;
  // Leaves early when the mode is already right, which avoids a needless repaint and description
  // change.
  if (mode == displayMode) return;
  displayMode = mode;
  setDescription(mode == 1 ? "Full-band frequency spectrum of the processed output"
                           : "Realtime processed output waveform");
  // Repaints here instead of waiting for the timer: once the display has settled, a refresh with
  // the same samples returns before it looks at the mode.
  repaint();
}

// Rebuilds from the last analysis without pulling samples, so a resize does not advance the level
// smoothing. Before the first analysis the counts are 0 and the paths stay empty.
void SpectrumAnalyzerView::resized() {
  const auto layout = SpectrumLayout::forSize(getWidth(), getHeight());
  modeToggle.setBounds(layout.toggle);
  rebuildWaveformPaths(layout.plot);
  rebuildSpectrumPaths(layout.plot);
}

void SpectrumAnalyzerView::refreshFromSource() {
  // Without an area nothing is pulled or analysed. The stale mark makes the first refresh after
  // the view gets a size run in full, even if the samples are the same as before.
  if (getWidth() <= 0 || getHeight() <= 0) {
    refresh.markDisplayStale();
    return;
  }
  const auto outcome = refresh.refreshFromSource(source, displayMode);
  // In both cases the existing paths still match the analysis: a discarded copy changed no samples
  // or levels, and unchanged samples were already turned into paths. A displayUnchanged outcome
  // goes on to rebuild the paths but skips the repaint.
  if (outcome == SpectrumRefresh::Outcome::discarded || outcome == SpectrumRefresh::Outcome::samplesUnchanged) return;
  const auto plot = SpectrumLayout::forSize(getWidth(), getHeight()).plot;
  rebuildWaveformPaths(plot);
  rebuildSpectrumPaths(plot);
  if (outcome == SpectrumRefresh::Outcome::displayChanged) repaint();
}

void SpectrumAnalyzerView::rebuildWaveformPaths(juce::Rectangle<float> plot) {
  upperEnvelope.clear();
  lowerEnvelope.clear();
  const int count = refresh.columnCount();
  // At least two columns are needed because x divides by count - 1, which puts the first column on
  // the left edge and the last on the right edge.
  if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f || count < 2) return;
  const float middle = plot.getY() + plot.getHeight() / 2.0f;
  // One pixel less than half the height leaves room for the stroke at full scale. With the plot at
  // y = 20 and 60 px high, the middle is 50 and the amplitude 29, so a sample of 1.0 lies at y =
  // 21.
  const float amplitude = std::max(plot.getHeight() / 2.0f - 1.0f, 0.0f);
  for (int c = 0; c < count; ++c) {
    const float x = plot.getX() + plot.getWidth() * static_cast<float>(c) / static_cast<float>(count - 1);
    const float high = middle - refresh.columnMax()[static_cast<std::size_t>(c)] * amplitude;
    const float low = middle - refresh.columnMin()[static_cast<std::size_t>(c)] * amplitude;
    if (c == 0) {
      upperEnvelope.startNewSubPath(x, high);
      lowerEnvelope.startNewSubPath(x, low);
    } else {
      upperEnvelope.lineTo(x, high);
      lowerEnvelope.lineTo(x, low);
    }
  }
}

void SpectrumAnalyzerView::rebuildSpectrumPaths(juce::Rectangle<float> plot) {
  spectrumLine.clear();
  spectrumFill.clear();
  // The limit of 16 samples is the one analyseSpectrum() uses; below it the levels are all at the
  // floor and no trace is drawn. The two limits must stay equal.
  if (plot.getWidth() <= 0.0f || plot.getHeight() <= 0.0f || refresh.sampleCount() < 16 || refresh.sampleRate() <= 0.0)
    return;
  const auto axis = SpectrumAxis::forPlot(plot, refresh.sampleRate());
  // tracePoints has one place per bin, which covers the largest count the reduction can return.
  const int count = spectrumTracePoints(axis, refresh.smoothedDb().data(), tracePoints.data());
  // The outline starts on the baseline under the first bin, follows the trace, then drops to the
  // bottom right corner, so closing it runs along the baseline.
  spectrumFill.startNewSubPath(axis.xOfBin(axis.firstBin), plot.getBottom());
  for (int i = 0; i < count; ++i) {
    const auto point = tracePoints[static_cast<std::size_t>(i)];
    if (i == 0)
      spectrumLine.startNewSubPath(point);
    else
      spectrumLine.lineTo(point);
    spectrumFill.lineTo(point);
  }
  spectrumFill.lineTo(plot.getRight(), plot.getBottom());
  spectrumFill.closeSubPath();
}

// Static, so the drawing depends on its arguments alone. Anything new that changes the picture
// must also enter the cache key in paint(), or an old layer would be shown.
void SpectrumAnalyzerView::paintBackground(juce::Graphics& g, float w, float h, bool spectrum,
                                           const SpectrumLayout& layout, const SpectrumAxis& axis) {
  constexpr float kCorner = 5.0f;
  g.setColour(juce::Colours::black.withAlpha(static_cast<juce::uint8>(0x9e)));
  // The shadow is the body's own rectangle moved down by 2 px; the body drawn next covers all but
  // its lower edge.
  g.fillRoundedRectangle(0.5f, 2.5f, w, h, kCorner);
  g.setGradientFill(juce::ColourGradient(raisedBackground, 0.5f, 0.5f, background, 0.5f + w, 0.5f + h, true));
  g.fillRoundedRectangle(0.5f, 0.5f, w, h, kCorner);
  g.setColour(border.withAlpha(static_cast<juce::uint8>(0xcc)));
  g.drawRoundedRectangle(0.5f, 0.5f, w, h, kCorner, 1.0f);

  g.setColour(text);
  g.setFont(uiFont(8.0f, true).withExtraKerningFactor(0.12f));
  g.drawFittedText(spectrum ? "PROCESSED SPECTRUM" : "PROCESSED WAVEFORM", layout.title,
                   juce::Justification::centredLeft, 1, 0.72f);

  const auto plot = layout.plot;
  // A view too small for a plot still gets its body and title.
  if (plot.isEmpty()) return;
  const juce::Graphics::ScopedSaveState clipped(g);
  g.reduceClipRegion(plotClip(plot));
  if (spectrum) {
    // Rounding y puts the 1 px line on one pixel row instead of blurring it over two.
    const auto horizontal = [&](float db, juce::uint8 alpha) {
      g.setColour(grid.withAlpha(alpha));
      g.fillRect(plot.getX(), static_cast<float>(nearest(axis.yOf(db))), plot.getWidth(), 1.0f);
    };
    horizontal(0.0f, 0x4c);
    for (const float db : {-24.0f, -48.0f, -72.0f, -90.0f}) horizontal(db, 0x29);
    static constexpr double frequencyGuides[] = {20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000};
    g.setColour(grid.withAlpha(static_cast<juce::uint8>(0x29)));
    // Guides outside the span are skipped because xOf() limits its input and would pile them up on
    // the plot's edge. At a rate of 8000 Hz the span ends at 4000, so 5000, 10000 and 20000 are
    // left out; with no usable rate none is drawn.
    for (const double hz : frequencyGuides)
      if (hz >= axis.lowHz && hz <= axis.highHz)
        g.fillRect(static_cast<float>(nearest(axis.xOf(hz))), plot.getY(), 1.0f, plot.getHeight());
  } else {
    g.setColour(grid.withAlpha(static_cast<juce::uint8>(0x57)));
    g.fillRect(plot.getX(), static_cast<float>(nearest(plot.getY() + plot.getHeight() / 2.0f)), plot.getWidth(), 1.0f);
    g.setColour(grid.withAlpha(static_cast<juce::uint8>(0x29)));
    for (const float share : {0.25f, 0.5f, 0.75f})
      g.fillRect(static_cast<float>(nearest(plot.getX() + share * plot.getWidth())), plot.getY(), 1.0f,
                 plot.getHeight());
  }
}

void SpectrumAnalyzerView::paint(juce::Graphics& g) {
  // One pixel less than the view, because the body starts at 0.5 and its 1 px outline reaches half
  // a pixel further on each side.
  const float w = static_cast<float>(std::max(getWidth() - 1, 0));
  const float h = static_cast<float>(std::max(getHeight() - 1, 0));
  if (w <= 0.0f || h <= 0.0f) return;
  const bool spectrum = displayMode == 1;
  const auto layout = SpectrumLayout::forSize(getWidth(), getHeight());
  const auto plot = layout.plot;
  // Uses the rate of the last refresh, the same one the paths were built with, so guides and trace
  // share one scale.
  const auto axis = SpectrumAxis::forPlot(plot, refresh.sampleRate());
  // The body, title and grid change only with the size, the mode and (for the guides) the rate.
  const juce::String key = (spectrum ? "spectrum " : "waveform ") + juce::String(axis.rate);
  backgroundLayers.draw(g, getWidth(), getHeight(), key,
                        [&](juce::Graphics& layers) { paintBackground(layers, w, h, spectrum, layout, axis); });
  if (plot.isEmpty()) return;
  {
    const juce::Graphics::ScopedSaveState clipped(g);
    g.reduceClipRegion(plotClip(plot));
    if (spectrum) {
      // The fill fades from the plot's top to its bottom, not from the trace's peak, so a given
      // level has the same tint whatever the signal.
      g.setGradientFill(juce::ColourGradient(spectrumTrace.withAlpha(static_cast<juce::uint8>(0x57)), 0.0f, plot.getY(),
                                             spectrumTrace.withAlpha(static_cast<juce::uint8>(0x04)), 0.0f,
                                             plot.getBottom(), false));
      g.fillPath(spectrumFill);
      // The wide, faint stroke goes under the thin, bright one and shows beside it as a glow.
      g.setColour(traceGlow.withAlpha(static_cast<juce::uint8>(0x3d)));
      g.strokePath(spectrumLine, juce::PathStrokeType(4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
      g.setColour(spectrumTrace);
      g.strokePath(spectrumLine,
                   juce::PathStrokeType(1.35f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    } else {
      g.setColour(traceGlow.withAlpha(static_cast<juce::uint8>(0x33)));
      const juce::PathStrokeType glow(4.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
      // Both glows are drawn before either line, so where the envelopes meet, the lower one's glow
      // cannot tint the upper one's line.
      g.strokePath(upperEnvelope, glow);
      g.strokePath(lowerEnvelope, glow);
      g.setColour(trace.withAlpha(static_cast<juce::uint8>(0xeb)));
      const juce::PathStrokeType line(1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
      g.strokePath(upperEnvelope, line);
      g.strokePath(lowerEnvelope, line);
    }
  }

  // Without a usable rate the high edge is 0 and the label would read "20 - 0 Hz", so it is left
  // out.
  if (spectrum && axis.rate > 0.0) {
    g.setColour(text.withAlpha(static_cast<juce::uint8>(0xb2)));
    g.setFont(uiFont(7.0f, false));
    g.drawText(axis.rangeLabel(),
               juce::Rectangle<int>(nearestInt(plot.getX()) + 3, nearestInt(plot.getY()) + 2,
                                    std::max(nearestInt(plot.getWidth()) - 6, 0),
                                    std::max(nearestInt(plot.getHeight()) - 4, 0)),
               juce::Justification::topRight, true);
  }
}

}  // namespace corvane::ui
