#pragma once
// A layer of a widget's drawing that only changes with the widget's size and a few settings (a
// meter's body, scale and captions): rendered once into an image at the screen's pixel scale and
// composited on every later paint, so a meter repainting each tick only draws what moved.
#include <juce_graphics/juce_graphics.h>

namespace corvane::ui {

class CachedLayer {
 public:
  /** Composites the layer for a widget `width` x `height` px; `render` draws it afresh, in the
      widget's coordinates, whenever the size, the pixel scale or `key` differs from last time. */
  template <typename Render>
  void draw(juce::Graphics& g, int width, int height, const juce::String& key, Render&& render) {
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (needsRender(width, height, scale, key)) {
      juce::Graphics layer(prepare(width, height, scale, key));
      layer.addTransform(juce::AffineTransform::scale(scale));
      render(layer);
    }
    composite(g, width, height);
  }

  /** The next draw renders the layer afresh. */
  void invalidate() { image = {}; }

 private:
  juce::Image image;
  int imageWidth = 0, imageHeight = 0;
  float imageScale = 0.0f;
  juce::String imageKey;

  [[nodiscard]] bool needsRender(int width, int height, float scale, const juce::String& key) const;
  juce::Image& prepare(int width, int height, float scale, const juce::String& key);
  void composite(juce::Graphics& g, int width, int height) const;
};

}  // namespace corvane::ui
