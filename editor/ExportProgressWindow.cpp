#include "editor/ExportProgressWindow.h"

#include <utility>

#include "processor/PluginProcessor.h"

namespace corvane::editor {

ExportProgressWindow::ExportProgressWindow(std::unique_ptr<io::ExportJob> exportJob, Completion completion)
    : JobProgressWindow(juce::String::fromUTF8("Exporting processed audio\xe2\x80\xa6")),
      job(std::move(exportJob)),
      onComplete(std::move(completion)) {}

ExportProgressWindow::~ExportProgressWindow() {
  // The private processor goes with the job: its thread must have stopped first.
  stopThread(kStopTimeoutMs);
}

void ExportProgressWindow::run() { job->run(control()); }

void ExportProgressWindow::finish(bool userPressedCancel) {
  if (onComplete) onComplete(job->result(), userPressedCancel, job->report());
}

}  // namespace corvane::editor
