/*
 * Maps lever values, combo box ids and learn states to plain results without keeping state. Lever
 * positions and ids out of range are clamped, not rejected.
 */
#include "editor/EditorCommandRules.h"

#include <algorithm>

#include "editor/StatusLineRules.h"
#include "ui/Rounding.h"

namespace corvane::editor {

SwitchStep nextSwitchStep(float normalisedValue, int positions) noexcept {
  // At least two positions are assumed, so the divisor below is never zero.
  const int last = std::max(positions, 2) - 1;
  // A value that is not a number stands at Off.
  const double value = normalisedValue >= 0.0f ? static_cast<double>(normalisedValue) : 0.0;
  // With four positions, 0.5 gives 1.5, rounded to 2; the click moves to 3, normalised 1.0.
  const int current = std::clamp(ui::nearestInt(value * last), 0, last);
  const int next = (current + 1) % (last + 1);
  return {next, static_cast<float>(next) / static_cast<float>(last)};
}

int captureSourceIndexForComboId(int selectedId) noexcept {
  constexpr int kLastProfile = 7;
  return std::clamp(std::max(selectedId, 1) - 1, 0, kLastProfile);
}

bool learnRunning(int state) noexcept { return state == kLearnArmed || state == kLearnRunning; }

LearnRequest learnToggle(int state) noexcept {
  return learnRunning(state) ? LearnRequest::cancel : LearnRequest::start;
}

}  // namespace corvane::editor
