/*
 * Keeps one software image matched to the size, pixel scale and key it was drawn for. renew
 * decides whether that image still fits and blit puts it on screen at logical size, so renew has
 * to come first.
 */
#include "ui/LayerCache.h"

#include <algorithm>
#include <cmath>

namespace corvane::ui {

bool LayerCache::renew(juce::Graphics& g, int width, int height, std::uint64_t key) {
  // Drawn at the context's own pixel density, so that a scaled context gets sharp layers.
  const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
  if (image.isValid() && width == cachedWidth && height == cachedHeight && scale == cachedScale && key == cachedKey)
    return false;
  // Rounded up so that a fractional edge still fits: 101 at scale 1.5 gives 152 pixels, not 151.
  image = juce::Image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(static_cast<float>(width) * scale))),
                      std::max(1, static_cast<int>(std::ceil(static_cast<float>(height) * scale))), true,
                      juce::SoftwareImageType());
  cachedWidth = width;
  cachedHeight = height;
  cachedScale = scale;
  cachedKey = key;
  return true;
}

void LayerCache::blit(juce::Graphics& g) const {
  if (cachedScale == 1.0f)
    g.drawImageAt(image, 0, 0);
  else
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / cachedScale));
}

}  // namespace corvane::ui
