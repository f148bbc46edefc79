#include "editor/JobProgressWindow.h"

#include <algorithm>
#include <vector>

namespace corvane::editor {

namespace {

constexpr int kProgressCopyPeriodMs = 50;

// The jobs started and not yet deleted; message thread only.
std::vector<JobProgressWindow*>& runningJobs() {
  static std::vector<JobProgressWindow*> jobs;
  return jobs;
}

}  // namespace

std::function<void(JobProgressWindow&, double)> JobProgressWindow::progressHookForTests;

JobProgressWindow::JobProgressWindow(const juce::String& title)
    : juce::ThreadWithProgressWindow(title, true, true, kStopTimeoutMs),
      progressCopier([this] { setProgress(reportedProgress.load()); }) {}

JobProgressWindow::~JobProgressWindow() {
  progressCopier.stopTimer();
  // The base waits for the thread as well, but by then this part of the object is gone.
  stopThread(kStopTimeoutMs);
  auto& jobs = runningJobs();
  jobs.erase(std::remove(jobs.begin(), jobs.end(), this), jobs.end());
}

void JobProgressWindow::start() {
  runningJobs().push_back(this);
  progressCopier.startTimer(kProgressCopyPeriodMs);
  launchThread();
}

void JobProgressWindow::abandonAll() {
  // Deleting a job removes it from the list, so work on a copy.
  const auto jobs = runningJobs();
  for (auto* job : jobs) {
    job->signalThreadShouldExit();
    job->stopThread(kStopTimeoutMs);
    delete job;
  }
}

int JobProgressWindow::runningCount() noexcept { return static_cast<int>(runningJobs().size()); }

io::JobControl JobProgressWindow::control() {
  io::JobControl jobControl;
  jobControl.shouldExit = [this] { return threadShouldExit(); };
  jobControl.setProgress = [this](double fraction) {
    reportedProgress.store(fraction);
    if (progressHookForTests) progressHookForTests(*this, fraction);
  };
  return jobControl;
}

void JobProgressWindow::threadComplete(bool userPressedCancel) {
  progressCopier.stopTimer();
  finish(userPressedCancel);
  delete this;
}

}  // namespace corvane::editor
