/*
 * Turns a proposed editor rectangle into one whose width lies within the limits and whose height
 * is that width divided by the ratio, rounded. `setLimits` stores the ratio and limits in the base
 * class, and `checkBounds` and `heightFor` read them back from there, so it has to run first.
 * Without a positive ratio the base class settles the bounds.
 */
#include "editor/EditorSizeConstrainer.h"

#include <algorithm>
#include <cmath>

#include "ui/Rounding.h"

namespace corvane::editor {

void EditorSizeConstrainer::setLimits(int minimumWidth, int maximumWidth, double ratio) {
  setFixedAspectRatio(ratio);
  // With no positive ratio the width limits double as height limits, which also avoids dividing by
  // zero.
  const double lowest = ratio > 0.0 ? minimumWidth / ratio : minimumWidth;
  const double highest = ratio > 0.0 ? maximumWidth / ratio : maximumWidth;
  setSizeLimits(minimumWidth, static_cast<int>(std::floor(lowest)), maximumWidth, static_cast<int>(std::ceil(highest)));
}

int EditorSizeConstrainer::heightFor(int width) const noexcept {
  const double ratio = getFixedAspectRatio();
  return ratio > 0.0 ? ui::nearestInt(width / ratio) : width;
}

void EditorSizeConstrainer::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                                        const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                                        bool isStretchingBottom, bool isStretchingRight) {
  const double ratio = getFixedAspectRatio();
  if (ratio <= 0.0) {
    ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                            isStretchingBottom, isStretchingRight);
    return;
  }

  const bool vertical = (isStretchingTop || isStretchingBottom) && !(isStretchingLeft || isStretchingRight);
  const bool horizontal = (isStretchingLeft || isStretchingRight) && !(isStretchingTop || isStretchingBottom);
  // At ratio 2, dragging the bottom edge to height 300 proposes width 600.
  const int proposedWidth = vertical ? ui::nearestInt(bounds.getHeight() * ratio) : bounds.getWidth();
  const int width = std::clamp(proposedWidth, getMinimumWidth(), getMaximumWidth());
  // Derived from the clamped width, not the dragged height, so limiting the width limits the
  // height too.
  const int height = heightFor(width);

  int x = bounds.getX();
  int y = bounds.getY();
  if (vertical) {
    // Splits the width change about the old centre: x 100 and width 600 growing to 700 gives x 50.
    x = previousBounds.getX() + (previousBounds.getWidth() - width) / 2;
    if (isStretchingTop) y = previousBounds.getBottom() - height;
  } else if (horizontal) {
    y = previousBounds.getY() + (previousBounds.getHeight() - height) / 2;
    if (isStretchingLeft) x = previousBounds.getRight() - width;
  } else {
    if (isStretchingLeft) x = previousBounds.getRight() - width;
    if (isStretchingTop) y = previousBounds.getBottom() - height;
  }
  bounds = {x, y, width, height};
}

}  // namespace corvane::editor
