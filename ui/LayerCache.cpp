#include "ui/LayerCache.h"

#include <cmath>

namespace corvane::ui {

void LayerCache::draw(juce::Graphics& g, int width, int height, std::uint64_t key,
                      const std::function<void(juce::Graphics&)>& drawLayers) {
  if (width <= 0 || height <= 0) return;
  // Drawn at the context's own pixel density, so that a scaled context gets sharp layers.
  const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
  if (image.isNull() || width != cachedWidth || height != cachedHeight || scale != cachedScale || key != cachedKey) {
    image = juce::Image(juce::Image::ARGB, std::max(1, static_cast<int>(std::ceil(static_cast<float>(width) * scale))),
                        std::max(1, static_cast<int>(std::ceil(static_cast<float>(height) * scale))), true,
                        juce::SoftwareImageType());
    juce::Graphics layers(image);
    layers.addTransform(juce::AffineTransform::scale(scale));
    drawLayers(layers);
    cachedWidth = width;
    cachedHeight = height;
    cachedScale = scale;
    cachedKey = key;
  }
  if (scale == 1.0f)
    g.drawImageAt(image, 0, 0);
  else
    g.drawImageTransformed(image, juce::AffineTransform::scale(1.0f / scale));
}

}  // namespace corvane::ui
