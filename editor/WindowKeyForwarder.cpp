#include "editor/WindowKeyForwarder.h"

namespace corvane::editor {

WindowKeyForwarder::WindowKeyForwarder(juce::Component& targetComponent) : target(targetComponent) {
  target.addComponentListener(this);
  follow();
}

WindowKeyForwarder::~WindowKeyForwarder() {
  target.removeComponentListener(this);
  if (window != nullptr) window->removeKeyListener(this);
}

bool WindowKeyForwarder::keysReachTarget() const {
  const auto* focused = juce::Component::getCurrentlyFocusedComponent();
  return focused == &target || target.isParentOf(focused);
}

bool WindowKeyForwarder::keyPressed(const juce::KeyPress& key, juce::Component*) {
  // A key that came up through the target has had its answer there; offering it again would run
  // its command twice.
  if (keysReachTarget()) return false;
  return target.keyPressed(key);
}

void WindowKeyForwarder::componentParentHierarchyChanged(juce::Component&) { follow(); }

void WindowKeyForwarder::follow() {
  auto* top = target.getTopLevelComponent();
  if (top == &target) top = nullptr;
  if (top == window.getComponent()) return;
  if (window != nullptr) window->removeKeyListener(this);
  window = top;
  if (window != nullptr) window->addKeyListener(this);
}

}  // namespace corvane::editor
