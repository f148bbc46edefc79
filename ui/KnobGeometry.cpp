/*
 * Derives a knob's measurements from its drawing area, with a second, heavier set of constants for
 * hero knobs; cap, skirt, grooves and arc all follow from the outer radius, so that is computed
 * first.
 */
#include "ui/KnobGeometry.h"

#include <algorithm>
#include <cmath>

#include "ui/SideLayers.h"

namespace corvane::ui {

KnobGeometry knobGeometry(juce::Rectangle<float> area, float sliderPos, float startAngle, float endAngle, bool hero) {
  KnobGeometry k;
  const float margin = hero ? 2.0f : 3.0f;
  k.centre = area.getCentre();
  // The shorter side sets the size: a plain knob in 60 by 80 gets radius 28.5, cap 20.52 and skirt
  // 25.32.
  k.outerRadius = std::max(std::min(area.getWidth(), area.getHeight()) - margin, 18.0f) / 2.0f;
  k.capRadius = 0.72f * k.outerRadius;
  k.skirtRadius = k.capRadius + (hero ? 6.0f : 4.8f);
  k.shadowStep = hero ? 3.4f : 2.2f;
  k.sideDepth = hero ? 5.5f : 3.5f;
  k.sideLayers = sideLayerCount(k.sideDepth);
  k.valueAngle = startAngle + sliderPos * (endAngle - startAngle);
  k.scaleRadius = k.outerRadius - 1.8f;
  k.majorDotRadius = hero ? 2.2f : 1.7f;
  k.minorDotRadius = hero ? 1.35f : 1.0f;
  k.grooveInner = k.skirtRadius - (hero ? 4.4f : 3.4f);
  k.grooveOuter = k.skirtRadius - 0.6f;
  k.grooveLightWidth = hero ? 1.1f : 0.85f;
  k.grooveDarkWidth = hero ? 0.8f : 0.6f;
  k.ringWidth = hero ? 2.6f : 1.8f;
  k.capOutlineWidth = hero ? 2.2f : 1.5f;
  k.rimLightWidth = hero ? 1.8f : 1.2f;
  k.pointerShadowWidth = hero ? 3.6f : 2.7f;
  k.pointerWidth = hero ? 2.0f : 1.5f;
  k.arcRadius = k.outerRadius - 1.0f;
  k.arcWidth = hero ? 5.0f : 3.6f;
  k.markWidth = hero ? 2.6f : 2.0f;
  return k;
}

// Screen y grows downwards, hence the minus before the cosine: angle 0 lands straight above the
// centre, a quarter turn to its right.
juce::Point<float> pointOnCircle(juce::Point<float> centre, float radius, float angle) {
  return {centre.x + radius * std::sin(angle), centre.y - radius * std::cos(angle)};
}

}  // namespace corvane::ui
