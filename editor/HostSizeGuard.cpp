/*
 * Compares each size a parent gives the editor with what the constrainer would make of it. A size
 * that comes back unchanged becomes the new reference; one that differs schedules an asynchronous
 * correction, so the editor is not resized from inside its own resize callback.
 */
#include "editor/HostSizeGuard.h"

namespace corvane::editor {

HostSizeGuard::HostSizeGuard(juce::Component& editorToWatch, EditorSizeConstrainer& sizeConstrainer)
    : editor(editorToWatch), constrainer(sizeConstrainer), accepted(editorToWatch.getLocalBounds()) {
  editor.addComponentListener(this);
}

HostSizeGuard::~HostSizeGuard() {
  cancelPendingUpdate();
  editor.removeComponentListener(this);
}

juce::Rectangle<int> HostSizeGuard::correctedSize(EditorSizeConstrainer& constrainer, juce::Rectangle<int> accepted,
                                                  juce::Rectangle<int> proposed) {
  auto bounds = proposed.withZeroOrigin();
  const bool widthChanged = proposed.getWidth() != accepted.getWidth();
  const bool heightChanged = proposed.getHeight() != accepted.getHeight();
  // The last two flags mark the bottom and right edges as dragged. From 1000x600, a proposed
  // 1000x700 sets only the bottom; a change of both sides, or of neither, sets both.
  constrainer.checkBounds(bounds, accepted.withZeroOrigin(), {}, false, false, heightChanged || !widthChanged,
                          widthChanged || !heightChanged);
  return bounds.withZeroOrigin();
}

void HostSizeGuard::componentMovedOrResized(juce::Component& /*component*/, bool /*wasMoved*/, bool wasResized) {
  // Only a parent (the wrapper) sizes the editor unasked; the editor's own resizes and the
  // standalone window go through the constrainer already.
  if (!wasResized || editor.getParentComponent() == nullptr) return;
  const auto size = editor.getLocalBounds();
  if (correctedSize(constrainer, accepted, size) == size)
    accepted = size;
  else
    triggerAsyncUpdate();
}

void HostSizeGuard::handleAsyncUpdate() {
  // Works from the current bounds, since several resizes may have merged into one update.
  const auto corrected = correctedSize(constrainer, accepted, editor.getLocalBounds());
  if (corrected != editor.getLocalBounds()) editor.setSize(corrected.getWidth(), corrected.getHeight());
}

}  // namespace corvane::editor
