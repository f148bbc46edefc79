/*
 * Draws the faceplate back to front from one FaceplateInput, keeping nothing between calls.
 * FaceplateInput::fromLayout gathers the rectangles, and paintFaceplate hands them to one helper
 * per part: body and top bar first, then the strips, main panel, rails, instrument panel, wells,
 * lettering and screws. Later layers cover earlier ones, so the order of the calls is part of the
 * picture. An empty main area ends the painting after the top bar. Captions, well legends and
 * screws also depend on the target's pixel density, through LegibilityRules.
 */
#include "editor/FaceplatePainter.h"

#include <algorithm>

#include "editor/ChromeLettering.h"
#include "editor/FaceplateShapes.h"
#include "editor/LegibilityRules.h"
#include "editor/OrganicCamo.h"
#include "ui/ParameterKnob.h"
#include "ui/UiFont.h"

namespace corvane::editor {

namespace {

using Rect = juce::Rectangle<int>;
using RectF = juce::Rectangle<float>;

// Colours are ARGB with alpha in the top byte. These four are opaque; 0xa320251c further down is
// kBody's colour laid on at 0xa3/255, about 64 percent.
constexpr juce::uint32 kBody = 0xff20251c;
constexpr juce::uint32 kPlate = 0xff3a4034;
constexpr juce::uint32 kLegendInk = 0xfff3f2e9;
constexpr juce::uint32 kChromeHalo = 0xffd9ddd2;

// Device pixels per component pixel where g draws: the cached faceplate is drawn at the display's
// density, so a detail too small for a standard display may be drawn on a high-density one.
float deviceScale(juce::Graphics& g) { return g.getInternalContext().getPhysicalPixelScaleFactor(); }

// A screw head, left out where it would be too small to read as one.
void drawLegibleScrew(juce::Graphics& g, float centreX, float centreY, float radius, float slotAngle) {
  if (LegibilityRules::screwIsDrawn(radius, deviceScale(g))) ui::drawScrew(g, centreX, centreY, radius, slotAngle);
}

void paintTopBar(juce::Graphics& g, Rect bar) {
  const auto t = bar.toFloat();
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff171c18), t.getX(), t.getY(), juce::Colour(0xff080b09),
                                         t.getX(), t.getBottom(), false));
  g.fillRect(t);
  g.setColour(juce::Colour(0x28ffffff));
  g.drawRect(RectF(t.getX() + 0.5f, t.getY() + 0.5f, std::max(t.getWidth() - 1.0f, 0.0f),
                   std::max(t.getHeight() - 1.0f, 0.0f)),
             1.0f);
  g.setColour(juce::Colour(0x73000000));
  g.drawLine(t.getX() + 8.0f, t.getY() + 2.4f, t.getRight() - 8.0f, t.getY() + 2.4f, 2.2f);
  g.setColour(juce::Colour(0x12ffffff));
  g.drawLine(t.getX() + 8.0f, t.getBottom() - 2.0f, t.getRight() - 8.0f, t.getBottom() - 2.0f, 1.0f);
}

