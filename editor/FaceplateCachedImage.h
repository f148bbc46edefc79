#pragma once
// The faceplate's image cache. The faceplate is costly to paint and changes only with the editor's
// size, so its component keeps it as an image at the display's physical pixel density and every
// other paint copies that image; a repaint of the component itself invalidates what it covers.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::editor {

class FaceplateCachedImage : public juce::CachedComponentImage {
 public:
  /** Caches `owner`, which must outlive this object (the component owns its cached image). */
  explicit FaceplateCachedImage(juce::Component& owner);
  ~FaceplateCachedImage() override;

  /** Draws the cached image, first repainting the owner into whatever part of it is not valid; a
      new size or pixel scale starts a new image. */
  void paint(juce::Graphics& g) override;
  /** Marks the whole image invalid; true, so the repaint goes ahead. */
  bool invalidateAll() override;
  /** Marks `area` (component coordinates) invalid; true, so the repaint goes ahead. */
  bool invalidate(const juce::Rectangle<int>& area) override;
  /** Drops the image. */
  void releaseResources() override;

 private:
  juce::Image image;
  juce::RectangleList<int> validArea;  // what `image` holds correctly, in component coordinates
  juce::Component& owner;
  float scale = 1.0f;  // device pixels per component pixel at the last paint

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateCachedImage)
};

}  // namespace corvane::editor
