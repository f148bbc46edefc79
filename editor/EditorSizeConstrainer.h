#pragma once
// The editor's size rule: a width within the limits, and the height that the fixed ratio gives
// that width (nearest, halves to even). The framework's constrainer settles a ratio from the height
// whenever a drag makes the window relatively taller, so at the smallest standalone size it gives
// 901 x 548 (548 x 1024/623 = 900.7) instead of 900 x 548; here the width leads, so every size the
// editor takes is (w, nearest(w / ratio)) and the limits are reached exactly.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::editor {

class EditorSizeConstrainer : public juce::ComponentBoundsConstrainer {
 public:
  /** Widths from `minimumWidth` to `maximumWidth` at `ratio` (width over height). The height
      limits are the exact heights of those two widths rounded outwards (507.1 -> 507, 811.4 -> 812):
      a host's own arithmetic over the limits and the ratio (the VST3 wrapper's size check) then
      reaches both width limits exactly. Every size `checkBounds` gives keeps the height its width
      gives. */
  void setLimits(int minimumWidth, int maximumWidth, double ratio);

  /** The height the ratio gives a width. */
  [[nodiscard]] int heightFor(int width) const noexcept;

  /** A drag of the top or bottom edge alone sets the width from the new height; any other change
      keeps the proposed width. Then the width is limited and the height follows it. The edges not
      being dragged stay where they were, as the framework's constrainer keeps them. */
  void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                   const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                   bool isStretchingBottom, bool isStretchingRight) override;
};

}  // namespace corvane::editor
