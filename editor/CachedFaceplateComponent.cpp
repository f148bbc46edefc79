/*
 * Presents an opaque, click-through surface whose drawing is delegated to a replaceable callback.
 */
#include "editor/CachedFaceplateComponent.h"

#include "editor/FaceplateCachedImage.h"

namespace corvane::editor {

CachedFaceplateComponent::CachedFaceplateComponent() {
  setOpaque(true);
  setInterceptsMouseClicks(false, false);
  // The component takes ownership of this raw pointer and deletes it.
  setCachedComponentImage(new FaceplateCachedImage(*this));
}

CachedFaceplateComponent::~CachedFaceplateComponent() = default;

void CachedFaceplateComponent::paint(juce::Graphics& g) {
  if (painter) painter(g);
}

}  // namespace corvane::editor
