#pragma once
// The faceplate's camouflage: four layers of translucent wobbly ellipses placed by CamoGenerator
// over an area. Painted behind the control strip, the main panel and the settings panel's card.
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace corvane::editor {

/** One blob of the texture: a ten-pointed ellipse of radius aspect·size across and size down,
    each of its vertices pushed in or out by its own factor. */
struct CamoBlob {
  juce::Point<float> centre;
  float size = 0.0f;
  float aspect = 0.0f;
  std::array<float, 10> radiusFactors{};
  juce::Colour colour;
};

/** Every blob of the texture over `area`, in drawing order (46 of them); none for an empty area.
    The blobs reach beyond the area: callers clip. */
[[nodiscard]] std::vector<CamoBlob> organicCamoBlobs(juce::Rectangle<float> area);

/** Vertex k (0..9) of the blob, at k·36 degrees around its centre. */
[[nodiscard]] juce::Point<float> camoBlobVertex(const CamoBlob& blob, int k);

/** The blob's closed outline: quadratic curves through the midpoints of neighbouring vertices,
    each vertex serving as the control point between them. */
[[nodiscard]] juce::Path camoBlobOutline(const CamoBlob& blob);

/** Paints the texture over `area`; identical on every call for the same area, and moving the
    area moves the texture with it. Nothing for an empty area. */
void drawOrganicCamo(juce::Graphics& g, juce::Rectangle<float> area);

}  // namespace corvane::editor
