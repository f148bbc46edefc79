/*
 * Turns a button's size and state into plain structs of rectangles, radii and colours that the
 * look-and-feel paints from. Nothing is drawn or remembered here, so the background and caption
 * passes can each ask again and agree, provided they pass the same size and pressed state.
 */
#include "ui/ButtonGeometry.h"

#include <algorithm>

#include "ui/ControlColours.h"
#include "ui/SideLayers.h"

namespace corvane::ui {

LampButtonGeometry lampButtonGeometry(int width, int height, bool down) {
  LampButtonGeometry b;
  // Held at zero, so a button smaller than the 1.2 px margin gives an empty body, not a negative
  // size.
  const auto w = std::max(static_cast<float>(width) - 1.2f, 0.0f);
  const auto h = std::max(static_cast<float>(height) - 1.2f, 0.0f);
  b.body = {0.6f, down ? 1.8f : 0.6f, w, h};
  b.corner = std::min(0.16f * h, 5.0f);
  b.dropShadow = !down;
  b.sideDepth = down ? 1.2f : 3.8f;
  b.sideLayers = sideLayerCount(b.sideDepth);
  b.plate = b.body.reduced(2.3f);  // the framework holds the size at 0
  // At height 26, h is 24.8, the body corner 3.97 and the plate corner 2.27; the 1.5 floor applies
  // once the body corner drops below 3.2.
  b.plateCorner = std::max(b.corner - 1.7f, 1.5f);
  b.lampDiameter = std::clamp(0.14f * h, 3.4f, 5.2f);
  b.lampCentre = {b.plate.getRight() - 6.0f, b.plate.getY() + 6.0f};
  // At width 80 the caption spans x 7 to 67, while the lamp's centre lies at 71.1 and its radius
  // is at most 2.6.
  b.captionArea = {7, 3, std::max(std::max(width - 14, 0) - 6, 0), std::max(height - 6, 0)};
  if (down) b.captionArea.translate(0, 1);
  // A caption too wide for one line even squeezed (the page switches' "TONE / AIR" and "SPACE FX")
  // would lose its end to an ellipsis; a button tall enough takes it on two lines instead. Captions
  // that fit on one line keep it.
  b.captionLines =
      static_cast<float>(b.captionArea.getHeight()) >= 2.0f * LampButtonGeometry::captionFontHeight ? 2 : 1;
  return b;
}

LampButtonColours lampButtonColours(bool redActive, bool on, bool highlighted, bool down) {
  LampButtonColours c;
  c.lamp = lampColour(redActive);
  // Lit is wider than on: plate, outline and caption follow `on`, only the lamp's lens and glint
  // follow `lit`.
  c.lit = down || on;
  c.faceLight = juce::Colour(highlighted ? 0xfaaeb2aa : 0xdbaeb2aa);
  if (redActive && on) {
    c.plateTop = juce::Colour(0xfff59e9e);
    c.plateBottom = juce::Colour(0xfff17272);
  } else if (on) {
    c.plateTop = juce::Colour(0xffeef1e2);
    c.plateBottom = juce::Colour(0xffc3caae);
  } else {
    c.plateTop = juce::Colour(0xffdfe2d4);
    c.plateBottom = juce::Colour(0xffabb0a0);
  }
  // Applied after the plate colours are chosen, so hovering brightens whichever pair is in use.
  if (highlighted) {
    c.plateTop = c.plateTop.brighter(0.1f);
    c.plateBottom = c.plateBottom.brighter(0.06f);
  }
  c.bevelTop = juce::Colour(on ? 0xb8ffffff : 0x99ffffff);
  c.bevelLeft = juce::Colour(on ? 0x75ffffff : 0x61ffffff);
  c.plateOutline = on ? c.lamp.darker(0.35f).withAlpha(static_cast<juce::uint8>(0xeb)) : juce::Colour(0x85000000);
  c.plateOutlineWidth = on ? 1.25f : 0.75f;
  c.lensLight = c.lit ? c.lamp.brighter(0.42f) : juce::Colour(0xff343731);
  c.lensDark = c.lit ? c.lamp.darker(0.36f) : juce::Colour(0xff111311);
  c.glint = juce::Colour(c.lit ? 0x9effffff : 0x1fffffff);
  c.captionText = juce::Colour(on ? 0xff14180f : 0xff2b3026);
  return c;
}

IconPlateGeometry iconPlateGeometry(int width, int height, bool down, const juce::String& caption) {
  IconPlateGeometry p;
  p.plate = {0.75f, 0.75f, std::max(static_cast<float>(width) - 1.5f, 0.0f),
             std::max(static_cast<float>(height) - 1.5f, 0.0f)};
  if (down) p.plate.translate(0.62f, 1.0f);
  p.captionArea = {3, 2, std::max(width - 6, 0), std::max(height - 4, 0)};
  if (down) p.captionArea.translate(0, 1);
  p.captionFontHeight = caption == "TIP" ? 8.4f : 12.0f;
  return p;
}

juce::Colour iconPlateAccent(bool on, bool highlighted) {
  const juce::Colour accent(on ? 0xffa8b878 : 0xffaeb2aa);
  return highlighted ? accent.brighter(0.16f) : accent;
}

}  // namespace corvane::ui
