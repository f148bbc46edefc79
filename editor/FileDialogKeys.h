#pragma once
// The keyboard of the framework's own file dialog, as on any desktop: the name box holds the focus
// from the moment the window shows, its proposed name selected so that typing replaces it, and
// one Return acts on what was typed (`fileNameReturn`): a folder is entered, a file the dialog can
// answer with is confirmed. Left alone, the dialog gives the focus to its window rather than to a
// field, and a Return on a typed path only moves the browser to the path's folder. Message thread
// only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace corvane::editor {

class FileDialogKeys : private juce::ComponentListener {
 public:
  /** Takes over the keys of the framework's file dialog that is the topmost modal component, as a
      chooser's launch leaves it; null when there is none (the platform's own dialog). */
  [[nodiscard]] static std::unique_ptr<FileDialogKeys> forOpenDialog();

  FileDialogKeys(juce::Component& dialog, juce::FileBrowserComponent& browser, juce::TextEditor& nameBox);
  ~FileDialogKeys() override;

  FileDialogKeys(const FileDialogKeys&) = delete;
  FileDialogKeys& operator=(const FileDialogKeys&) = delete;

  /** The dialog's name box; null once the dialog has gone. */
  [[nodiscard]] juce::TextEditor* nameBox() const noexcept { return box.getComponent(); }

 private:
  void componentBroughtToFront(juce::Component& component) override;
  void focusNameBox();
  void returnPressed();

  juce::Component::SafePointer<juce::Component> dialog;
  juce::Component::SafePointer<juce::FileBrowserComponent> browser;
  juce::Component::SafePointer<juce::TextEditor> box;
  // The browser's own Return: on a plain name it double-clicks the file, which presses the dialog's
  // OK with its warning before overwriting.
  std::function<void()> browserReturn;
  std::function<void()> browserEscape;
};

}  // namespace corvane::editor
