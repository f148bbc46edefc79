#pragma once
// The painted hardware panel behind every control of the editor: olive body with camouflage, the
// top bar with its hexagonal badge and the maker's legend, the octagonal main panel with side
// rails, the raised instrument panel with its sunken wells, engraved legends, chrome lettering and
// screws. It draws only from the layout's rectangles and a few children's bounds, so it is a pure
// function of this record; the editor's cached faceplate component runs it.
#include <juce_graphics/juce_graphics.h>

#include "editor/EditorLayout.h"

namespace corvane::editor {

/** Everything of the editor the faceplate is drawn from, in editor pixels. */
struct FaceplateInput {
  EditorLayout::Areas areas;
  juce::Rectangle<int> presetCombo;       // the maker's legend needs it to have a size
  juce::Rectangle<int> redoButton;        // the legend starts 10 pixels right of it
  juce::Rectangle<int> presetPrevButton;  // and ends 12 pixels left of this
  juce::Rectangle<int> inputMeter;
  juce::Rectangle<int> outputMeter;
  bool showInputMeter = true;
  bool showOutputMeter = true;

  /** The record for a layout and the input it was computed from, with the children's bounds as the
      layout places them (empty where it places nothing). */
  [[nodiscard]] static FaceplateInput fromLayout(const EditorLayout& layout, const EditorLayout::Input& input);
};

/** Paints the whole faceplate for `input` over the editor's area from (0, 0). */
void paintFaceplate(juce::Graphics& g, const FaceplateInput& input);

}  // namespace corvane::editor