void paintBadge(juce::Graphics& g, Rect badge) {
  const auto c = badge.toFloat().getCentre();
  // The radius is 0.44 of the shorter side, so that the outline, which straddles the edge, still
  // fits: a 40 pixel badge gives r = 17.6 and a 1.76 pixel stroke, reaching about 18.5 of the 20
  // pixels available.
  const float r = 0.44f * static_cast<float>(std::min(badge.getWidth(), badge.getHeight()));
  const auto outer = hexagonAt(c, r, 0.0f);
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xd9f0efe7), c + juce::Point<float>(-0.5f * r, -0.7f * r),
                                         juce::Colour(0xd962685e), c + juce::Point<float>(0.4f * r, 0.8f * r), false));
  g.fillPath(outer);
  g.setColour(juce::Colour(0xd9151911));
  g.strokePath(outer, juce::PathStrokeType(std::max(0.1f * r, 1.2f)));
  // Three rivets at -90, 30 and 150 degrees.
  g.setColour(juce::Colour(0xd9596053));
  const float rivet = std::max(0.1f * r, 1.0f);
  // Unit vectors with y pointing down, so (0, -1) is straight up. They aim at every other corner
  // of the hexagon, and 0.72 r puts the rivets between the outer outline and the ring at 0.52 r.
  for (const auto direction :
       {juce::Point<float>(0.0f, -1.0f), juce::Point<float>(0.866f, 0.5f), juce::Point<float>(-0.866f, 0.5f)}) {
    const auto at = c + direction * (0.72f * r);
    g.fillEllipse(at.x - rivet, at.y - rivet, 2.0f * rivet, 2.0f * rivet);
  }
  g.setColour(juce::Colour(0xd9a8b878));
  g.strokePath(hexagonAt(c, 0.52f * r, 0.0f), juce::PathStrokeType(std::max(0.07f * r, 1.0f)));
  g.setColour(juce::Colour(0xadd9ddd2));
  g.strokePath(hexagonAt(c, 0.28f * r, 0.0f), juce::PathStrokeType(std::max(0.05f * r, 0.8f)));
}

// The maker's name between the redo button and the preset stepper, while there is room for it.
void paintMakersLegend(juce::Graphics& g, const FaceplateInput& input) {
  if (input.presetCombo.getWidth() <= 0 || input.presetCombo.getHeight() <= 0) return;
  const int x0 = input.redoButton.getRight() + 10;
  // With the redo button ending at 200 and the stepper starting at 330, x0 is 210 and the width
  // 108, enough to draw; a stepper at 317 leaves 95 and no legend. An unplaced stepper has x = 0,
  // so the width goes negative and is refused too.
  const int width = input.presetPrevButton.getX() - x0 - 12;
  if (width < 96) return;
  const auto& bar = input.areas.topBarArea;
  drawBubbleText(g, Rect(x0, bar.getY() + 8, width, bar.getHeight() - 16).toFloat(), "CORVANE AUDIO",
                 juce::Colour(kChromeHalo));
}

// A rounded plate over its drop shadow, `drop` pixels lower.
void paintRaisedPlate(juce::Graphics& g, RectF plate, float corner, float drop, juce::uint32 shadow,
                      juce::uint32 body) {
  g.setColour(juce::Colour(shadow));
  g.fillRoundedRectangle(plate.translated(0.0f, drop), corner);
  g.setColour(juce::Colour(body));
  g.fillRoundedRectangle(plate, corner);
}

// A small engraved caption along the top of a strip: inset `inset` at the sides and `top` from the
// strip's top, at most `height` high, shortened with an ellipsis when it does not fit.
struct StripCaption {
  // Not owned: the text must outlive the drawing call. The callers here pass literals.
  const char* text;
  juce::uint32 colour;
  float fontHeight;
  float kerning;
  float inset;
  float top;
  float height;
  juce::Justification justification;
};

// The box loses the top margin twice, above and below, before the height cap applies: with top 2
// and height 10, a 24 pixel strip gives the full 10 and a 9 pixel strip only 5. Sizes stop at zero
// on strips smaller than their margins.
void paintStripCaption(juce::Graphics& g, RectF strip, const StripCaption& caption) {
  if (!LegibilityRules::textIsDrawn(caption.fontHeight, deviceScale(g))) return;
  g.setColour(juce::Colour(caption.colour));
  g.setFont(ui::uiFont(caption.fontHeight, true).withExtraKerningFactor(caption.kerning));
  g.drawText(caption.text,
             RectF(strip.getX() + caption.inset, strip.getY() + caption.top,
                   std::max(strip.getWidth() - 2.0f * caption.inset, 0.0f),
                   std::min(std::max(strip.getHeight() - 2.0f * caption.top, 0.0f), caption.height)),
             caption.justification, true);
}

