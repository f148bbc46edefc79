/*
 * Keeps a component's picture in an image and repaints only its stale parts. Invalidation merely
 * shrinks validArea; the next paint resizes the image if needed, redraws what validArea lacks,
 * then copies the image out. Image and validArea must change together, since an area listed as
 * valid is not redrawn.
 */
#include "editor/FaceplateCachedImage.h"

#include <algorithm>

namespace corvane::editor {

FaceplateCachedImage::FaceplateCachedImage(juce::Component& ownerToCache) : owner(ownerToCache) {}

FaceplateCachedImage::~FaceplateCachedImage() = default;

void FaceplateCachedImage::paint(juce::Graphics& g) {
  scale = g.getInternalContext().getPhysicalPixelScaleFactor();
  const auto bounds = owner.getLocalBounds();
  // Edges rounded outwards, so that a fractional scale never leaves the last column unpainted.
  const auto imageBounds = (bounds.toFloat() * scale).getSmallestIntegerContainer();

  if (image.isNull() || image.getWidth() != std::max(imageBounds.getWidth(), 1) ||
      image.getHeight() != std::max(imageBounds.getHeight(), 1)) {
    // Cleared even for an opaque owner: a painter that leaves pixels untouched shows black, not
    // whatever the allocation held.
    const bool opaque = owner.isOpaque();
    image = juce::Image(opaque ? juce::Image::RGB : juce::Image::ARGB, std::max(imageBounds.getWidth(), 1),
                        std::max(imageBounds.getHeight(), 1), true);
    validArea.clear();
  }

  if (!validArea.containsRectangle(bounds)) {
    juce::Graphics imageGraphics(image);
    auto& context = imageGraphics.getInternalContext();
    context.addTransform(juce::AffineTransform::scale(scale));
    // Clipping out the valid rectangles confines both the clearing and the owner's painting to
    // stale pixels.
    for (const auto& valid : validArea) context.excludeClipRectangle(valid);
    if (!owner.isOpaque()) {
      context.setFill(juce::Colours::transparentBlack);
      // Replaces instead of blending: transparent black blended over old pixels would leave them
      // there.
      context.fillRect(bounds, true);
      context.setFill(juce::Colours::black);
    }
    // True ignores the owner's alpha here; it is applied once, when the image is copied.
    owner.paintEntireComponent(imageGraphics, true);
  }

  validArea = bounds;

  if (g.isClipEmpty()) return;
  g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
  // Divides by the rounded-up image size, not by scale: 101 units at 1.25 take 127 pixels, drawn
  // back at 101/127 to fit the bounds.
  g.drawImageTransformed(
      image,
      juce::AffineTransform::scale(static_cast<float>(bounds.getWidth()) / static_cast<float>(image.getWidth()),
                                   static_cast<float>(bounds.getHeight()) / static_cast<float>(image.getHeight())),
      false);
}

bool FaceplateCachedImage::invalidateAll() {
  validArea.clear();
  return true;
}

bool FaceplateCachedImage::invalidate(const juce::Rectangle<int>& area) {
  validArea.subtract(area);
  return true;
}

void FaceplateCachedImage::releaseResources() {
  image = juce::Image();
  validArea.clear();
}

}  // namespace corvane::editor
