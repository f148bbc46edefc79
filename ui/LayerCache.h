#pragma once
// A display's unchanging layers (shadow, gradient body, border, grid) drawn once into an image and
// reused while the size, the context's pixel scale and the caller's key stay the same. Filling a
// radial gradient costs more than everything else such a display draws per tick; one image blend
// costs a fraction of it.
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <functional>

namespace corvane::ui {

class LayerCache {
 public:
  /** Draws the cached layers at the origin, first redrawing them with `drawLayers` (in the same
      coordinates as `g`) when the size, the pixel scale or `key` changed. */
  void draw(juce::Graphics& g, int width, int height, std::uint64_t key,
            const std::function<void(juce::Graphics&)>& drawLayers);

  /** Forgets the image; the next draw redraws the layers. */
  void clear() noexcept { image = {}; }

 private:
  juce::Image image;
  int cachedWidth = 0;
  int cachedHeight = 0;
  float cachedScale = 0.0f;
  std::uint64_t cachedKey = 0;
};

}  // namespace corvane::ui
