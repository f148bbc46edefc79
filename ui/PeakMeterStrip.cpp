/*
 * Draws a vertical level strip and its held peak. New levels go through the ballistics object,
 * which decides whether a repaint is needed, while a click resets the held peak and repaints
 * regardless. Painting first derives a geometry from the current size, then maps levels to pixels
 * over a fixed span of 63 dB starting at -60 dB. The layers go bottom up: cached track, gradient
 * fill, segment lines, name plate, peak marker.
 */
#include "ui/PeakMeterStrip.h"

#include <algorithm>

#include "ui/Rounding.h"
#include "ui/UiFont.h"

namespace corvane::ui {

namespace {

const juce::Colour trackBackground{0xff070907};
const juce::Colour trackEdge{0xff5d6659};
const juce::Colour inactiveSegment{0xff30372f};
const juce::Colour green{0xff91cf38};
const juce::Colour amber{0xffffb73b};
const juce::Colour red{0xffff574e};
const juce::Colour labelColour{0xffd2dacd};

constexpr float kBottomDb = -60.0f;
constexpr float kRangeDb = 63.0f;

}  // namespace

// The unfilled share is cut from the top, so the fill grows upwards: -28.5 dB gives t = 31.5 / 63
// = 0.5 and leaves the lower half. The argument order of both std::min calls matters for a NaN
// level, which ends up removing the full height and so shows as empty.
juce::Rectangle<float> PeakMeterStrip::Geometry::filledArea(float levelDb) const {
  const float t = (levelDb - kBottomDb) / kRangeDb;
  const float empty = t < 0.0f ? 1.0f : 1.0f - std::min(t, 1.0f);
  auto area = inner;
  area.removeFromTop(std::min(inner.getHeight(), empty * inner.getHeight()));
  return area;
}

// Lines lie about 7 px apart, with the segment count held between 8 and 36. An inner height of 140
// gives 20 segments and 19 lines, the first at row 11; the two outer edges get none. The 4 added
// here must match the top of the inner area set in geometryFor.
std::vector<int> PeakMeterStrip::Geometry::segmentLineRows() const {
  const int count = std::clamp(nearestInt(inner.getHeight() / 7.0f), 8, 36);
  std::vector<int> rows;
  for (int k = 1; k < count; ++k)
    rows.push_back(nearestInt(4.0f + static_cast<float>(k) * inner.getHeight() / static_cast<float>(count)));
  return rows;
}

// Uses the same dB scale as filledArea, so marker and fill line up: at an inner height of 126, 0
// dB lands at 4 + 126 - 120 = 10. Levels outside the range stick to the top or bottom edge.
float PeakMeterStrip::Geometry::peakY(float peakDb) const {
  const float f = std::clamp((peakDb - kBottomDb) / kRangeDb, 0.0f, 1.0f);
  return 4.0f + inner.getHeight() - f * inner.getHeight();
}

PeakMeterStrip::Geometry PeakMeterStrip::geometryFor(int width, int height) {
  Geometry geometry;
  if (width <= 0 || height <= 0) return geometry;
  const float w = static_cast<float>(width);
  const float h = static_cast<float>(height);
  const float margin = std::clamp(0.16f * w, 2.0f, 7.0f);
  geometry.track = {margin, 2.0f, std::max(w - 2.0f * margin, 0.0f), std::max(h - 4.0f, 0.0f)};
  // The margin is at least 2 px per side, so a strip up to 4 px wide or high has no track, and
  // paint draws nothing.
  if (geometry.track.isEmpty()) return geometry;
  geometry.corner = std::min(0.28f * geometry.track.getWidth(), 4.0f);
  const float inset = std::max(0.18f * geometry.track.getWidth(), 1.0f);
  geometry.inner = {margin + inset, 4.0f, std::max(geometry.track.getWidth() - 2.0f * inset, 0.0f),
                    std::max(geometry.track.getHeight() - 4.0f, 0.0f)};
  // These limits apply to the track, not the component: the plate needs a strip about 34 px wide
  // and 48 px high.
  geometry.namePlate = geometry.track.getWidth() >= 23.0f && geometry.track.getHeight() >= 44.0f;
  return geometry;
}

// The limit lies below the scale's -60 dB, so a peak of -65 dB still gets a marker, resting on the
// bottom edge.
bool PeakMeterStrip::showsPeakMarker(float peakDb) { return peakDb > -71.5f; }

PeakMeterStrip::PeakMeterStrip(juce::String nameToShow) : name(std::move(nameToShow)) {
  setAccessible(true);
  setTitle(name + " level meter");
  setDescription("Live level with a click-to-reset peak-hold marker");
  // The dash is given as UTF-8 bytes, hence the explicit CharPointer_UTF8. The space after the
  // last byte also ends the hex escape; a directly following "c" would be read as another hex
  // digit.
  setTooltip(name + juce::String(juce::CharPointer_UTF8(" meter \xe2\x80\x94 click to reset the held peak")));
  setMouseCursor(juce::MouseCursor::PointingHandCursor);
}

PeakMeterStrip::~PeakMeterStrip() = default;

void PeakMeterStrip::setLevelDb(float db) {
  if (ballistics.update(db)) repaint();
}

void PeakMeterStrip::mouseDown(const juce::MouseEvent&) {
  ballistics.resetPeak();
  repaint();
}

void PeakMeterStrip::paint(juce::Graphics& g) {
  const auto geometry = geometryFor(getWidth(), getHeight());
  const auto& track = geometry.track;
  if (track.isEmpty()) return;

  // The track only changes with the size; the outline's inner half ends before the inner area, so
  // the level drawn over the cached track covers nothing of it.
  trackLayer.draw(g, getWidth(), getHeight(), {}, [&](juce::Graphics& layer) {
    layer.setColour(juce::Colour(0xb2000000));
    layer.fillRoundedRectangle(track.translated(0.0f, 1.5f), geometry.corner);
    layer.setGradientFill(juce::ColourGradient(juce::Colour(0xff1c211b), track.getTopLeft(), trackBackground,
                                               track.getBottomRight(), true));
    layer.fillRoundedRectangle(track, geometry.corner);
    layer.setColour(trackEdge.withAlpha(static_cast<juce::uint8>(0xdb)));
    layer.drawRoundedRectangle(track, geometry.corner, 1.0f);
  });

  const auto& inner = geometry.inner;
  if (inner.isEmpty()) return;

  // The gradient spans the whole inner area rather than the filled part, so a given height keeps
  // its colour as the level moves. Stops count from the top: amber at 0.24 is about -12 dB, the
  // brighter green at 0.52 about -30 dB.
  juce::ColourGradient fill(red, 0.0f, inner.getY(), green, 0.0f, inner.getBottom(), false);
  fill.addColour(0.24, amber);
  fill.addColour(0.52, green.brighter(0.08f));
  g.setGradientFill(fill);
  g.fillRoundedRectangle(geometry.filledArea(ballistics.levelDb()), std::min(geometry.corner, 2.0f));

  g.setColour(inactiveSegment.withAlpha(static_cast<juce::uint8>(0xc2)));
  for (const int row : geometry.segmentLineRows())
    g.fillRect(juce::Rectangle<float>(inner.getX(), static_cast<float>(row), inner.getWidth(), 1.0f));

  if (geometry.namePlate) {
    const juce::Rectangle<float> plate{track.getX() + 1.0f, 4.0f, track.getWidth() - 2.0f, 12.0f};
    g.setColour(juce::Colour(0x9e000000));
    g.fillRoundedRectangle(plate, 2.0f);
    g.setColour(labelColour);
    g.setFont(uiFont(7.0f, true).withExtraKerningFactor(0.1f));
    g.drawFittedText(name, plate.toNearestInt(), juce::Justification::centred, 1, 0.75f);
  }

  const float peak = ballistics.peakDb();
  // Comes after the name plate, which covers the top 12 px of the inner area, so a peak near full
  // scale stays visible. The soft halo follows the exact position, while the white line is snapped
  // to a pixel row.
  if (showsPeakMarker(peak)) {
    const float y = geometry.peakY(peak);
    g.setColour(juce::Colour(0x61ffffff));
    g.fillRect(juce::Rectangle<float>(inner.getX() - 1.5f, y - 2.0f, inner.getWidth() + 3.0f, 4.0f));
    g.setColour(juce::Colours::white);
    g.fillRect(
        juce::Rectangle<float>(inner.getX() - 1.0f, static_cast<float>(nearest(y)), inner.getWidth() + 2.0f, 1.0f));
  }
}

}  // namespace corvane::ui
