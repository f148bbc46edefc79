/*
 * Keeps two sizes in step without letting them chase each other. A change of the editor arrives
 * through the component listener and resizes the host; a change of the host arrives in resized(),
 * which sizes the editor through its constrainer if it has one. A flag marks the first direction,
 * so that resized() then only repositions the editor.
 */
#include "app/EditorHostComponent.h"

EditorHostComponent::EditorHostComponent(juce::AudioProcessor& processorToHost) : processor(processorToHost) {
  if (processor.hasEditor()) editor.reset(processor.createEditorIfNeeded());
  if (editor == nullptr) editor = std::make_unique<juce::GenericAudioProcessorEditor>(processor);

  editor->addComponentListener(this);
  addAndMakeVisible(editor.get());
  followEditorSize();
}

EditorHostComponent::~EditorHostComponent() {
  // The listener goes first, so that no callback reaches a host being torn down; the processor
  // must drop its pointer before the editor is deleted.
  editor->removeComponentListener(this);
  processor.editorBeingDeleted(editor.get());
  editor.reset();
}

void EditorHostComponent::followEditorSize() {
  // setSize calls resized() synchronously, which must see the flag. The setter restores the
  // previous value, so a nested call leaves it true for the outer one.
  const juce::ScopedValueSetter<bool> following(resizingFromEditor, true);
  const auto bounds = getLocalArea(editor.get(), editor->getLocalBounds());
  setSize(bounds.getWidth(), bounds.getHeight());
}

void EditorHostComponent::componentMovedOrResized(juce::Component& /*component*/, bool /*wasMoved*/,
                                                  bool /*wasResized*/) {
  followEditorSize();
}

void EditorHostComponent::resized() {
  const auto inverse = editor->getTransform().inverted();
  // The untransformed position that lands on the host's origin: with a scale of 2 and a shift of
  // 10 it is -5, since -5 * 2 + 10 = 0.
  const auto topLeft = juce::Point<float>().transformedBy(inverse).roundToInt();

  if (resizingFromEditor) {
    editor->setTopLeftPosition(topLeft);
    return;
  }

  const auto wanted =
      editor->getLocalArea(this, getLocalBounds().toFloat()).withPosition(topLeft.toFloat()).toNearestInt();
  auto* editorConstrainer = editor->getConstrainer();
  if (editorConstrainer == nullptr) {
    editor->setBounds(wanted);
    return;
  }

  // Tell the editor's constrainer which edges move, so that it keeps the others in place.
  const auto current = editor->getBounds();
  // An edge counts as moving only while its opposite stays put: growing from 0..400 to 0..500 sets
  // bottomMoves alone.
  const bool topMoves = wanted.getY() != current.getY() && wanted.getBottom() == current.getBottom();
  const bool leftMoves = wanted.getX() != current.getX() && wanted.getRight() == current.getRight();
  const bool bottomMoves = wanted.getY() == current.getY() && wanted.getBottom() != current.getBottom();
  const bool rightMoves = wanted.getX() == current.getX() && wanted.getRight() != current.getRight();
  editorConstrainer->setBoundsForComponent(editor.get(), wanted, topMoves, leftMoves, bottomMoves, rightMoves);
}