void paintControlStrip(juce::Graphics& g, Rect strip) {
  const auto c = strip.toFloat();
  paintRaisedPlate(g, c, 6.0f, 3.0f, 0xbd000000, kPlate);
  {
    // The clip keeps the camouflage off the surrounding body and ends with this block, so the
    // border and screws are drawn unclipped. The translucent wash must follow the camouflage,
    // which it mutes.
    const juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(strip);
    drawOrganicCamo(g, c);
    g.setColour(juce::Colour(0xa320251c));
    g.fillRoundedRectangle(c, 6.0f);
  }
  g.setColour(juce::Colour(0x9e8d9385));
  g.drawRoundedRectangle(c, 6.0f, 1.0f);
  paintStripCaption(
      g, c, {"PROGRAM / TOOLS", 0xb8b9bdb2, 6.7f, 0.19f, 10.0f, 2.0f, 10.0f, juce::Justification::centredRight});
  const float middle = c.getY() + c.getHeight() / 2.0f;
  drawLegibleScrew(g, c.getX() + 7.0f, middle, 2.8f, 0.5f);
  drawLegibleScrew(g, c.getRight() - 7.0f, middle, 2.8f, 2.0f);
}

void paintTransportStrip(juce::Graphics& g, Rect strip) {
  const auto r = strip.toFloat();
  paintRaisedPlate(g, r, 5.0f, 2.0f, 0xc2000000, 0xff171a18);
  g.setColour(juce::Colour(0x7a8d9385));
  g.drawRoundedRectangle(r, 5.0f, 1.0f);
  paintStripCaption(
      g, r, {"STANDALONE TRANSPORT", 0xa6a8b878, 6.5f, 0.18f, 8.0f, 1.0f, 9.0f, juce::Justification::centredLeft});
}

juce::Path mainPanelOctagon(RectF m) {
  // The corner cut is 4.5 percent of the height, held between 14 and 27 pixels: a height of 400
  // gives 18, anything below about 311 gives 14 and anything above 600 gives 27.
  const float k = std::clamp(0.045f * m.getHeight(), 14.0f, 27.0f);
  juce::Path octagon;
  octagon.startNewSubPath(m.getX() + k, m.getY());
  octagon.lineTo(m.getRight() - k, m.getY());
  octagon.lineTo(m.getRight(), m.getY() + k);
  octagon.lineTo(m.getRight(), m.getBottom() - k);
  octagon.lineTo(m.getRight() - k, m.getBottom());
  octagon.lineTo(m.getX() + k, m.getBottom());
  octagon.lineTo(m.getX(), m.getBottom() - k);
  octagon.lineTo(m.getX(), m.getY() + k);
  octagon.closeSubPath();
  return octagon;
}

void paintMainPanel(juce::Graphics& g, Rect main) {
  const auto m = main.toFloat();
  const auto octagon = mainPanelOctagon(m);
  g.setColour(juce::Colour(0xc2000000));
  g.fillPath(octagon, juce::AffineTransform::translation(0.0f, 7.0f));
  g.setColour(juce::Colour(kPlate));
  g.fillPath(octagon);
  {
    // Camouflage, shading and brushed lines are all drawn as rectangles larger than the octagon,
    // so this clip is what trims them to the cut corners.
    const juce::Graphics::ScopedSaveState state(g);
    g.reduceClipRegion(octagon);
    drawOrganicCamo(g, m.expanded(10.0f));
    g.setGradientFill(juce::ColourGradient(juce::Colour(0x0effffff), m.getX(), m.getY(), juce::Colour(0x4c000000),
                                           m.getX(), m.getBottom(), false));
    g.fillRect(m);
    // Faint brushed lines every third pixel.
    g.setColour(juce::Colour(0x05ffffff));
    for (int y = main.getY() + 2; y < main.getBottom(); y += 3) g.fillRect(main.getX(), y, main.getWidth(), 1);
  }
  g.setColour(juce::Colour(0xc28d9385));
  // Both strokes straddle the octagon's edge, half of their width falling outside it, so they have
  // to come after the clip is restored.
  g.strokePath(octagon, juce::PathStrokeType(1.3f));
  g.setColour(juce::Colour(0xd6000000));
  g.strokePath(octagon, juce::PathStrokeType(5.0f));
}

