/*
 * Paints the editor's buttons, hardware switches, combo boxes and sliders. Each draw method reads
 * the widget's state and properties, gets positions from a geometry function and fills shapes from
 * back to front, so the order of the calls decides what covers what. Helpers in the unnamed
 * namespace supply the circles, arcs, stacked sides and lever outline. A knob is split in two: its
 * still face comes from a map of cached images shared by the knobs this object draws, while the
 * pointer and value arc are painted afresh on top.
 */
#include "ui/CorvaneLookAndFeel.h"

#include <algorithm>
#include <cmath>

#include "ui/ButtonGeometry.h"
#include "ui/ComboBoxGeometry.h"
#include "ui/ComponentProperties.h"
#include "ui/ControlColours.h"
#include "ui/HardwareSwitchGeometry.h"
#include "ui/KnobGeometry.h"
#include "ui/LinearSliderGeometry.h"
#include "ui/Rounding.h"
#include "ui/SideLayers.h"
#include "ui/UiFont.h"

namespace corvane::ui {

// The constructor applies only the id and the colour of each row. The size 16 is part of the type,
// so adding a row means changing it here and in the class declaration together.
const std::array<CorvaneLookAndFeel::SchemeColour, 16> CorvaneLookAndFeel::kScheme{{
    {"Label::textColourId", juce::Label::textColourId, 0xfff3f2e9},
    {"Slider::textBoxTextColourId", juce::Slider::textBoxTextColourId, 0xfff3f2e9},
    {"Slider::textBoxBackgroundColourId", juce::Slider::textBoxBackgroundColourId, 0xff3a4034},
    {"Slider::textBoxOutlineColourId", juce::Slider::textBoxOutlineColourId, 0x00000000},
    {"ComboBox::backgroundColourId", juce::ComboBox::backgroundColourId, 0xff3a4034},
    {"ComboBox::outlineColourId", juce::ComboBox::outlineColourId, 0xff8d9385},
    {"ComboBox::textColourId", juce::ComboBox::textColourId, 0xfff3f2e9},
    {"ComboBox::arrowColourId", juce::ComboBox::arrowColourId, 0xffa8b878},
    {"PopupMenu::backgroundColourId", juce::PopupMenu::backgroundColourId, 0xff3a4034},
    {"PopupMenu::textColourId", juce::PopupMenu::textColourId, 0xfff3f2e9},
    {"PopupMenu::highlightedBackgroundColourId", juce::PopupMenu::highlightedBackgroundColourId, 0xff586a3f},
    {"PopupMenu::highlightedTextColourId", juce::PopupMenu::highlightedTextColourId, 0xffffffff},
    {"TextButton::buttonColourId", juce::TextButton::buttonColourId, 0xff3a4034},
    {"TextButton::buttonOnColourId", juce::TextButton::buttonOnColourId, 0xff586a3f},
    {"TextButton::textColourOffId", juce::TextButton::textColourOffId, 0xffb9bdb2},
    {"TextButton::textColourOnId", juce::TextButton::textColourOnId, 0xfff3f2e9},
}};

namespace {

// A property that was never set reads as a void value, which converts to false, so an absent flag
// means off.
bool flag(const juce::Component& c, const char* name) { return static_cast<bool>(c.getProperties()[name]); }

// Gathers size, button state and properties into one value, so that hardwareSwitchGeometry works
// from this snapshot and not from the button.
HardwareSwitchState readSwitchState(const juce::Button& button) {
  const auto& p = button.getProperties();
  HardwareSwitchState s;
  s.width = static_cast<float>(button.getWidth());
  s.height = static_cast<float>(button.getHeight());
  s.on = button.getToggleState();
  s.pressed = button.isDown();
  s.verticalThreeWay = flag(button, props::verticalThreeWay);
  s.horizontalThreeWay = flag(button, props::horizontalThreeWay);
  s.hideSwitchLabel = flag(button, props::hideSwitchLabel);
  s.blueActive = flag(button, props::blueActive);
  s.redActive = flag(button, props::redActive);
  // Copied only when present: an absent property would convert to 0 and overwrite the struct's own
  // default. The legends below are guarded for the same reason, while an absent position may read
  // as 0 because 0 means off.
  if (p.contains(props::threeWayCount)) s.threeWayCount = static_cast<int>(p[props::threeWayCount]);
  s.threeWayPosition = static_cast<int>(p[props::threeWayPosition]);
  if (const auto* legends = p.getVarPointer(props::threeWayLegends)) s.threeWayLegends = legends->toString();
  return s;
}

// Layers of the stacked side, deepest first: each a copy of the body shifted (0.62, 1) per pixel of
// depth and shaded from `top` (at the face) to `deep` (at the full depth).
template <typename FillLayer>
void drawSideLayers(juce::Graphics& g, float depth, juce::Colour top, juce::Colour deep, FillLayer fill) {
  const int layers = sideLayerCount(depth);
  for (int k = 0; k < layers; ++k) {
    const float i = sideLayerDepth(depth, k);
    // The colour follows the layer's share of the full depth, so a layer at half the depth gets
    // the shade midway between `top` and `deep`. The depth must not be zero when there are layers
    // to draw.
    g.setColour(top.interpolatedWith(deep, i / depth));
    fill(juce::Point<float>(0.62f * i, i));
  }
}

void fillCircle(juce::Graphics& g, juce::Point<float> centre, float radius) {
  g.fillEllipse(centre.x - radius, centre.y - radius, 2.0f * radius, 2.0f * radius);
}

// Circle outlines and round-ended arcs are filled as the outlines a stroke would make (a ring; a
// ring sector with a disc on each end) rather than stroked: the same shape for a fraction of the
// framework's general stroker's cost, which dominated a knob's drawing time.
// Rings only: the path is filled even-odd, so the inner circle cuts the hole.
void addRing(juce::Path& path, juce::Point<float> centre, float radius, float thickness) {
  const float outer = radius + thickness / 2.0f;
  // A ring of radius 5 and thickness 1.5 runs from 4.25 to 5.75. When the thickness exceeds twice
  // the radius, the hole closes and a disc remains.
  const float inner = std::max(radius - thickness / 2.0f, 0.0f);
  // The fill rule belongs to the whole path. Several rings may share one path only if they do not
  // overlap, because even-odd filling would cut a gap where two of them cross.
  path.setUsingNonZeroWinding(false);
  path.addEllipse(centre.x - outer, centre.y - outer, 2.0f * outer, 2.0f * outer);
  path.addEllipse(centre.x - inner, centre.y - inner, 2.0f * inner, 2.0f * inner);
}

void strokeCircle(juce::Graphics& g, juce::Point<float> centre, float radius, float thickness) {
  juce::Path ring;
  addRing(ring, centre, radius, thickness);
  g.fillPath(ring);
}

void strokeArc(juce::Graphics& g, juce::Point<float> centre, float radius, float from, float to, float thickness) {
  // The negated test also rejects a NaN angle, which `to <= from` would let through.
  if (!(to > from)) return;  // an empty arc would leave a round dot from its end caps
  const float half = thickness / 2.0f;
  const float inner = std::max(radius - half, 0.0f);
  juce::Path band;
  // The outer edge starts a new sub-path and runs forward; the inner edge continues it backwards.
  // Closing it then gives one band instead of two separate arcs.
  band.addCentredArc(centre.x, centre.y, radius + half, radius + half, 0.0f, from, to, true);
  band.addCentredArc(centre.x, centre.y, inner, inner, 0.0f, to, from, false);
  band.closeSubPath();
  // A disc as wide as the band on each end gives the round caps. Discs and outer edge both run
  // clockwise, so the default non-zero fill merges the overlap. pointOnCircle must measure angles
  // as addCentredArc does, clockwise from the top, or the caps would leave the ends.
  for (const float end : {from, to}) {
    const auto p = pointOnCircle(centre, radius, end);
    band.addEllipse(p.x - half, p.y - half, thickness, thickness);
  }
  g.fillPath(band);
}

void radialLine(juce::Graphics& g, juce::Point<float> centre, float angle, float from, float to, float thickness) {
  g.drawLine(juce::Line<float>(pointOnCircle(centre, from, angle), pointOnCircle(centre, to, angle)), thickness);
}

// The same line as radialLine draws, added to a path for a batched fill.
void addRadialLine(juce::Path& path, juce::Point<float> centre, float angle, float from, float to, float thickness) {
  path.addLineSegment(juce::Line<float>(pointOnCircle(centre, from, angle), pointOnCircle(centre, to, angle)),
                      thickness);
}

// Keeps the text on one line. Text that is too wide is first narrowed, down to the factor
// `squeeze`, and only then shortened with an ellipsis.
void drawFitted(juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area, float squeeze) {
  g.drawFittedText(text, area, juce::Justification::centred, 1, squeeze);
}

// Draws the plate without its caption. drawButtonText calls iconPlateGeometry again with the same
// size, text and pressed state, which keeps the caption in step with the plate when it shifts.
void drawIconPlate(juce::Graphics& g, juce::Button& button, bool highlighted, bool down) {
  const auto geometry = iconPlateGeometry(button.getWidth(), button.getHeight(), down, button.getButtonText());
  const auto plate = geometry.plate;
  const auto corner = IconPlateGeometry::corner;
  const auto accent = iconPlateAccent(button.getToggleState(), highlighted);

  // The shadow is fainter while pressed, so the plate seems to lie closer to the panel.
  g.setColour(juce::Colour(down ? 0x38000000 : 0x7a000000));
  g.fillRoundedRectangle(plate.translated(0.8f, 1.8f), corner);
  g.setGradientFill(juce::ColourGradient(accent.withAlpha(static_cast<juce::uint8>(0xb8)), plate.getX(), plate.getY(),
                                         juce::Colour(0xff111613), plate.getX(), plate.getBottom(), false));
  g.fillRoundedRectangle(plate, corner);
  g.setColour(juce::Colour(highlighted ? 0x57ffffff : 0x2effffff));
  g.drawLine(plate.getX() + 3.0f, plate.getY() + 1.0f, plate.getRight() - 3.0f, plate.getY() + 1.0f, 1.0f);
  g.setColour(juce::Colour(0xb8000000));
  g.drawRoundedRectangle(plate, corner, 1.0f);
}

// Paints drop shadow, stacked side, body, plate and lamp in that order; the caption follows in
// drawButtonText.
void drawLampButton(juce::Graphics& g, juce::Button& button, bool highlighted, bool down) {
  const auto geometry = lampButtonGeometry(button.getWidth(), button.getHeight(), down);
  const auto colours = lampButtonColours(flag(button, props::redActive), button.getToggleState(), highlighted, down);
  const auto body = geometry.body;
  const float c = geometry.corner;

  if (geometry.dropShadow) {
    // The three shapes share one translucent black that adds up where they overlap: one covers
    // about 26 %, all three about 59 %. The shadow therefore fades towards its edge.
    g.setColour(juce::Colour(0x42000000));
    g.fillRoundedRectangle(body.expanded(1.05f).translated(0.0f, 3.3f), c + 0.8f);
    g.fillRoundedRectangle(body.expanded(0.7f).translated(0.0f, 2.2f), c + 0.8f);
    g.fillRoundedRectangle(body.expanded(0.35f).translated(0.0f, 1.1f), c + 0.8f);
  }
  drawSideLayers(g, geometry.sideDepth, juce::Colour(0xff41473c), juce::Colour(0xff0c0f0a),
                 [&](juce::Point<float> shift) { g.fillRoundedRectangle(body + shift, c); });

  // The gradient is radial around the top-left corner and reaches its dark end at the distance of
  // the bottom-right corner.
  g.setGradientFill(juce::ColourGradient(colours.faceLight, body.getTopLeft(), juce::Colour(0xff151911),
                                         body.getBottomRight(), true));
  g.fillRoundedRectangle(body, c);
  g.setColour(juce::Colour(down ? 0x2effffff : 0x8cffffff));
  // Starts and ends one corner radius in, so the highlight stays on the straight part of the top
  // edge.
  g.drawLine(body.getX() + c, body.getY() + 0.5f, body.getRight() - c, body.getY() + 0.5f, 1.0f);
  g.setColour(juce::Colour(0xeb000000));
  g.drawRoundedRectangle(body, c, 1.0f);

  const auto plate = geometry.plate;
  const float q = geometry.plateCorner;
  g.setGradientFill(juce::ColourGradient(colours.plateTop, plate.getX(), plate.getY(), colours.plateBottom,
                                         plate.getX(), plate.getBottom(), false));
  g.fillRoundedRectangle(plate, q);
  // Light lines at the top and left and dark ones at the bottom and right make the plate look
  // raised. The outline comes after them and covers any ends that reach the edge.
  g.setColour(colours.bevelTop);
  g.drawLine(plate.getX() + 3.0f, plate.getY() + 1.0f, plate.getRight() - 4.0f, plate.getY() + 1.0f, 1.1f);
  g.setColour(colours.bevelLeft);
  g.drawLine(plate.getX() + 1.0f, plate.getY() + 3.0f, plate.getX() + 1.0f, plate.getBottom() - 3.0f, 1.0f);
  g.setColour(juce::Colour(0x66000000));
  g.drawLine(plate.getX() + 4.0f, plate.getBottom() - 1.0f, plate.getRight() - 3.0f, plate.getBottom() - 1.0f, 1.1f);
  g.drawLine(plate.getRight() - 1.0f, plate.getY() + 4.0f, plate.getRight() - 1.0f, plate.getBottom() - 3.0f, 1.0f);
  g.setColour(colours.plateOutline);
  g.drawRoundedRectangle(plate, q, colours.plateOutlineWidth);

  const auto m = geometry.lampCentre;
  const float e = geometry.lampDiameter;
  // The glow goes under the dark bezel, so only its outer ring shows. With a 4 px lamp the glow
  // has radius 5 and the bezel 3.1, which leaves 1.9 px visible.
  if (colours.lit) {
    g.setColour(colours.lamp.withAlpha(static_cast<juce::uint8>(0x33)));
    fillCircle(g, m, (e + 6.0f) / 2.0f);
  }
  g.setColour(juce::Colour(0xe0000000));
  fillCircle(g, m, (e + 2.2f) / 2.0f);
  // The gradient's centre sits up and to the left of the lens, matching the side on which the
  // glint is placed.
  g.setGradientFill(juce::ColourGradient(colours.lensLight, m.x - 0.3f * e, m.y - 0.3f * e, colours.lensDark,
                                         m.x + 0.4f * e, m.y + 0.4f * e, true));
  fillCircle(g, m, e / 2.0f);
  g.setColour(colours.glint);
  g.fillEllipse(m.x - 0.23f * e, m.y - 0.27f * e, 0.24f * e, 0.24f * e);
}

// The lever's outline: the quadrilateral from pivot to tip and the round tip, both wound the way the
// framework winds its ellipses so that the non-zero fill joins them instead of cutting a hole.
juce::Path leverPath(const SwitchLever& l) {
  // The corners go round the lever: pivot, tip, then back along the other side. Listing them in
  // another order would make the outline cross itself.
  std::array<juce::Point<float>, 4> quad{l.pivot + l.normal * l.baseHalfWidth, l.tip + l.normal * l.tipHalfWidth,
                                         l.tip - l.normal * l.tipHalfWidth, l.pivot - l.normal * l.baseHalfWidth};
  // Sums twice the signed area of the quadrilateral. With y pointing down, a positive sum means
  // clockwise on screen: the corners (0,0), (1,0), (1,1), (0,1) give 2. A negative sum means the
  // normal points the other way, and reversing the corners restores the winding without changing
  // the shape.
  float area = 0.0f;
  for (size_t i = 0; i < quad.size(); ++i) {
    const auto& a = quad[i];
    const auto& b = quad[(i + 1) % quad.size()];
    area += a.x * b.y - b.x * a.y;
  }
  if (area < 0.0f) std::reverse(quad.begin(), quad.end());
  juce::Path path;
  path.startNewSubPath(quad[0]);
  for (size_t i = 1; i < quad.size(); ++i) path.lineTo(quad[i]);
  path.closeSubPath();
  path.addEllipse(l.tip.x - l.tipHalfWidth, l.tip.y - l.tipHalfWidth, 2.0f * l.tipHalfWidth, 2.0f * l.tipHalfWidth);
  return path;
}

// Everything of a knob that does not move with its value: the scale, the shadow and stacked side,
// the knurled skirt, the cap with its rings, sheen and rim light, and the value arc's dark track.
void drawKnobFace(juce::Graphics& g, const KnobGeometry& k, float startAngle, float endAngle, bool hero, bool plain) {
  const auto centre = k.centre;
  const float span = endAngle - startAngle;
  const float r = k.capRadius;
  const float b = k.skirtRadius;

  if (!plain) {
    // Same-coloured shapes that never overlap go into one path: one fill instead of many.
    juce::Path major, minor;
    // Seventeen dots divide the sweep into sixteen steps. Dots 0, 8 and 16 are the major ones and
    // mark its start, middle and end.
    for (int dot = 0; dot <= 16; ++dot) {
      const bool isMajor = dot % 8 == 0;
      const float radius = isMajor ? k.majorDotRadius : k.minorDotRadius;
      const auto p = pointOnCircle(centre, k.scaleRadius, startAngle + static_cast<float>(dot) / 16.0f * span);
      (isMajor ? major : minor).addEllipse(p.x - radius, p.y - radius, 2.0f * radius, 2.0f * radius);
    }
    g.setColour(juce::Colour(0xebb9bdb2));
    g.fillPath(major);
    g.setColour(juce::Colour(0xa8b9bdb2));
    g.fillPath(minor);
  }
  g.setColour(juce::Colour(0x21000000));
  // The largest and farthest disc comes first and the smaller ones add to it, so the shadow
  // darkens towards the knob. With a side depth of 6, ring 3 is shifted by (2.1, 6) and ring 1 by
  // (0.7, 2).
  for (int ring = 3; ring >= 1; --ring) {
    const float reach = k.sideDepth * static_cast<float>(ring) / 3.0f;
    fillCircle(g, centre + juce::Point<float>(0.35f * reach, reach), b + static_cast<float>(ring) * k.shadowStep);
  }
  drawSideLayers(g, k.sideDepth, juce::Colour(0xff23261f), juce::Colour(0xff050604),
                 [&](juce::Point<float> shift) { fillCircle(g, centre + shift, b); });

  // The light end is centred up and to the left of the skirt's middle. The extra stop at 55 %
  // makes the shade fall quickly to near black and then level off.
  juce::ColourGradient skirt(juce::Colour(0xff3a3d37), centre.x - 0.44f * b, centre.y - 0.6f * b,
                             juce::Colour(0xff050605), centre.x + b, centre.y + b, true);
  skirt.addColour(0.55, juce::Colour(0xff191b18));
  g.setGradientFill(skirt);
  fillCircle(g, centre, b);

  // Knurling: the grooves facing the top-left catch the light. Grooves of equal shade (the mirror
  // images about the light's axis) share a path, and so do all the dark ones.
  constexpr int kGrooves = 48;
  const auto pi = juce::MathConstants<float>::pi;
  std::array<std::pair<int, juce::Path>, kGrooves> lightGrooves;
  size_t shades = 0;
  juce::Path darkGrooves;
  for (int j = 0; j < kGrooves; ++j) {
    const float angle = static_cast<float>(j) * 2.0f * pi / static_cast<float>(kGrooves);
    // Grooves are 7.5 degrees apart. Groove 42 at 315 degrees faces the top-left and gets light 1,
    // so alpha is 255 * 0.52 = 132.6, rounded to 133. Groove 18 at 135 degrees gets light 0 and
    // only a tenth of full alpha.
    const float light = std::clamp(0.5f + 0.5f * std::cos(angle + pi / 4.0f), 0.0f, 1.0f);
    const int alpha = nearestInt(255.0 * (0.1 + 0.42 * light));
    // Looks for a path that already has this alpha and opens a new one if there is none. Grooves
    // 41 and 43, one step either side of the brightest, share a path this way. Each groove adds at
    // most one shade, so kGrooves slots are always enough.
    size_t shade = 0;
    while (shade < shades && lightGrooves[shade].first != alpha) ++shade;
    if (shade == shades) lightGrooves[shades++].first = alpha;
    addRadialLine(lightGrooves[shade].second, centre, angle, k.grooveInner, k.grooveOuter, k.grooveLightWidth);
    // Half a step further round, 3.75 degrees, so each dark groove lies midway between two light
    // ones.
    addRadialLine(darkGrooves, centre, angle + pi / static_cast<float>(kGrooves), k.grooveInner, k.grooveOuter,
                  k.grooveDarkWidth);
  }
  for (size_t shade = 0; shade < shades; ++shade) {
    g.setColour(juce::Colour::fromRGBA(0xf0, 0xef, 0xe7, static_cast<juce::uint8>(lightGrooves[shade].first)));
    g.fillPath(lightGrooves[shade].second);
  }
  g.setColour(juce::Colour(0x4c000000));
  g.fillPath(darkGrooves);

  g.setColour(juce::Colour(0x8c000000));
  strokeCircle(g, centre, r + 1.5f, k.ringWidth);

  // The factor 0.7071 splits a distance of 0.55 r evenly between x and y: for r = 20 the light's
  // centre lies 7.8 px left of and above the middle.
  juce::ColourGradient cap(juce::Colour(hero ? 0xff8c938b : 0xffb8c0b8), centre.x - 0.55f * r * 0.7071f,
                           centre.y - 0.55f * r * 0.7071f, juce::Colour(hero ? 0xff0f120f : 0xff151815),
                           centre.x + 0.7f * r, centre.y + 0.9f * r, true);
  cap.addColour(0.5, juce::Colour(hero ? 0xff41473f : 0xff5a615a));
  g.setGradientFill(cap);
  fillCircle(g, centre, r);
  // Six faint rings alternate between dark and light, from 0.928 r in to 0.568 r. Rings in the
  // same path are 0.144 r apart, so with a thickness of 0.7 they stay clear of each other, as the
  // even-odd fill needs, while r is above about 4.9.
  juce::Path darkRings, lightRings;
  for (int ring = 1; ring <= 6; ++ring)
    addRing(ring % 2 == 1 ? darkRings : lightRings, centre, r * (1.0f - 0.072f * static_cast<float>(ring)), 0.7f);
  g.setColour(juce::Colour(0x0a000000));
  g.fillPath(darkRings);
  g.setColour(juce::Colour(0x0affffff));
  g.fillPath(lightRings);
  // The sheen's centre lies 0.42 r from the middle on the top-left diagonal. Its white fades to
  // full transparency within 0.95 r, so filling the whole cap leaves the far side unchanged.
  const auto sheenCentre = centre - juce::Point<float>(0.297f * r, 0.297f * r);
  g.setGradientFill(juce::ColourGradient(juce::Colour(hero ? 0x57ffffff : 0x75ffffff), sheenCentre,
                                         juce::Colour(0x00ffffff), sheenCentre + juce::Point<float>(0.95f * r, 0.0f),
                                         true));
  fillCircle(g, centre, r);
  g.setColour(juce::Colour(0xb8000000));
  strokeCircle(g, centre, r, k.capOutlineWidth);
  g.setColour(juce::Colour(hero ? 0x94ffffff : 0xb8ffffff));
  // From -1.6 to 0.6 radians, about -92 to 34 degrees: the light runs from the left over the top
  // and ends short of the right side.
  strokeArc(g, centre, r, -1.6f, 0.6f, k.rimLightWidth);

  if (plain) return;
  // The track lies outside the cap, so the pointer drawn later never crosses it.
  g.setColour(juce::Colour(0x8c000000));
  // The track is 1.6 px wider than the value arc, so 0.8 px of dark shows on either side of the
  // arc.
  strokeArc(g, centre, k.arcRadius, startAngle, endAngle, k.arcWidth + 1.6f);
}

}  // namespace

CorvaneLookAndFeel::CorvaneLookAndFeel() {
  // These act as defaults for the widgets that use this look-and-feel; a colour set on a widget
  // itself still wins.
  for (const auto& entry : kScheme) setColour(entry.id, juce::Colour(entry.argb));
}

CorvaneLookAndFeel::~CorvaneLookAndFeel() = default;

void CorvaneLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool highlighted, bool down) {
  // The icon flag wins when a button carries both flags, and a button with neither becomes a lamp
  // button. The background colour passed in is ignored, so setting a button's colour ids does not
  // change these drawings.
  const bool icon = flag(button, props::utilityIcon);
  if (flag(button, props::hwswitch) && !icon)
    drawHardwareSwitch(g, button, highlighted);
  else if (icon)
    drawIconPlate(g, button, highlighted, down);
  else
    drawLampButton(g, button, highlighted, down);
}

