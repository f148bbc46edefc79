#pragma once
// The framework's progress window around one of the offline jobs: a modal window with a title, a
// progress bar and a Cancel button while the job runs on the window's own thread. The job owns
// itself: launched with `start`, it deletes itself once its completion has run on the message
// thread. Quitting the application abandons every running job first: each is asked to stop,
// waited for and deleted without its completion, so no job thread outlives the application.
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

#include "jobs/JobControl.h"

namespace corvane::editor {

class JobProgressWindow : public juce::ThreadWithProgressWindow {
 public:
  /** How long the window waits for the job's thread after a Cancel, and quitting after an abandon. */
  static constexpr int kStopTimeoutMs = 10000;

  ~JobProgressWindow() override;
  JobProgressWindow(const JobProgressWindow&) = delete;
  JobProgressWindow& operator=(const JobProgressWindow&) = delete;

  /** Starts the thread and shows the window, modal until the job ends or the user cancels. From
      here the job owns itself. Message thread. */
  void start();

  /** Asks every running job to stop, waits for each thread (at most `kStopTimeoutMs`) and deletes
      the job without running its completion. For the application's quit; message thread. */
  static void abandonAll();
  /** How many jobs have started and not yet been deleted. */
  [[nodiscard]] static int runningCount() noexcept;

  /** Called on the job's thread with every progress fraction the job reports; tests use it to
      hold a job at a chosen point. Set it only while no job runs. */
  static std::function<void(JobProgressWindow&, double)> progressHookForTests;

 protected:
  explicit JobProgressWindow(const juce::String& title);

  /** What the job's body gets: the thread's exit request, and a progress sink that never touches
      the window from the job's thread. */
  [[nodiscard]] io::JobControl control();

  /** The completion, on the message thread once the thread has ended; not run for an abandoned
      job. */
  virtual void finish(bool userPressedCancel) = 0;

 private:
  void threadComplete(bool userPressedCancel) final;

  // The framework's window keeps its bar's value in a plain double that its bar reads on the
  // message thread: the job's thread stores here, and the message thread copies it across.
  std::atomic<double> reportedProgress{0.0};
  juce::TimedCallback progressCopier;
};

}  // namespace corvane::editor
