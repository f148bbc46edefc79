#pragma once
// The editor's file side for its tests and the probe: the chooser completions called directly (the
// test hook in place of a dialog), the file members read back, the pending status notice, and the
// framework's modal windows (alerts, progress windows) found and answered.
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/PluginEditor.h"

struct EditorFileTestAccess {
  using Editor = CorvaneMelodrixAudioProcessorEditor;

  static void importChosenFile(Editor& editor, const juce::File& file) { editor.importChosenFile(file); }
  static void exportChosenFile(Editor& editor, const juce::File& file, int formatChoice) {
    editor.exportChosenFile(file, formatChoice);
  }
  static void seekTo(Editor& editor, double seconds) { editor.seekTransportTo(seconds); }
  static void rewind(Editor& editor) { editor.rewindPlayback(); }
  static void togglePlayback(Editor& editor) { editor.togglePlayback(); }
  static void capture(Editor& editor) { editor.toggleCapture(); }
  static bool key(Editor& editor, const juce::KeyPress& key) { return editor.keyPressed(key); }
  static void refreshFileBar(Editor& editor) { editor.refreshFileBar(); }

  static const juce::File& importedFile(const Editor& editor) { return editor.importedFile; }
  static void setImportedFile(Editor& editor, const juce::File& file) { editor.importedFile = file; }
  static bool importedFileCaptured(const Editor& editor) { return editor.importedFileCaptured; }
  static void setImportedFileCaptured(Editor& editor, bool captured) { editor.importedFileCaptured = captured; }
  static void setExportFormatChoice(Editor& editor, int choice) { editor.exportFormatChoice = choice; }
  static juce::String fileBar(const Editor& editor) { return editor.fileLabel.getText(); }
  static juce::String timeText(const Editor& editor) { return editor.timeLabel.getText(); }
  static const juce::Slider& seekSlider(const Editor& editor) { return editor.seekSlider; }
  static const juce::TextButton& playButton(const Editor& editor) { return editor.playButton; }
  static const juce::TextButton& captureButton(const Editor& editor) { return editor.captureButton; }
  static juce::FileChooser* fileChooser(const Editor& editor) { return editor.fileChooser.get(); }

  /** The notice the next tick will show. */
  struct Notice {
    juce::String text;
    bool isError = false;
  };
  static Notice pendingNotice(const Editor& editor) { return {editor.statusNoticeText, editor.statusNoticeIsError}; }
  static void clearNotice(Editor& editor) {
    editor.statusNoticeText = {};
    editor.statusNoticeIsError = false;
  }
};

namespace corvane::test {

/** The topmost modal alert window (a message box or a progress window), or null, once the
    messages pending have been delivered. */
inline juce::AlertWindow* topAlertWindow() {
  // Message boxes come up on the next message.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  auto& modal = *juce::ModalComponentManager::getInstance();
  for (int i = 0; i < modal.getNumModalComponents(); ++i)
    if (auto* alert = dynamic_cast<juce::AlertWindow*>(modal.getModalComponent(i))) return alert;
  return nullptr;
}

/** The message of an alert window: its accessible description is "title. message". */
inline juce::String alertMessage(const juce::AlertWindow& alert) {
  return alert.getDescription().fromFirstOccurrenceOf(alert.getName() + ". ", false, false);
}

/** Closes every modal window as its first button would (OK, Cancel); returns how many there were. */
inline int dismissModalWindows() {
  int count = 0;
  while (auto* alert = topAlertWindow()) {
    alert->exitModalState(0);
    alert->setVisible(false);
    ++count;
    // A message box deletes itself on the next message; give it that message.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
    if (count > 20) break;
  }
  return count;
}

}  // namespace corvane::test
