#pragma once
// The file capture's progress window: "Analyzing source…" with a bar and Cancel while the capture
// job reads the imported file on the window's thread; the completion then applies the result on
// the message thread.
#include <functional>

#include "editor/JobProgressWindow.h"
#include "jobs/CaptureJob.h"

namespace corvane::editor {

class CaptureProgressWindow final : public JobProgressWindow {
 public:
  /** The finished result (moved out of the job) and the user's cancel. */
  using Completion = std::function<void(io::CaptureJob::Result&&, bool cancelled)>;

  CaptureProgressWindow(const juce::File& source, int captureProfile, Completion completion);
  ~CaptureProgressWindow() override;

 private:
  void run() override;
  void finish(bool userPressedCancel) override;

  io::CaptureJob job;
  Completion onComplete;
};

}  // namespace corvane::editor
