#include "editor/CaptureProgressWindow.h"

#include <utility>

namespace corvane::editor {

CaptureProgressWindow::CaptureProgressWindow(const juce::File& source, int captureProfile, Completion completion)
    : JobProgressWindow(juce::String::fromUTF8("Analyzing source\xe2\x80\xa6")),
      job(source, captureProfile),
      onComplete(std::move(completion)) {}

CaptureProgressWindow::~CaptureProgressWindow() {
  // The job's analysers go with this object: its thread must have stopped first.
  stopThread(kStopTimeoutMs);
}

void CaptureProgressWindow::run() { job.run(control()); }

void CaptureProgressWindow::finish(bool userPressedCancel) {
  if (onComplete) onComplete(std::move(job.result()), userPressedCancel);
}

}  // namespace corvane::editor
