/*
 * Compares a detail's size in device pixels with its minimum: at scale 2, text 3.25 high just
 * passes.
 */
#include "editor/LegibilityRules.h"

namespace corvane::editor {

bool LegibilityRules::textIsDrawn(float height, float deviceScale) noexcept {
  return height * deviceScale >= kMinimumTextHeight;
}

bool LegibilityRules::screwIsDrawn(float radius, float deviceScale) noexcept {
  return radius * deviceScale >= kMinimumScrewRadius;
}

}  // namespace corvane::editor
