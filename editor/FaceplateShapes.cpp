/*
 * Builds the badge's hexagon as a path and paints sunken wells straight into the graphics context.
 * A well is layered from the outside in: shadow, body, edge lines, rim and inner line, each partly
 * covering the one before. Neither function keeps state, but drawWell leaves its last colour set
 * in the context.
 */
#include "editor/FaceplateShapes.h"

#include <algorithm>
#include <cmath>

namespace corvane::editor {

juce::Path hexagonAt(juce::Point<float> centre, float radius, float rotation) {
  juce::Path hexagon;
  for (int k = 0; k < 6; ++k) {
    // With y pointing down, the vertices run clockwise: centre (50, 50) and radius 10 give (50,
    // 40), then about (58.7, 45).
    const float angle =
        rotation - juce::MathConstants<float>::halfPi + static_cast<float>(k) * juce::MathConstants<float>::pi / 3.0f;
    const juce::Point<float> vertex(centre.x + radius * std::cos(angle), centre.y + radius * std::sin(angle));
    if (k == 0)
      hexagon.startNewSubPath(vertex);
    else
      hexagon.lineTo(vertex);
  }
  hexagon.closeSubPath();
  return hexagon;
}

void drawWell(juce::Graphics& g, juce::Rectangle<int> r, float corner, float rimAlpha) {
  if (r.isEmpty()) return;
  const auto well = r.toFloat();
  const float x = well.getX();
  const float y = well.getY();
  const float right = well.getRight();
  const float bottom = well.getBottom();

  g.setColour(juce::Colour(0xbd000000));
  g.fillRoundedRectangle(well.translated(0.0f, 4.0f), corner);

  juce::ColourGradient body(juce::Colour(0xff242a22), x, y, juce::Colour(0xff070907), x, bottom, false);
  // Most of the darkening happens in the top 24 percent, which makes the well look deep.
  body.addColour(0.24, juce::Colour(0xff11150f));
  g.setGradientFill(body);
  g.fillRoundedRectangle(well, corner);

  // The inner shadow: a stroke whose outer edge lies on the well's top and left edges.
  constexpr float kShadow = 2.852f;
  g.setColour(juce::Colour(0xb8000000));
  g.drawLine(x + corner, y + kShadow / 2.0f, right - corner, y + kShadow / 2.0f, kShadow);
  g.drawLine(x + kShadow / 2.0f, y + corner, x + kShadow / 2.0f, bottom - corner, kShadow);

  g.setColour(juce::Colour(0x1affffff));
  g.drawLine(x + corner, bottom - 0.8f, right - corner, bottom - 0.8f, 1.0f);
  g.drawLine(right - 0.8f, y + corner, right - 0.8f, bottom - corner, 1.0f);

  // The larger value wins: a rimAlpha of 0.54 is drawn at 0.68, one of 0.8 as given.
  g.setColour(juce::Colour(0xff8d9385).withAlpha(std::max(rimAlpha, 0.68f)));
  g.drawRoundedRectangle(well, corner, 1.1f);

  g.setColour(juce::Colour(0xdb000000));
  // Inset by 2 with a tighter radius, 5.5 for a corner of 7, to follow the rim; sizes stop at zero
  // in wells under 4 pixels.
  g.drawRoundedRectangle(
      {x + 2.0f, y + 2.0f, std::max(well.getWidth() - 4.0f, 0.0f), std::max(well.getHeight() - 4.0f, 0.0f)},
      std::max(corner - 1.5f, 1.0f), 0.9f);
}

}  // namespace corvane::editor
