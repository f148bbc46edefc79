/*
 * Supplies the pointer check that holds back recording during a drag, and explicitly instantiates
 * the value-tree history.
 */
#include "session/EditHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace corvane::session {

bool isPointerButtonHeld() {
  if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown()) return true;
  return juce::Desktop::getInstance().getMainMouseSource().isDragging();
}

template class EditHistory<juce::ValueTree>;

}  // namespace corvane::session
