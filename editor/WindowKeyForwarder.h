#pragma once
// Keys for a component that does not hold the keyboard focus while its window does. A window
// regains the input from a closed dialog, alert or progress window with no remembered focus
// inside it, and then the window's own top-level component takes the focus: its keys travel up
// from there and never pass through the children. The forwarder listens on the top-level
// component and hands such keys to the target's `keyPressed`. It follows the target into whatever
// window it is placed in (the standalone window, a plug-in host's wrapper). Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::editor {

class WindowKeyForwarder : private juce::KeyListener, private juce::ComponentListener {
 public:
  explicit WindowKeyForwarder(juce::Component& target);
  ~WindowKeyForwarder() override;

  WindowKeyForwarder(const WindowKeyForwarder&) = delete;
  WindowKeyForwarder& operator=(const WindowKeyForwarder&) = delete;

  /** Whether a key arriving now at the target's window has already been offered to the target
      (the focus lies in the target or one of its children). */
  [[nodiscard]] bool keysReachTarget() const;

 private:
  bool keyPressed(const juce::KeyPress& key, juce::Component* originatingComponent) override;
  void componentParentHierarchyChanged(juce::Component& component) override;
  /** Moves the listener to the target's current top-level component (none while the target is
      its own window or has no parent). */
  void follow();

  juce::Component& target;
  juce::Component::SafePointer<juce::Component> window;
};

}  // namespace corvane::editor
