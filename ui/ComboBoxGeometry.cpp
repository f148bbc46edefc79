/*
 * Derives the combo box's parts from its size, working inwards from body to well to arrow zone.
 */
#include "ui/ComboBoxGeometry.h"

#include <algorithm>

#include "ui/Rounding.h"

namespace corvane::ui {

ComboBoxGeometry comboBoxGeometry(int width, int height) {
  ComboBoxGeometry c;
  const auto w = std::max(static_cast<float>(width) - 1.0f, 0.0f);
  const auto h = std::max(static_cast<float>(height) - 1.0f, 0.0f);
  c.body = {0.5f, 0.5f, w, h};
  c.shadow = c.body.translated(0.0f, 2.0f);
  c.well = {2.7f, 2.7f, std::max(w - 4.4f, 0.0f), std::max(h - 4.4f, 0.0f)};
  // At width 100 the well is 94.6 px wide and the zone 20.8 px; the 25 px limit takes over once
  // the well passes about 113.6 px.
  const auto zoneWidth = std::min(0.22f * c.well.getWidth(), 25.0f);
  c.arrowZone = {c.well.getRight() - zoneWidth, c.well.getY(), zoneWidth, c.well.getHeight()};
  c.separatorX = nearestInt(c.arrowZone.getX());
  c.separatorTop = c.well.getY() + 3.0f;
  c.separatorBottom = c.well.getBottom() - 3.0f;
  c.separator = c.separatorBottom > c.separatorTop;
  c.arrowCentre = c.arrowZone.getCentre();
  return c;
}

juce::Colour comboBoxTopColour(bool active) { return juce::Colour(active ? 0xf0aeb2aa : 0xb8aeb2aa); }

}  // namespace corvane::ui
