#pragma once
// The faceplate's recurring shapes: the hexagon of the maker's badge and the sunken wells that
// hold the displays, the meters and the capture and protection controls.
#include <juce_graphics/juce_graphics.h>

namespace corvane::editor {

/** A closed regular hexagon: vertex k at the angle rotation − π/2 + k·π/3, so that with rotation 0
    vertex 0 stands straight above the centre and two sides are vertical. */
[[nodiscard]] juce::Path hexagonAt(juce::Point<float> centre, float radius, float rotation);

/** A sunken well over `r` with rounded corners: drop shadow, dark body, inner shadow at the top and
    the left, a light edge at the bottom and the right, a pale rim of at least 0.68 opacity and a
    dark inner line. Nothing for an empty rectangle. */
void drawWell(juce::Graphics& g, juce::Rectangle<int> r, float corner, float rimAlpha);

}  // namespace corvane::editor
