/*
 * Forwards each repaint to a stored callback and lets mouse clicks fall through to the components
 * beneath it.
 */
#include "ui/FaceplateLiveOverlay.h"

#include <utility>

namespace corvane::ui {

FaceplateLiveOverlay::FaceplateLiveOverlay(Painter livePainter) : painter(std::move(livePainter)) {
  setOpaque(false);
  setInterceptsMouseClicks(false, false);
}

void FaceplateLiveOverlay::paint(juce::Graphics& g) {
  if (painter) painter(g, getPosition());
}

}  // namespace corvane::ui