void CorvaneLookAndFeel::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool down) {
  const bool on = button.getToggleState();
  // Tested before the switch flag, in keeping with drawButtonBackground: a button with both flags
  // is drawn as an icon plate and needs its caption here.
  if (flag(button, props::utilityIcon)) {
    const auto geometry = iconPlateGeometry(button.getWidth(), button.getHeight(), down, button.getButtonText());
    g.setFont(uiFont(geometry.captionFontHeight, true));
    g.setColour(juce::Colour(on ? 0xffd9ddd2 : 0xffd9ddd5));
    drawFitted(g, button.getButtonText(), geometry.captionArea, 0.78f);
    return;
  }
  // A hardware switch has already drawn its caption and legends with its background, and a reticle
  // key shows no caption.
  if (flag(button, props::hwswitch) || flag(button, props::reticleKey)) return;
  // Must be given the same `down` as the background pass, because the caption area moves down 1 px
  // with the pressed body.
  const auto geometry = lampButtonGeometry(button.getWidth(), button.getHeight(), down);
  g.setFont(uiFont(LampButtonGeometry::captionFontHeight, true).withExtraKerningFactor(0.09f));
  // The same two shades as captionText in lampButtonColours; keep them in step.
  g.setColour(juce::Colour(on ? 0xff14180f : 0xff2b3026));
  // Two lines are allowed from a button height of 25, where the area's 19 px exceed twice the 9.2
  // px font height. The squeeze limit of 0.76 applies to each line.
  g.drawFittedText(button.getButtonText(), geometry.captionArea, juce::Justification::centred, geometry.captionLines,
                   0.76f);
}

void CorvaneLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box) {
  // The arguments `true` include child components, so the box also lights up while the pointer or
  // the focus is on a label inside it.
  drawComboBoxBody(g, width, height, box.isMouseOverOrDragging(true) || box.hasKeyboardFocus(true));
}

// Takes only a size and a flag, so the body can be drawn without a combo box object.
void CorvaneLookAndFeel::drawComboBoxBody(juce::Graphics& g, int width, int height, bool active) {
  const auto geometry = comboBoxGeometry(width, height);
  const auto corner = ComboBoxGeometry::corner;
  g.setColour(juce::Colour(0x99000000));
  g.fillRoundedRectangle(geometry.shadow, corner);
  g.setGradientFill(juce::ColourGradient(comboBoxTopColour(active), 0.5f, 0.5f, juce::Colour(0xff151911),
                                         static_cast<float>(width) - 0.5f, static_cast<float>(height) - 0.5f, true));
  g.fillRoundedRectangle(geometry.body, corner);
  g.setColour(juce::Colour(0xdb000000));
  g.drawRoundedRectangle(geometry.body, corner, 1.0f);

  const auto well = geometry.well;
  g.setGradientFill(juce::ColourGradient(juce::Colour(0xff30372d), well.getX(), well.getY(), juce::Colour(0xff131713),
                                         well.getX(), well.getBottom(), false));
  g.fillRoundedRectangle(well, ComboBoxGeometry::wellCorner);
  g.setColour(juce::Colour(0x14ffffff));
  g.drawLine(well.getX() + 4.0f, well.getY() + 1.0f, well.getRight() - 4.0f, well.getY() + 1.0f, 0.8f);

  g.setColour(juce::Colour(0x47000000));
  // The arrow zone is a plain rectangle that darkens the well beneath it, so it has to follow the
  // well's fill.
  g.fillRect(geometry.arrowZone);
  if (geometry.separator) {
    g.setColour(juce::Colour(0x4c8d9385));
    g.drawVerticalLine(geometry.separatorX, geometry.separatorTop, geometry.separatorBottom);
  }
  // The chevron is 8 px wide and 4 px high, centred on the arrow zone.
  const auto z = geometry.arrowCentre;
  juce::Path chevron;
  chevron.startNewSubPath(z.x - 4.0f, z.y - 2.0f);
  chevron.lineTo(z.x, z.y + 2.0f);
  chevron.lineTo(z.x + 4.0f, z.y - 2.0f);
  g.setColour(juce::Colour(0xffafc77c));
  g.strokePath(chevron, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::Font CorvaneLookAndFeel::getComboBoxFont(juce::ComboBox&) { return uiFont(12.5f, true); }

void CorvaneLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                                          juce::Slider& slider) {
  const bool vertical = style == juce::Slider::LinearVertical;
  // A linear bar shares the horizontal drawing. The remaining styles, such as those with two or
  // three values, go to the base class, which also gets the minimum and maximum positions that the
  // code below does not use.
  if (!vertical && style != juce::Slider::LinearHorizontal && style != juce::Slider::LinearBar) {
    LookAndFeel_V4::drawLinearSlider(g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    return;
  }
  const auto s = linearSliderGeometry(x, y, width, height, sliderPos, vertical);
  const auto fill = linearSliderFill(slider.isMouseOverOrDragging());
  g.setColour(juce::Colour(0xff596053));
  g.fillRoundedRectangle(s.track, 2.0f);
  if (vertical) {
    g.setColour(juce::Colour(0xff8d9385));
    g.drawRoundedRectangle(s.track, 2.0f, 1.0f);
    // The translucent glow goes down before the solid value bar, which then covers its middle and
    // leaves a soft edge.
    g.setColour(fill.withAlpha(static_cast<juce::uint8>(0x4c)));
    g.fillRoundedRectangle(s.glow, 3.0f);
    g.setColour(fill);
    g.fillRoundedRectangle(s.value, 2.0f);
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffaeb2aa), s.cap.getX(), s.cap.getY(),
                                           juce::Colour(0xff2a3145), s.cap.getX(), s.cap.getBottom(), false));
    g.fillRoundedRectangle(s.cap, 3.0f);
    g.setColour(juce::Colour(0xff151911));
    g.drawRoundedRectangle(s.cap, 3.0f, 1.0f);
    // The grip takes the fill colour and is drawn last, so it stays visible on top of the cap.
    g.setColour(fill);
    g.fillRect(s.grip);
  } else {
    g.setColour(fill.withAlpha(static_cast<juce::uint8>(0x59)));
    g.fillRoundedRectangle(s.glow, 4.0f);
    g.setColour(fill);
    g.fillRoundedRectangle(s.value, 2.0f);
    g.setColour(juce::Colour(0xfff3f2e9));
    fillCircle(g, s.thumbCentre, 5.0f);
    g.setColour(juce::Colour(0xff20251c));
    strokeCircle(g, s.thumbCentre, 5.0f, 1.5f);
  }
}

void CorvaneLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float startAngle, float endAngle, juce::Slider& slider) {
  // Draws the cached face first, then the pointer, and for knobs that are not plain the glow, the
  // value arc and the 70 % mark.
  const bool hero = flag(slider, props::hero);
  const bool plain = flag(slider, props::plainKnob);
  const bool linear = flag(slider, props::linearStatus);
  const auto k =
      knobGeometry(juce::Rectangle<int>(x, y, width, height).toFloat(), sliderPos, startAngle, endAngle, hero);
  const auto centre = k.centre;
  const float span = endAngle - startAngle;
  const float r = k.capRadius;

  {
    // The face is drawn at the origin and moved by whole pixels, so the cached image holds exactly
    // what drawing in place would.
    const juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(x, y);
    // Lists what the face depends on, for example "60x60h:4.0000:8.5000" for a hero knob. The
    // value is left out because drawKnobFace draws nothing that moves with it, so like knobs share
    // one image at different settings. Anything new that changes the face must join the key, or an
    // old image would be shown.
    const juce::String key = juce::String(width) + "x" + juce::String(height) + (hero ? "h" : "") + (plain ? "p" : "") +
                             ":" + juce::String(startAngle, 4) + ":" + juce::String(endAngle, 4);
    // A new key arriving at a full map empties the whole map, and each dropped face is rendered
    // again at its next paint. A key already in the map never triggers this. The check must come
    // before the lookup below, which inserts the key.
    if (knobFaces.size() >= kMaximumKnobFaces && knobFaces.find(key) == knobFaces.end()) knobFaces.clear();
    // The callback runs only when this entry has no image yet or the pixel scale has changed, and
    // always before draw returns, so capturing locals by reference is valid.
    knobFaces[key].draw(g, width, height, key, [&](juce::Graphics& face) {
      drawKnobFace(
          face,
          knobGeometry(juce::Rectangle<int>(0, 0, width, height).toFloat(), sliderPos, startAngle, endAngle, hero),
          startAngle, endAngle, hero, plain);
    });
  }

  // The pointer's shadow goes first; the light line is then moved 0.5 px left and 0.6 px up, so
  // the shadow shows at its lower right.
  g.setColour(juce::Colour(0xc7000000));
  radialLine(g, centre, k.valueAngle, 0.12f * r, 0.82f * r, k.pointerShadowWidth);
  g.setColour(juce::Colour(0xf2f3f2e9));
  radialLine(g, centre + juce::Point<float>(-0.5f, -0.6f), k.valueAngle, 0.12f * r, 0.82f * r, k.pointerWidth);

  if (plain) return;
  // The status comes from the setting alone and hovering brightens it afterwards, so the pointer
  // never changes which colour band applies.
  const auto status = statusColour(sliderPos, linear);
  const auto value = valueColour(status.colour, slider.isMouseOverOrDragging());
  // The glow is 4.5 px wider than the arc and lies under it, so 2.25 px shows on each side.
  if (status.glow) {
    g.setColour(value.withAlpha(static_cast<juce::uint8>(0x52)));
    strokeArc(g, centre, k.arcRadius, startAngle, k.valueAngle, k.arcWidth + 4.5f);
  }
  g.setColour(value);
  // When the value angle does not pass the start angle, strokeArc draws nothing and only the dark
  // track remains.
  strokeArc(g, centre, k.arcRadius, startAngle, k.valueAngle, k.arcWidth);
  if (status.seventyPercentMark) {
    // Drawn last so that the arc cannot hide it. With a sweep of 5 radians it stands 3.5 radians
    // after the start. It reaches further inwards than outwards from the arc's middle, and its
    // green is the one statusColour arrives at for 0.7.
    g.setColour(juce::Colour(0xff2ed16b));
    radialLine(g, centre, startAngle + 0.7f * span, k.arcRadius - k.arcWidth, k.arcRadius + 0.6f * k.arcWidth,
               k.markWidth);
  }
}

