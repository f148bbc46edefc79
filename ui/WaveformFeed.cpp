/*
 * Draws the waveform view from cached columns and hashes those same caches, so that a caller can
 * tell when the picture has changed. Column values go from the processor through the column rule
 * into plain arrays, which painting and hashing then read; a paint fetches them itself only if no
 * copy was made before. The arrays have no lock, so copying and painting belong on the same
 * thread.
 */
#include "ui/WaveformFeed.h"

#include <algorithm>

#include "ui/Fnv1a.h"
#include "ui/Rounding.h"
#include "ui/UiFont.h"
#include "ui/WaveformFeedGeometry.h"

namespace corvane::ui {

namespace {
const juce::Colour kEnvelope{0xffa8b878};
const juce::Colour kMarker{0xffd9ddd2};
}  // namespace

WaveformFeed::WaveformFeed(CorvaneMelodrixAudioProcessor& owner) : processor(owner) {
  formatManager.registerBasicFormats();
  thumbnail.addChangeListener(this);
  // Clicks fall through to whatever lies behind the view.
  setInterceptsMouseClicks(false, false);
  setAccessible(true);
  setTitle("Processed waveform analyzer");
  setDescription("Realtime processed output waveform and playback position");
  // A JUCE path stores a marker and two coordinates per point, so 3 floats for each of the 2 *
  // kColumns outline points, plus one marker that closes it.
  envelope.preallocateSpace(3 * 2 * kColumns + 1);
}

WaveformFeed::~WaveformFeed() { thumbnail.removeChangeListener(this); }

void WaveformFeed::changeListenerCallback(juce::ChangeBroadcaster*) { repaint(); }

void WaveformFeed::applyColumnRule(const CorvaneMelodrixAudioProcessor& source, std::array<float, kColumns>& low,
                                   std::array<float, kColumns>& high) noexcept {
  // The clamp keeps the start slot inside the arrays. With 8 columns and an index of 6, slots are
  // read in the order 6, 7, 0 ... 5.
  const int oldest = std::clamp(source.waveformColumnIndex.load(), 0, kColumns - 1);
  for (int i = 0; i < kColumns; ++i) {
    const auto j = static_cast<std::size_t>((oldest + i) % kColumns);
    const float lowest = std::clamp(source.waveformColumns.lowest[j].load(), -1.0f, 1.0f);
    const float highest = std::clamp(source.waveformColumns.highest[j].load(), -1.0f, 1.0f);
    // The two loads are separate, so a write between them can pair values from different moments;
    // sorting keeps the outline's top edge from falling below its bottom edge.
    low[static_cast<std::size_t>(i)] = std::min(lowest, highest);
    high[static_cast<std::size_t>(i)] = std::max(lowest, highest);
  }
}

void WaveformFeed::copyColumnsFromProcessor() noexcept {
  applyColumnRule(processor, columnLow, columnHigh);
  columnsValid = true;
}

std::uint64_t WaveformFeed::computeContentHash() const {
  Fnv1a hasher;
  // Hashes the cached copy, not the processor, so new audio changes the result only after
  // copyColumnsFromProcessor().
  hasher.add(columnLow.data(), sizeof columnLow);
  hasher.add(columnHigh.data(), sizeof columnHigh);
  hasher.addValue(hasFile);
  hasher.addValue(thumbnail.getTotalLength());
  hasher.addValue(playheadPosition);
  hasher.addValue(playheadLength);
  return hasher.value();
}

void WaveformFeed::paint(juce::Graphics& g) {
  const float w = static_cast<float>(std::max(getWidth() - 1, 0));
  const float h = static_cast<float>(std::max(getHeight() - 2, 0));
  if (w <= 0.0f || h <= 0.0f) return;
  g.setColour(juce::Colour(0xc73a4034));
  g.fillRoundedRectangle(0.5f, 1.0f, w, h, 5.0f);
  g.setColour(juce::Colour(0xb28d9385));
  g.drawRoundedRectangle(0.5f, 1.0f, w, h, 5.0f, 1.0f);

  const auto geometry = WaveformFeedGeometry::forSize(getWidth(), getHeight());
  const int iw = geometry.innerWidth;
  const int hh = geometry.headerHeight;
  const int tw = geometry.titleWidth;
  g.setFont(uiFont(7.0f, true).withExtraKerningFactor(0.15f));
  g.setColour(juce::Colour(0xffb9bdb2));
  g.drawText(hasFile ? "SOURCE + PROCESSED" : "PROCESSED OUTPUT", juce::Rectangle<int>(7, 4, tw, hh),
             juce::Justification::centredLeft, true);
  g.setColour(kEnvelope);
  // Gets the width the title leaves: 54 pixels when the view is 200 wide, none once innerWidth is
  // 132 or less.
  g.drawText(hasFile ? "PLAYHEAD" : "REALTIME", juce::Rectangle<int>(tw + 7, 4, iw - tw, hh),
             juce::Justification::centredRight, true);

  const float x0 = geometry.plotX;
  const float y0 = geometry.plotY;
  const float pw = geometry.plotWidth;
  const float ph = geometry.plotHeight;
  const float mid = geometry.middle();
  if (pw > 0.0f) {
    g.setColour(juce::Colour(0xe6596053));
    g.fillRect(x0, static_cast<float>(nearest(mid)), pw, 1.0f);
  }

  const double thumbnailLength = thumbnail.getTotalLength();
  if (hasFile && thumbnailLength > 0.0) {
    g.setColour(juce::Colour(0x4c9b9f96));
    const int channels = thumbnail.getNumChannels();
    for (int channel = 0; channel < channels; ++channel)
      thumbnail.drawChannel(g, geometry.sourceLane(channel, channels), 0.0, thumbnailLength, channel, 0.76f);
  }

  if (!columnsValid) copyColumnsFromProcessor();
  const float step = pw / static_cast<float>(kColumns);
  const float amplitude = ph / 2.0f - 1.0f;
  // Centre of a column: with a plot 200 wide and 100 columns, column 0 sits 1 pixel inside the
  // left edge.
  const auto x = [&](int column) { return x0 + (static_cast<float>(column) + 0.5f) * step; };
  envelope.clear();
  // The outline runs along the highs from left to right and returns along the lows, so closing it
  // encloses the area between them.
  envelope.startNewSubPath(x(0), mid - columnHigh[0] * amplitude);
  for (int i = 1; i < kColumns; ++i) envelope.lineTo(x(i), mid - columnHigh[static_cast<std::size_t>(i)] * amplitude);
  for (int i = kColumns - 1; i >= 0; --i)
    envelope.lineTo(x(i), mid - columnLow[static_cast<std::size_t>(i)] * amplitude);
  envelope.closeSubPath();
  const juce::uint32 glowWithFile[] = {0x05a8b878, 0x08a8b878, 0x0fa8b878};
  const juce::uint32 glowLive[] = {0x08a8b878, 0x0da8b878, 0x1aa8b878};
  const float glowWidths[] = {6.0f, 4.0f, 2.0f};
  // Widest and faintest first: the translucent strokes overlap, so the glow builds up towards the
  // outline. The fainter set with a file covers less of the thumbnail beneath.
  for (int pass = 0; pass < 3; ++pass) {
    g.setColour(juce::Colour(hasFile ? glowWithFile[pass] : glowLive[pass]));
    g.strokePath(envelope,
                 juce::PathStrokeType(glowWidths[pass], juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
  }
  g.setColour(juce::Colour(hasFile ? 0x8fa8b878 : 0xd9a8b878));
  g.fillPath(envelope);
  g.setColour(juce::Colour(0x4cd9ddd2));
  // Where low equals high, as in silence, the fill has no area; this stroke still draws a line
  // there.
  g.strokePath(envelope, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

  if (hasFile) {
    const float px = geometry.playheadX(playheadPosition, playheadLength, thumbnailLength);
    g.setColour(juce::Colour(0x3da8b878));
    g.fillRect(px - 3.0f, y0, 6.0f, ph);
    g.setColour(kMarker);
    if (ph > 0.0f) g.fillRect(static_cast<float>(nearest(px)), y0, 1.0f, ph);
    juce::Path triangle;
    // The plot starts at headerHeight + 5, so the tip lies 6 pixels below its top.
    triangle.addTriangle(px - 4.0f, y0, px + 4.0f, y0, px, static_cast<float>(hh + 11));
    g.fillPath(triangle);
  } else {
    const float edge = geometry.liveEdgeX();
    g.setColour(juce::Colour(0x4ca8b878));
    // Ends at edge + 1, exactly the plot's right end.
    g.fillRect(edge - 3.0f, y0, 4.0f, ph);
    g.setColour(kMarker);
    if (ph > 0.0f) g.fillRect(static_cast<float>(nearest(edge)), y0, 1.0f, ph);
  }
}

}  // namespace corvane::ui
