#pragma once
// Keeps a plug-in editor at a size its constrainer gives when the host sets another. The VST3
// wrapper sizes the editor to the host's window, also when the host never asked the view's size
// check first (Linux hosts resize their window and then tell the view): such a size is answered, a
// moment later, with the nearest size the constrainer gives, which the wrapper passes on to the host
// as the editor's own resize request.
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/EditorSizeConstrainer.h"

namespace corvane::editor {

class HostSizeGuard : private juce::ComponentListener, private juce::AsyncUpdater {
 public:
  /** Watches `editor`, whose size `constrainer` rules; both outlive the guard. */
  HostSizeGuard(juce::Component& editor, EditorSizeConstrainer& constrainer);
  ~HostSizeGuard() override;

  /** The size the constrainer gives a host's `proposed` size after `accepted`: a change of the
      height alone sets the width from it, any other change keeps the proposed width. */
  [[nodiscard]] static juce::Rectangle<int> correctedSize(EditorSizeConstrainer& constrainer,
                                                          juce::Rectangle<int> accepted, juce::Rectangle<int> proposed);

 private:
  void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
  void handleAsyncUpdate() override;

  juce::Component& editor;
  EditorSizeConstrainer& constrainer;
  juce::Rectangle<int> accepted;
};

}  // namespace corvane::editor
