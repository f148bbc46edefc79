#pragma once
// A display's unchanging layers (shadow, gradient body, border, grid) drawn once into an image and
// reused while the size, the context's pixel scale and the caller's key stay the same. Filling a
// radial gradient costs more than everything else such a display draws per tick; one image blend
// costs a fraction of it.
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace corvane::ui {

class LayerCache {
 public:
  /** Draws the cached layers at the origin, first redrawing them with `drawLayers(juce::Graphics&)`
      (in the same coordinates as `g`) when the size, the pixel scale or `key` changed. */
  template <typename DrawLayers>
  void draw(juce::Graphics& g, int width, int height, std::uint64_t key, DrawLayers&& drawLayers) {
    if (width <= 0 || height <= 0) return;
    if (renew(g, width, height, key)) {
      juce::Graphics layers(image);
      layers.addTransform(juce::AffineTransform::scale(cachedScale));
      drawLayers(layers);
    }
    blit(g);
  }

  /** Forgets the image; the next draw redraws the layers. */
  void clear() noexcept { image = {}; }

 private:
  /** True, with a new blank image, when the layers must be drawn again. */
  bool renew(juce::Graphics& g, int width, int height, std::uint64_t key);
  void blit(juce::Graphics& g) const;

  juce::Image image;
  int cachedWidth = 0;
  int cachedHeight = 0;
  float cachedScale = 0.0f;
  std::uint64_t cachedKey = 0;
};

}  // namespace corvane::ui