juce::Slider::SliderLayout CorvaneLookAndFeel::getSliderLayout(juce::Slider& slider) {
  // Names the V2 layout explicitly. The slider area it returns is what the framework passes to the
  // draw methods as x, y, width and height, so a change here also changes the knob's size and its
  // cache key.
  return LookAndFeel_V2::getSliderLayout(slider);
}

// Paints caption, slot, lever, block, lamp and legends in that order, then the hover ring. The
// block follows the lever and so covers any part of it that lies beneath.
void CorvaneLookAndFeel::drawHardwareSwitch(juce::Graphics& g, juce::Button& button, bool highlighted) {
  const auto s = hardwareSwitchGeometry(readSwitchState(button));

  if (s.captionShown) {
    g.setFont(uiFont(7.2f, true).withExtraKerningFactor(0.04f));
    g.setColour(s.captionColour);
    drawFitted(g, button.getButtonText(), s.captionArea, 0.62f);
  }

  g.setColour(juce::Colour(0x9e000000));
  g.fillRoundedRectangle(s.slot, s.slotCorner);

  const auto& lever = s.lever;
  const auto path = leverPath(lever);
  g.setColour(juce::Colour(0x8c000000));
  // The lever's own path, shifted and filled with translucent black, serves as its shadow, so the
  // two shapes cannot drift apart.
  g.fillPath(path, juce::AffineTransform::translation(1.0f, 1.2f));
  g.setGradientFill(chromeFlipped(lever.chromeBox, lever.chromeFlipped));
  g.fillPath(path);
  g.setColour(juce::Colour(0xcc000000));
  g.strokePath(path, juce::PathStrokeType(0.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
  // The highlight may be missing, and this test guards the dereference below. The lamp's glint is
  // handled the same way.
  if (lever.highlight) {
    g.setColour(lever.highlightColour);
    g.drawLine(*lever.highlight, 0.9f);
  }

  const auto block = s.block;
  const float k = s.blockCorner;
  if (s.blockSideLayers) {
    // Deepest layer first: layer 5 is shifted by (1.55, 2.5) and has the full dark colour, since
    // 0.2 * 5 = 1. Layer 1, just under the face, is shifted by (0.31, 0.5).
    for (int j = 5; j >= 1; --j) {
      const float jf = static_cast<float>(j);
      g.setColour(juce::Colour(0xff2a2f33).interpolatedWith(juce::Colour(0xff090b0d), 0.2f * jf));
      g.fillRoundedRectangle(block.translated(0.31f * jf, 0.5f * jf), k);
    }
  }
  g.setGradientFill(chromeFlipped(block, true));
  g.fillRoundedRectangle(block, k);
  if (s.blockSideLayers) {
    g.setColour(juce::Colour(0xbfffffff));
    g.drawRoundedRectangle(block.reduced(0.4f), k, 0.7f);
  }
  g.setColour(juce::Colour(0xe6000000));
  g.drawRoundedRectangle(block, k, 0.9f);

  const auto lamp = s.lampCentre;
  const float d = s.lampDiameter;
  g.setColour(juce::Colour(0xd1000000));
  fillCircle(g, lamp, (d + 2.4f) / 2.0f);
  // Unlike on the lamp button, the half-transparent glow goes over the bezel, so it tints the dark
  // rim as well as the area around it. The lens is drawn afterwards and covers the middle.
  if (s.lampLit) {
    g.setColour(s.accent.withAlpha(static_cast<juce::uint8>(0x80)));
    fillCircle(g, lamp, (d + 5.2f) / 2.0f);
  }
  if (s.lensGradient)
    g.setGradientFill(juce::ColourGradient(s.lensLight, lamp.x - d / 2.0f, lamp.y - d / 2.0f, s.lensDark,
                                           lamp.x + d / 2.0f, lamp.y + d / 2.0f, false));
  else
    g.setColour(s.lensLight);
  fillCircle(g, lamp, d / 2.0f);
  if (s.glint) {
    g.setColour(s.glintColour);
    g.fillEllipse(*s.glint);
  }

  g.setFont(uiFont(s.legendFontHeight, true).withExtraKerningFactor(s.legendKerning));
  for (const auto& legend : s.legends) {
    g.setColour(legend.colour);
    // Fitted legends may be narrowed down to the geometry's squeeze limit; the others keep their
    // width and end in an ellipsis when they do not fit.
    if (s.legendsFitted)
      drawFitted(g, legend.text, legend.area, s.legendSqueeze);
    else
      g.drawText(legend.text, legend.area, juce::Justification::centred, true);
  }

  // Comes last so that no part of the switch covers the ring.
  if (highlighted) {
    g.setColour(juce::Colour(0x47d9ddd2));
    g.drawRoundedRectangle(s.hoverRing, s.hoverCorner, 1.2f);
  }
}

// Builds a vertical chrome gradient within `r`. Unflipped it runs from dark at the top through the
// brightest point at 83 % to pale at the bottom; flipped it is the mirror image, with the
// brightest point at 1 - 0.83 = 0.17.
juce::ColourGradient CorvaneLookAndFeel::chromeFlipped(juce::Rectangle<float> r, bool flipped) {
  const juce::Colour dark(0xff848d95), bright(0xfffdfefe), pale(0xffe4eaef);
  juce::ColourGradient gradient(flipped ? pale : dark, r.getX(), r.getY(), flipped ? dark : pale, r.getX(),
                                r.getBottom(), false);
  gradient.addColour(flipped ? 0.17 : 0.83, bright);
  return gradient;
}

}  // namespace corvane::ui
