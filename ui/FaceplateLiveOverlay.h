#pragma once
// A transparent layer directly above the faceplate that draws nothing of its own: its paint hands
// the graphics context and its own position in the parent to the painter it was built with, so
// live faceplate text repaints without repainting the faceplate under it.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvane::ui {

class FaceplateLiveOverlay : public juce::Component {
 public:
  using Painter = std::function<void(juce::Graphics&, juce::Point<int>)>;

  explicit FaceplateLiveOverlay(Painter painter);

  /** Calls the painter with the overlay's top-left corner in its parent's coordinates; an empty
      painter draws nothing. */
  void paint(juce::Graphics& g) override;

 private:
  Painter painter;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FaceplateLiveOverlay)
};

}  // namespace corvane::ui
