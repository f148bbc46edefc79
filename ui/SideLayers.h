#pragma once
// The stacked "side" that gives lamp buttons and knobs their depth: copies of the body shifted down
// and right, from the deepest (darkest) layer at depth d in steps of 0.5 px while the depth is at
// least 0.5. Counted in whole steps so that 3.8 gives exactly seven layers whatever the float error.
#include <cmath>

namespace corvane::ui {

/** How many side layers a body of depth `depth` px stacks (0 below half a pixel). */
[[nodiscard]] inline int sideLayerCount(float depth) noexcept {
  if (!(depth >= 0.5f)) return 0;
  return static_cast<int>(std::floor((depth - 0.5f) / 0.5f + 1.0e-4f)) + 1;
}

/** The depth of layer `index` (0 is the deepest): depth − 0.5·index. */
[[nodiscard]] inline float sideLayerDepth(float depth, int index) noexcept {
  return depth - 0.5f * static_cast<float>(index);
}

}  // namespace corvane::ui