void paintSideRails(juce::Graphics& g, Rect main) {
  constexpr float kRailWidth = 26.0f;
  const auto m = main.toFloat();
  // Rails leave 12 percent of the panel's height free at each end: on a 500 pixel panel they start
  // 60 down and run for 380.
  const float top = m.getY() + 0.12f * m.getHeight();
  const float height = 0.76f * m.getHeight();
  for (const float x : {m.getX(), m.getRight() - kRailWidth}) {
    // The last argument makes this gradient radial: lightest at the rail's top left corner,
    // darkest at the distance of its bottom right one.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xff3a4035), x, top, juce::Colour(0xff111510), x + kRailWidth,
                                           top + height, true));
    g.fillRoundedRectangle(x, top, kRailWidth, height, 5.0f);
    g.setColour(juce::Colour(0xb2000000));
    g.drawRoundedRectangle(x + 2.0f, top + 2.0f, kRailWidth - 4.0f, std::max(height - 4.0f, 0.0f), 4.0f, 1.0f);
  }
}

// The raised panel holds the display well, the title, the knob columns, the middle strip and the
// meters that are shown, with a margin around them.
Rect instrumentPanelArea(const FaceplateInput& input) {
  const auto& a = input.areas;
  // A union skips empty rectangles, so areas the layout left out do not stretch the panel towards
  // (0, 0).
  auto united = a.displayWell.getUnion(a.titleArea)
                    .getUnion(a.middleStrip)
                    .getUnion(a.leftKnobColumn)
                    .getUnion(a.rightKnobColumn);
  if (input.showInputMeter) united = united.getUnion(input.inputMeter);
  if (input.showOutputMeter) united = united.getUnion(input.outputMeter);
  if (united.isEmpty()) return {};
  if (a.middleStrip.getBottom() > united.getBottom()) united.setBottom(a.middleStrip.getBottom());
  // The margin is added on both sides: a 600 by 300 union becomes a 636 by 328 panel.
  return united.expanded(18, 14);
}

void paintInstrumentPanel(juce::Graphics& g, Rect panel) {
  const auto p = panel.toFloat();
  g.setColour(juce::Colour(0x8c000000));
  g.fillRoundedRectangle(p.translated(0.0f, 4.0f), 12.0f);
  juce::ColourGradient body(juce::Colour(0xff2b3128), p.getX(), p.getY(), juce::Colour(0xff0e120c), p.getX(),
                            p.getBottom(), false);
  body.addColour(0.5, juce::Colour(0xff20261d));
  g.setGradientFill(body);
  g.fillRoundedRectangle(p, 12.0f);
  // Shadow along the top and left edges, light along the bottom and right: the panel stands out.
  constexpr float kShadow = 3.224f;
  g.setColour(juce::Colour(0xb2000000));
  // Lines are centred on their coordinates, so half the thickness inwards puts the outer edge on
  // the panel's edge. They stop 12 pixels short of the ends, where the rounded corners begin.
  g.drawLine(p.getX() + 12.0f, p.getY() + kShadow / 2.0f, p.getRight() - 12.0f, p.getY() + kShadow / 2.0f, kShadow);
  g.drawLine(p.getX() + kShadow / 2.0f, p.getY() + 12.0f, p.getX() + kShadow / 2.0f, p.getBottom() - 12.0f, kShadow);
  g.setColour(juce::Colour(0x17ffffff));
  g.drawLine(p.getX() + 12.0f, p.getBottom() - 1.0f, p.getRight() - 12.0f, p.getBottom() - 1.0f, 1.0f);
  g.drawLine(p.getRight() - 1.0f, p.getY() + 12.0f, p.getRight() - 1.0f, p.getBottom() - 12.0f, 1.0f);
  g.setColour(juce::Colour(0x0fffffff));
  g.drawRoundedRectangle(p.reduced(1.0f), 11.0f, 1.0f);
  g.setColour(juce::Colour(0xd9000000));
  g.drawRoundedRectangle(p, 12.0f, 1.6f);
}

