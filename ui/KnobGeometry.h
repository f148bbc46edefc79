#pragma once
// The rotary knob's geometry from the slider's drawing area, value and kind: every radius, width and
// angle the look-and-feel's knob painter uses. The knob and editor code read the same numbers when
// they place things around a knob.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct KnobGeometry {
  juce::Point<float> centre;
  float outerRadius = 9.0f;  // R: never below 9 px, so a tiny slider still gets a knob
  float capRadius = 0.0f;    // r = 0.72·R
  float skirtRadius = 0.0f;  // the knurled skirt around the cap
  float shadowStep = 0.0f;   // growth of each drop-shadow ring
  float sideDepth = 0.0f;    // depth of the stacked side
  int sideLayers = 0;
  float valueAngle = 0.0f;   // 0 at twelve o'clock, clockwise
  float scaleRadius = 0.0f;  // the circle the scale dots sit on
  float majorDotRadius = 0.0f, minorDotRadius = 0.0f;
  float grooveInner = 0.0f, grooveOuter = 0.0f, grooveLightWidth = 0.0f, grooveDarkWidth = 0.0f;
  float ringWidth = 0.0f;
  float capOutlineWidth = 0.0f, rimLightWidth = 0.0f;
  float pointerShadowWidth = 0.0f, pointerWidth = 0.0f;
  float arcRadius = 0.0f;  // the value arc and its track
  float arcWidth = 0.0f;   // u
  float markWidth = 0.0f;  // the 70 % mark
};

/** The geometry of a knob drawn in `area` at `sliderPos` (0…1) between the two rotary angles. */
[[nodiscard]] KnobGeometry knobGeometry(juce::Rectangle<float> area, float sliderPos, float startAngle, float endAngle,
                                        bool hero);

/** The point at `angle` (0 at twelve o'clock, clockwise) and `radius` about `centre`. */
[[nodiscard]] juce::Point<float> pointOnCircle(juce::Point<float> centre, float radius, float angle);

}  // namespace corvane::ui
