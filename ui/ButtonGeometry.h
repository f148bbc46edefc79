#pragma once
// Geometry and colours of the look-and-feel's two push-button drawings: the illuminated lamp button
// of the faceplate and the small icon plate of the top-row utility buttons.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

struct LampButtonGeometry {
  juce::Rectangle<float> body;  // sinks by 1.2 px while pressed
  float corner = 0.0f;
  bool dropShadow = true;  // none while pressed
  float sideDepth = 0.0f;
  int sideLayers = 0;  // seven at rest, two while pressed
  juce::Rectangle<float> plate;
  float plateCorner = 0.0f;
  juce::Point<float> lampCentre;
  float lampDiameter = 0.0f;
  juce::Rectangle<int> captionArea;  // keeps the caption clear of the lamp
  static constexpr float captionFontHeight = 9.2f;
  int captionLines = 1;  // two where the area holds two, for captions too wide for one
};

/** The lamp button's geometry in a `width` × `height` button, pressed while `down`. */
[[nodiscard]] LampButtonGeometry lampButtonGeometry(int width, int height, bool down);

struct LampButtonColours {
  juce::Colour lamp;
  bool lit = false;  // lit while on, and while pressed even when off
  juce::Colour faceLight;
  juce::Colour plateTop, plateBottom;
  juce::Colour bevelTop, bevelLeft;
  juce::Colour plateOutline;
  float plateOutlineWidth = 0.0f;
  juce::Colour lensLight, lensDark;
  juce::Colour glint;
  juce::Colour captionText;
};

[[nodiscard]] LampButtonColours lampButtonColours(bool redActive, bool on, bool highlighted, bool down);

struct IconPlateGeometry {
  juce::Rectangle<float> plate;  // shifted by (0.62, 1.0) while pressed
  static constexpr float corner = 3.5f;
  juce::Rectangle<int> captionArea;
  float captionFontHeight = 12.0f;  // "TIP" is a word and gets a smaller face than the glyphs
};

/** The icon plate's geometry in a `width` × `height` button showing `caption`. */
[[nodiscard]] IconPlateGeometry iconPlateGeometry(int width, int height, bool down, const juce::String& caption);

/** The icon plate's accent: olive while on, grey while off, a little brighter under the pointer. */
[[nodiscard]] juce::Colour iconPlateAccent(bool on, bool highlighted);

}  // namespace corvane::ui
