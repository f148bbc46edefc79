#pragma once
// The export's progress window: "Exporting processed audio…" with a bar and Cancel while the
// export job renders on the window's thread; the completion then reports on the message thread.
#include <functional>
#include <memory>

#include "editor/JobProgressWindow.h"
#include "jobs/ExportJob.h"

namespace corvane::editor {

class ExportProgressWindow final : public JobProgressWindow {
 public:
  /** The outcome, the user's cancel and what the passes measured. */
  using Completion = std::function<void(const io::ConvertResult&, bool cancelled, const io::ExportLoudnessReport&)>;

  ExportProgressWindow(std::unique_ptr<io::ExportJob> job, Completion completion);
  ~ExportProgressWindow() override;

 private:
  void run() override;
  void finish(bool userPressedCancel) override;

  std::unique_ptr<io::ExportJob> job;
  Completion onComplete;
};

}  // namespace corvane::editor