// Frames a meter with 5 pixels at the sides and 4 above and below. An empty meter has to stay
// empty: expanded, it would become a 10 by 8 well that drawWell would paint.
Rect meterWell(Rect meter) {
  return meter.isEmpty() ? Rect()
                         : Rect(meter.getX() - 5, meter.getY() - 4, meter.getWidth() + 10, meter.getHeight() + 8);
}

// An engraved legend across the top of a control well.
void paintWellLegend(juce::Graphics& g, const juce::String& text, Rect well) {
  constexpr float kHeight = 9.5f;
  if (!LegibilityRules::textIsDrawn(kHeight, deviceScale(g))) return;
  g.setColour(juce::Colour(kLegendInk));
  g.setFont(ui::uiFont(kHeight, true).withExtraKerningFactor(0.16f));
  // One line only, squeezed to at most 72 percent of its normal width when the well is narrow. The
  // box is up to 14 pixels high: a 40 pixel well gives 14, a 20 pixel well 8.
  g.drawFittedText(text,
                   Rect(well.getX() + 8, well.getY() + 6, std::max(well.getWidth() - 16, 0),
                        std::min(std::max(well.getHeight() - 12, 0), 14)),
                   juce::Justification::centred, 1, 0.72f);
}

void paintWells(juce::Graphics& g, const FaceplateInput& input) {
  const auto& a = input.areas;
  drawWell(g, a.displayWell, 7.0f, 0.54f);
  drawWell(g, a.middleStrip, 6.0f, 0.52f);
  if (input.showInputMeter) drawWell(g, meterWell(input.inputMeter), 5.0f, 0.42f);
  if (input.showOutputMeter) drawWell(g, meterWell(input.outputMeter), 5.0f, 0.42f);

  // The two areas share one well and one legend; if either is empty, the union is just the other.
  const auto capture = a.premixWell.isEmpty() ? a.captureWell : a.premixWell.getUnion(a.captureWell);
  if (!capture.isEmpty()) {
    drawWell(g, capture, 6.0f, 0.4f);
    paintWellLegend(g, juce::String(juce::CharPointer_UTF8("CAPTURE  \xc2\xb7  PRE-MIX")), capture);
  }
  if (!a.protectWell.isEmpty()) {
    drawWell(g, a.protectWell, 6.0f, 0.4f);
    paintWellLegend(g, "OUTPUT PROTECT", a.protectWell);
  }
}

// Pixels between the title lettering's box and the display well's top edge.
constexpr int kTitleClearance = 7;

void paintLettering(juce::Graphics& g, const FaceplateInput& input) {
  const auto& title = input.areas.titleArea;
  // The title area reaches a little into the display well below it: the lettering, whose halo and
  // drop shadow spill a few pixels past its box, ends well clear of the well's rim.
  const int titleTop = title.getY() + 4;
  // The nearer limit wins: a title from 100 to 150 would end its lettering at 146, but a display
  // well starting at 145 pulls that up to 138.
  int titleBottom = title.getBottom() - 4;
  if (!input.areas.displayWell.isEmpty())
    titleBottom = std::min(titleBottom, input.areas.displayWell.getY() - kTitleClearance);
  drawBubbleText(
      g,
      Rect(title.getX() + 18, titleTop, std::max(title.getWidth() - 36, 0), std::max(titleBottom - titleTop, 0))
          .toFloat(),
      "MELODRIX", juce::Colour(kChromeHalo));
  // The edition's name at the foot of the display well, under the pitch display.
  const auto& well = input.areas.displayWell;
  // Keeps 5 pixels free above the well's bottom edge. A 200 pixel well has a band of 190, so the
  // 43 pixel box starts 152 down and ends at 195; in a 40 pixel well the box shrinks to 30, with 5
  // free above as well.
  const int band = std::max(well.getHeight() - 10, 0);
  const int height = std::min(band, 43);
  drawBubbleText(
      g, Rect(well.getX() + 12, well.getY() + band - height + 5, std::max(well.getWidth() - 24, 0), height).toFloat(),
      "PAWIX UNIT", juce::Colour(0xff66734d));
}

