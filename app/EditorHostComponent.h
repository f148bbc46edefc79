#pragma once
// The main window's content: it owns the processor's editor (or the framework's generic editor
// when the processor gives none) and keeps its own size and the editor's in step both ways.
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class EditorHostComponent : public juce::Component, private juce::ComponentListener {
 public:
  explicit EditorHostComponent(juce::AudioProcessor& processorToHost);
  ~EditorHostComponent() override;

  void resized() override;

  /** The editor shown, for the window's constrainer. */
  [[nodiscard]] juce::AudioProcessorEditor* getEditor() const noexcept { return editor.get(); }

 private:
  void componentMovedOrResized(juce::Component& component, bool wasMoved, bool wasResized) override;
  /** Sizes the host, at its position, to the editor's bounds seen from the host (transform included). */
  void followEditorSize();

  juce::AudioProcessor& processor;
  std::unique_ptr<juce::AudioProcessorEditor> editor;
  bool resizingFromEditor = false;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EditorHostComponent)
};
