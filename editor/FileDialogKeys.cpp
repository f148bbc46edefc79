#include "editor/FileDialogKeys.h"

#include "editor/FileTransportRules.h"

namespace corvane::editor {

namespace {

template <typename Type>
Type* findDescendant(juce::Component& parent) {
  for (auto* child : parent.getChildren()) {
    if (auto* found = dynamic_cast<Type*>(child)) return found;
    if (auto* found = findDescendant<Type>(*child)) return found;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<FileDialogKeys> FileDialogKeys::forOpenDialog() {
  auto* dialog = dynamic_cast<juce::FileChooserDialogBox*>(juce::Component::getCurrentlyModalComponent());
  if (dialog == nullptr) return nullptr;
  auto* browser = findDescendant<juce::FileBrowserComponent>(*dialog);
  if (browser == nullptr) return nullptr;
  // The browser's one text field of its own is the name box (its folder list is a combo box).
  for (auto* child : browser->getChildren())
    if (auto* nameBox = dynamic_cast<juce::TextEditor*>(child))
      return std::make_unique<FileDialogKeys>(*dialog, *browser, *nameBox);
  return nullptr;
}

FileDialogKeys::FileDialogKeys(juce::Component& dialogWindow, juce::FileBrowserComponent& fileBrowser,
                               juce::TextEditor& nameBox)
    : dialog(&dialogWindow),
      browser(&fileBrowser),
      box(&nameBox),
      browserReturn(nameBox.onReturnKey),
      browserEscape(nameBox.onEscapeKey) {
  // Whenever the window gains the focus with no field to give it back to (its first showing, a
  // closed warning), the framework hands it to the window itself unless the window wants none;
  // then the first field in focus order takes it, and that is the name box.
  dialogWindow.setWantsKeyboardFocus(false);
  nameBox.setExplicitFocusOrder(1);
  nameBox.onReturnKey = [this] { returnPressed(); };
  // The name box keeps Escape from the dialog's Cancel, and the box now holds the focus.
  nameBox.onEscapeKey = [this] {
    if (dialog != nullptr) dialog->exitModalState(0);
  };
  dialogWindow.addComponentListener(this);
  focusNameBox();
}

FileDialogKeys::~FileDialogKeys() {
  if (dialog != nullptr) dialog->removeComponentListener(this);
  if (box != nullptr) {
    box->onReturnKey = browserReturn;
    box->onEscapeKey = browserEscape;
  }
}

void FileDialogKeys::componentBroughtToFront(juce::Component&) {
  // The dialog asked for the focus when it opened, before the window system had shown its window,
  // and was refused; it comes to the front once shown, and asks again then.
  if (dialog != nullptr && !dialog->hasKeyboardFocus(true)) focusNameBox();
}

void FileDialogKeys::focusNameBox() {
  if (box != nullptr && box->isShowing()) box->grabKeyboardFocus();
}

void FileDialogKeys::returnPressed() {
  if (browser == nullptr || box == nullptr) return;
  const auto action = fileNameReturn(browser->getRoot(), box->getText(), browser->isSaveMode());
  switch (action.kind) {
    case FileNameReturn::Kind::none:
      return;
    case FileNameReturn::Kind::enterFolder:
      browser->setRoot(action.target);
      box->setText({});
      return;
    case FileNameReturn::Kind::confirm:
      if (action.target.getParentDirectory() != browser->getRoot())
        browser->setRoot(action.target.getParentDirectory());
      browser->setFileName(action.target.getFileName());
      if (browserReturn != nullptr) browserReturn();
      return;
  }
}

}  // namespace corvane::editor