// The centres must clear the octagon's cut corners. At the largest cut, 27 pixels, a centre 18 in
// from both sides is (36 - 27) / 1.414, about 6.4 pixels from the slanted edge, just more than the
// 6 pixel radius.
void paintCornerScrews(juce::Graphics& g, Rect main) {
  const auto m = main.toFloat();
  drawLegibleScrew(g, m.getX() + 18.0f, m.getY() + 18.0f, 6.0f, 0.55f);
  drawLegibleScrew(g, m.getRight() - 18.0f, m.getY() + 18.0f, 6.0f, 2.05f);
  drawLegibleScrew(g, m.getX() + 18.0f, m.getBottom() - 18.0f, 6.0f, 1.2f);
  drawLegibleScrew(g, m.getRight() - 18.0f, m.getBottom() - 18.0f, 6.0f, 2.7f);
}

}  // namespace

FaceplateInput FaceplateInput::fromLayout(const EditorLayout& layout, const EditorLayout::Input& input) {
  using Child = EditorLayout::Child;
  // An unplaced child becomes an empty rectangle, which the painters take as absent: without a
  // preset combo, for instance, there is no maker's legend.
  const auto bounds = [&](Child child) { return layout[child].bounds.value_or(Rect()); };
  FaceplateInput faceplate;
  faceplate.areas = layout.areas;
  faceplate.presetCombo = bounds(Child::presetCombo);
  faceplate.redoButton = bounds(Child::redoButton);
  faceplate.presetPrevButton = bounds(Child::presetPrevButton);
  faceplate.inputMeter = bounds(Child::inputMeter);
  faceplate.outputMeter = bounds(Child::outputMeter);
  // The flags come from the input, not from the bounds. A meter shown but not placed is harmless
  // to the drawing, since the panel's union and meterWell both pass over empty rectangles.
  faceplate.showInputMeter = input.showInputMeter;
  faceplate.showOutputMeter = input.showOutputMeter;
  return faceplate;
}

void paintFaceplate(juce::Graphics& g, const FaceplateInput& input) {
  const auto& a = input.areas;
  g.fillAll(juce::Colour(kBody));
  if (!a.topBarArea.isEmpty()) paintTopBar(g, a.topBarArea);
  if (!a.badgeArea.isEmpty()) paintBadge(g, a.badgeArea);
  paintMakersLegend(g, input);
  if (a.topBarArea.getWidth() > 0) {
    g.setColour(juce::Colour(0x30000000));
    // A dark line on the first pixel row below the bar, outside its own rectangle.
    g.fillRect(a.topBarArea.getX(), a.topBarArea.getBottom(), a.topBarArea.getWidth(), 1);
  }
  // The strips, wells and lettering are skipped as well, even if they have areas of their own.
  if (a.mainArea.isEmpty()) return;

  // Strips come before the main panel, so its shadow and outline fall over them wherever they
  // meet.
  if (!a.controlStripArea.isEmpty()) paintControlStrip(g, a.controlStripArea);
  if (!a.transportArea.isEmpty()) paintTransportStrip(g, a.transportArea);
  paintMainPanel(g, a.mainArea);
  paintSideRails(g, a.mainArea);
  if (const auto panel = instrumentPanelArea(input); !panel.isEmpty()) paintInstrumentPanel(g, panel);
  // Wells must follow the instrument panel, whose opaque body would hide them, and precede the
  // lettering, part of which stands inside the display well.
  paintWells(g, input);
  paintLettering(g, input);
  paintCornerScrews(g, a.mainArea);
}

}  // namespace corvane::editor
