/*
 * Draws a level meter as a column of segments with a held-peak marker and a numeric readout.
 * setLevelDb passes a reading to the ballistics, which decide whether a repaint is due; paint then
 * reads the smoothed level and peak back from them. One function turns the size into a layout, and
 * small static rules decide which segments light and in what colour. The marker and the scale
 * labels share one dB mapping, so they line up.
 */
#include "ui/MeterComponent.h"

#include <algorithm>

#include "ui/Rounding.h"
#include "ui/UiFont.h"

namespace corvane::ui {

namespace {

const juce::Colour kRed{0xffef5959};
const juce::Colour kAmber{0xffd1b968};
const juce::Colour kGreen{0xffa8b878};
const juce::Colour kUnlit{0x9e30352b};
const juce::Colour kCaptionInk{0xffb9bdb2};
const juce::Colour kReadoutInk{0xf5ffffff};

// The scale skips -54: at the usual meter height its label would crowd -60.
constexpr std::array<int, 10> kScaleLabelsDb{0, -6, -12, -18, -24, -30, -36, -42, -48, -60};

}  // namespace

juce::Rectangle<float> MeterComponent::Geometry::segment(int index) const {
  const float top = bottom - segmentHeight - static_cast<float>(index) * (segmentHeight + segmentGap);
  return {barX, top, barWidth, segmentHeight};
}

// 0 dB is 60/63, or about 0.952, of the way up. Levels outside -60 to +3 land on the column's
// ends, although the ballistics keep readings from -72 to +6.
float MeterComponent::Geometry::yForDb(float db) const {
  const float f = std::clamp((db - kBottomDb) / (kTopDb - kBottomDb), 0.0f, 1.0f);
  return bottom - f * columnHeight;
}

// Spends the height on the caption first, then the readout and type caption, then the column,
// clamping at zero so that a tiny meter yields empty parts. At 46 x 200 the caption takes 13, the
// lower block 24 and the column 147, ending at y 168, 4 px above the readout.
MeterComponent::Geometry MeterComponent::geometryFor(int width, int height) {
  Geometry geometry;
  const float innerWidth = static_cast<float>(std::max(width - 8, 0));
  const float available = static_cast<float>(std::max(height - 8, 0));
  const float captionHeight = std::min(available, 13.0f);
  const float rest = available - captionHeight;
  const float readoutHeight = std::min(rest, 24.0f);
  const float typeHeight = std::min(rest, 10.0f);
  geometry.captionArea = {4.0f, 4.0f, innerWidth, captionHeight};
  geometry.readoutArea = {4.0f, 4.0f + captionHeight + rest - readoutHeight, innerWidth, readoutHeight - typeHeight};
  geometry.typeCaptionArea = {4.0f, 4.0f + captionHeight + rest - typeHeight, innerWidth, typeHeight};

  float x0 = 9.0f;
  const float y0 = captionHeight + 8.0f;
  float columnWidth = std::max(innerWidth - 10.0f, 0.0f);
  geometry.columnHeight = std::max(rest - readoutHeight - 8.0f, 0.0f);
  geometry.bottom = y0 + geometry.columnHeight;
  geometry.segmentGap = std::clamp(0.012f * geometry.columnHeight, 1.0f, 2.4f);
  // The 17 gaps come off before the rest is shared: a 147 px column has gaps of about 1.76 and
  // segments of about 6.5.
  geometry.segmentHeight =
      std::max((geometry.columnHeight - static_cast<float>(kSegments - 1) * geometry.segmentGap) / kSegments, 1.6f);
  // Below 26 px there is no gutter and the bar has the width to itself. At 28 the gutter is 11.76,
  // leaving 16.24, of which the bar takes at most 13, centred.
  if (columnWidth >= 26.0f) {
    geometry.gutter = std::min({columnWidth, 0.42f * columnWidth, 16.0f});
    x0 += geometry.gutter;
    columnWidth -= geometry.gutter;
  }
  geometry.barWidth = std::clamp(columnWidth, 0.0f, 13.0f);
  geometry.barX = x0 + columnWidth / 2.0f - geometry.barWidth / 2.0f;
  return geometry;
}

// Both ends are included, so the step is 63/17, about 3.7 dB: segment 0 lights at -60 and segment
// 17 at +3.
float MeterComponent::segmentDb(int index) {
  return kBottomDb + (kTopDb - kBottomDb) * static_cast<float>(index) / static_cast<float>(kSegments - 1);
}

bool MeterComponent::isSegmentLit(float levelDb, int index) { return levelDb >= segmentDb(index); }

float MeterComponent::amberThresholdDb(int meterType) {
  if (meterType == 4) return -14.0f;  // K-14
  if (meterType == 5) return -20.0f;  // K-20
  return -12.0f;
}

// The tests run from the hottest zone down and are strict, so exactly -3 dB is amber. Segment 16,
// at about -0.7, is the lowest red one.
juce::Colour MeterComponent::zoneColour(float db, int meterType) {
  if (db > -3.0f) return kRed;
  if (db > amberThresholdDb(meterType)) return kAmber;
  return kGreen;
}

juce::Colour MeterComponent::unlitColour() { return kUnlit; }

// The ballistics' floor is -72, so a silent meter shows no marker; a peak between -71 and -60
// draws it at the column's bottom.
bool MeterComponent::showsPeakMarker(float peakDb) { return peakDb > -71.0f; }

MeterComponent::MeterComponent(juce::String name) : meterName(std::move(name)) {
  setAccessible(true);
  setTitle(meterName + " level meter");
  if (meterName == "IN") {
    setDescription("Live input level in decibels; Input Trim is beside this meter");
    setTooltip(
        juce::String(juce::CharPointer_UTF8("Input meter \xe2\x80\x94 Input Trim is the adjacent front-panel knob")));
  } else {
    setDescription("Live processed output level in decibels; Output Gain is beside this meter");
    setTooltip(
        juce::String(juce::CharPointer_UTF8("Output meter \xe2\x80\x94 Output Gain is the adjacent front-panel knob")));
  }
}

MeterComponent::~MeterComponent() = default;

// Index and caption are both compared, so a call on every tick returns at once until either
// changes. The snap spares the level a slow fall from the old type's reading.
void MeterComponent::setMeterType(int typeIndex, const juce::String& caption) {
  if (caption == typeCaption && typeIndex == meterType) return;
  typeCaption = caption;
  meterType = typeIndex;
  ballistics.snapNextUpdate();
  repaint();
}

void MeterComponent::setLevelDb(float db) {
  if (ballistics.update(db)) repaint();
}

void MeterComponent::paint(juce::Graphics& g) {
  if (getWidth() <= 1 || getHeight() <= 1) return;
  const auto geometry = geometryFor(getWidth(), getHeight());
  // Body, captions and scale change only with the size and the meter type; the level, the
  // segments and the peak marker are drawn afresh over them on every paint.
  body.draw(g, getWidth(), getHeight(), typeCaption, [&](juce::Graphics& layer) { paintBody(layer, geometry); });

  const float level = ballistics.levelDb();
  const float peak = ballistics.peakDb();
  g.setColour(kReadoutInk);
  g.setFont(uiFont(9.0f, true));
  g.drawText(juce::String(level, 1), geometry.readoutArea, juce::Justification::centred, true);

  // The colour comes from the segment's own level, not the current one, so a loud signal keeps
  // green at the foot and red at the top.
  for (int i = 0; i < kSegments; ++i) {
    const auto segment = geometry.segment(i);
    const bool lit = isSegmentLit(level, i);
    const auto colour = lit ? zoneColour(segmentDb(i), meterType) : kUnlit;
    if (lit) {
      g.setColour(colour.withAlpha(static_cast<juce::uint8>(0x33)));
      // Growing 0.9 px up and down stays below the smallest gap of 1 px, so a glow doesn't reach
      // the neighbouring segment.
      g.fillRoundedRectangle(segment.expanded(1.7f, 0.9f), 1.4f);
    }
    g.setColour(colour);
    g.fillRoundedRectangle(segment, 1.0f);
    if (geometry.barWidth > 2.0f) {
      g.setColour(juce::Colour(lit ? 0x33ffffffu : 0x09ffffffu));
      g.fillRect(juce::Rectangle<float>(segment.getX() + 1.0f, static_cast<float>(nearest(segment.getY())),
                                        geometry.barWidth - 2.0f, 1.0f));
    }
  }

  if (showsPeakMarker(peak)) {
    const float y = geometry.yForDb(peak);
    const juce::Rectangle<float> band{geometry.barX - 1.6f, y - 2.0f, geometry.barWidth + 3.2f, 4.0f};
    g.setColour(zoneColour(peak, meterType).withAlpha(static_cast<juce::uint8>(0x4c)));
    g.fillRect(band);
    g.setColour(juce::Colour(0x61ffffff));
    g.fillRect(band);
    g.setColour(juce::Colours::white);
    g.fillRect(
        juce::Rectangle<float>(geometry.barX - 1.0f, static_cast<float>(nearest(y)), geometry.barWidth + 2.0f, 1.0f));
  }
}

void MeterComponent::paintBody(juce::Graphics& g, const Geometry& geometry) const {
  const float w = static_cast<float>(std::max(getWidth() - 1, 0));
  const float h = static_cast<float>(std::max(getHeight() - 1, 0));
  g.setColour(juce::Colour(0xb2000000));
  g.fillRoundedRectangle(0.5f, 2.5f, w, h, 5.0f);
  g.setGradientFill(
      juce::ColourGradient(juce::Colour(0xff242820), 0.5f, 0.5f, juce::Colour(0xff080a08), 0.5f + w, 0.5f + h, true));
  g.fillRoundedRectangle(0.5f, 0.5f, w, h, 5.0f);
  g.setColour(juce::Colour(0x948d9385));
  g.drawRoundedRectangle(0.5f, 0.5f, w, h, 5.0f, 1.0f);
  g.setColour(juce::Colour(0x0effffff));
  g.drawRoundedRectangle(2.5f, 2.5f, std::max(w - 4.0f, 0.0f), std::max(h - 4.0f, 0.0f), 3.0f, 0.8f);

  g.setColour(kCaptionInk);
  g.setFont(uiFont(7.4f, true).withExtraKerningFactor(0.16f));
  g.drawText(meterName, geometry.captionArea, juce::Justification::centred, true);
  g.setColour(kReadoutInk);
  g.setFont(uiFont(5.8f, true).withExtraKerningFactor(0.08f));
  g.drawFittedText(typeCaption, geometry.typeCaptionArea.toNearestInt(), juce::Justification::centred, 1, 0.68f);

  // The scale sits clear of the bar's glow and the peak marker, so it can lie under them.
  if (geometry.gutter > 0.0f) {
    g.setColour(juce::Colour(0xadb9bdb2));
    g.setFont(uiFont(5.6f, true));
    // Labels start at x 4 and end 2 px before the bar, just clear of the 1.7 px glow and the
    // marker's 1.6 px overhang; the max keeps at least 1 px of width.
    const int labelWidth = std::max(nearestInt(geometry.barX), 7) - 6;
    for (const int db : kScaleLabelsDb) {
      const int y = nearestInt(geometry.yForDb(static_cast<float>(db)) - 4.0f);
      g.drawText(juce::String(db), 4, y, labelWidth, 8, juce::Justification::centredRight, true);
    }
  }
}

}  // namespace corvane::ui
