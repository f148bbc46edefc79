/*
 * Builds a repeatable pattern of translucent blobs and fills it back to front. organicCamoBlobs
 * draws each blob's place, size and shape from a generator, camoBlobVertex turns a blob's factors
 * into points, and camoBlobOutline joins these into the smooth path that drawOrganicCamo fills.
 */
#include "editor/OrganicCamo.h"

#include <cmath>

#include "editor/CamoGenerator.h"

namespace corvane::editor {

namespace {

struct CamoLayer {
  juce::uint32 argb;
  int blobs;
  float smallestSize;
  float largestSize;
};

// Dark olive at the back, then moss, stone and a faint highlight: each layer fewer, smaller and
// lighter blobs, so the lower layers show through.
constexpr std::array<CamoLayer, 4> kLayers{{
    {0xe6343b2d, 12, 40.0f, 96.0f},
    {0xa366734d, 15, 34.0f, 82.0f},
    {0x529b9f96, 11, 26.0f, 64.0f},
    {0x2be7e7df, 8, 20.0f, 52.0f},
}};

constexpr float kSmallestAspect = 0.55f;
constexpr float kLargestAspect = 1.55f;

}  // namespace

std::vector<CamoBlob> organicCamoBlobs(juce::Rectangle<float> area) {
  std::vector<CamoBlob> blobs;
  if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f) return blobs;
  // A new generator per call, shared by all layers, lets the same area give the same pattern
  // again.
  CamoGenerator random;
  for (const auto& layer : kLayers) {
    for (int i = 0; i < layer.blobs; ++i) {
      CamoBlob blob;
      // Each blob takes 14 draws in a fixed order: two for place, one for size, one for aspect,
      // ten for the factors. An added or swapped draw changes the pattern.
      const float across = random.next();
      const float down = random.next();
      blob.centre = {area.getX() + across * area.getWidth(), area.getY() + down * area.getHeight()};
      // In the first layer a draw of 0.5 gives 40 + 0.5 * 56 = 68.
      blob.size = layer.smallestSize + random.next() * (layer.largestSize - layer.smallestSize);
      blob.aspect = kSmallestAspect + random.next() * (kLargestAspect - kSmallestAspect);
      for (auto& factor : blob.radiusFactors) factor = 0.72f + 0.52f * random.next();
      blob.colour = juce::Colour(layer.argb);
      blobs.push_back(blob);
    }
  }
  return blobs;
}

juce::Point<float> camoBlobVertex(const CamoBlob& blob, int k) {
  const float angle = static_cast<float>(k) * juce::MathConstants<float>::twoPi / 10.0f;
  const float factor = blob.radiusFactors[static_cast<std::size_t>(k)];
  return {blob.centre.x + std::cos(angle) * blob.aspect * blob.size * factor,
          blob.centre.y + std::sin(angle) * blob.size * factor};
}

juce::Path camoBlobOutline(const CamoBlob& blob) {
  std::array<juce::Point<float>, 10> vertices;
  for (int k = 0; k < 10; ++k) vertices[static_cast<std::size_t>(k)] = camoBlobVertex(blob, k);
  const auto midpoint = [&](int a, int b) {
    const auto p = vertices[static_cast<std::size_t>(a)];
    const auto q = vertices[static_cast<std::size_t>(b)];
    return juce::Point<float>((p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f);
  };
  juce::Path outline;
  // Starts halfway between vertices 9 and 0. For j = 1 the curve bends towards vertex 0 and ends
  // between 0 and 1; j = 10 wraps round to the start. Joining at midpoints keeps the direction
  // continuous, so no corner shows.
  outline.startNewSubPath(midpoint(9, 0));
  for (int j = 1; j <= 10; ++j) outline.quadraticTo(vertices[static_cast<std::size_t>(j - 1)], midpoint(j - 1, j % 10));
  outline.closeSubPath();
  return outline;
}

void drawOrganicCamo(juce::Graphics& g, juce::Rectangle<float> area) {
  for (const auto& blob : organicCamoBlobs(area)) {
    g.setColour(blob.colour);
    g.fillPath(camoBlobOutline(blob));
  }
}

}  // namespace corvane::editor
