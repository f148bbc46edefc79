/*
 * Computes all positions from the size alone, clamping so that small views get no negative sizes.
 */
#include "ui/SpectrumLayout.h"

#include <algorithm>

#include "ui/Rounding.h"

namespace corvane::ui {

SpectrumLayout SpectrumLayout::forSize(int width, int height) noexcept {
  SpectrumLayout layout;
  const int available = std::max(width - 14, 0);
  // A width of 300 gives 286 available and a 50 px button at x = 243, ending 7 px from the right.
  // The available width overrides the 38 px minimum.
  const int buttonWidth = std::min({std::max(width / 6, 38), available, 58});
  const int headerSpace = std::max(height - 10, 0);
  const int buttonHeight = std::min({std::max(nearestInt(0.16 * headerSpace), 14), headerSpace, 21});
  layout.toggle = {available - buttonWidth + 7, 5, buttonWidth, buttonHeight};
  layout.title = {7, 5, available - std::min(available, buttonWidth + 5), buttonHeight};

  const float innerWidth = static_cast<float>(width - 12);
  const float innerHeight = static_cast<float>(height - 10);
  // Otherwise the plot stays empty, which callers test before drawing.
  if (innerWidth > 1.0f && innerHeight > 1.0f) {
    const float header = std::min(std::clamp(0.16f * innerHeight, 14.0f, 21.0f), innerHeight);
    layout.plot = {7.0f, header + 6.0f, static_cast<float>(available), std::max(innerHeight - header - 2.0f, 0.0f)};
  }
  return layout;
}

}  // namespace corvane::ui
