#pragma once
// The editor's backmost child, on which the faceplate is painted. It carries a FaceplateCachedImage,
// so its painter runs only when the size or the display scale changes or the component itself is
// repainted; repaints of the editor and of the controls above it copy the cached image.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace corvane::editor {

class CachedFaceplateComponent : public juce::Component {
 public:
  using Painter = std::function<void(juce::Graphics&)>;

  /** Opaque, transparent to mouse clicks (its own and its children's), with a FaceplateCachedImage
      attached as its cached component image. */
  CachedFaceplateComponent();
  ~CachedFaceplateComponent() override;

  /** Runs the painter; without one it draws nothing, rather than throwing out of a paint callback. */
  void paint(juce::Graphics& g) override;

  /** What the faceplate shows; the editor installs its faceplate painter here. */
  Painter painter;

 private:
  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CachedFaceplateComponent)
};

}  // namespace corvane::editor
