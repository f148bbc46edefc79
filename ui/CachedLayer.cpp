/*
 * Decides when a cached image is stale, allocates a new one at pixel scale and composites it back
 * at widget size.
 */
#include "ui/CachedLayer.h"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

bool CachedLayer::needsRender(int width, int height, float scale, const juce::String& key) const {
  return image.isNull() || width != imageWidth || height != imageHeight || scale != imageScale || key != imageKey;
}

juce::Image& CachedLayer::prepare(int width, int height, float scale, const juce::String& key) {
  imageWidth = width;
  imageHeight = height;
  imageScale = scale;
  imageKey = key;
  // Cleared to transparent and rounded up: 41 px at scale 1.5 needs ceil(61.5) = 62 pixels. An
  // empty widget still gets one pixel.
  image = juce::Image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(static_cast<float>(width) * scale))),
                      std::max(1, static_cast<int>(std::ceil(static_cast<float>(height) * scale))), true);
  return image;
}

void CachedLayer::composite(juce::Graphics& g, int width, int height) const {
  if (image.isNull() || width <= 0 || height <= 0) return;
  g.setOpacity(1.0f);
  if (imageScale == 1.0f) {
    g.drawImageAt(image, 0, 0);
    return;
  }
  g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / imageScale), false);
}

}  // namespace corvane::ui
