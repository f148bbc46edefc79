#pragma once
// What the export and capture tests share: an editor over a standalone processor with a file
// imported, the wait for the jobs' progress windows to finish, and a hold on a job's thread at a
// chosen point while the message thread does what a user would do then (press Cancel, change a
// setting, close the editor, quit).
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "editor/JobProgressWindow.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/EditorFileTestAccess.h"
#include "tests/support/EditorHarness.h"
#include "tests/ui/DesktopMouse.h"

namespace corvane::test {

using editor::JobProgressWindow;

/** Runs the message loop until every job window has finished; false after `seconds` (a safety net
    for a hung job, far above what any job here takes). */
inline bool waitForJobs(double seconds = 120.0) {
  const auto deadline = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;
  while (JobProgressWindow::runningCount() > 0) {
    if (juce::Time::getMillisecondCounterHiRes() > deadline) return false;
    juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
  }
  // The completion's message box comes up on the next message.
  juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
  return true;
}

/** Presses the progress window's Cancel button, as the user would. */
inline void pressCancel() {
  if (auto* window = topAlertWindow())
    if (auto* cancel = window->getButton("Cancel")) cancel->triggerClick();
}

/** Holds the job's thread the first time its progress passes `fraction` while `action` runs on
    the message thread: the thread goes on once the action has run, or, with `untilExit`, once the
    job has been asked to stop. Removed when the hold is destroyed. */
class HoldJobAt {
 public:
  HoldJobAt(double fraction, std::function<void()> action, bool untilExit)
      : at(fraction), onHold(std::move(action)), waitForExit(untilExit) {
    JobProgressWindow::progressHookForTests = [this](JobProgressWindow& job, double progress) {
      if (progress <= at || held.exchange(true)) return;
      juce::MessageManager::callAsync([this] {
        onHold();
        done.store(true);
      });
      const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;
      while (juce::Time::getMillisecondCounterHiRes() < deadline) {
        // A job told to stop goes on at once: whoever stops it may be waiting for its thread.
        if (waitForExit ? job.threadShouldExit() : done.load()) break;
        juce::Thread::sleep(2);
      }
    };
  }
  ~HoldJobAt() { JobProgressWindow::progressHookForTests = nullptr; }
  HoldJobAt(const HoldJobAt&) = delete;
  HoldJobAt& operator=(const HoldJobAt&) = delete;

  [[nodiscard]] bool happened() const { return done.load(); }

 private:
  double at;
  std::function<void()> onHold;
  bool waitForExit;
  std::atomic<bool> held{false};
  std::atomic<bool> done{false};
};

/** An editor over a standalone processor, alert windows allowed on the bare X server. */
class FileJobTest : public ::testing::Test {
 protected:
  FileJobTest() { ui::test::ignoreXErrors(); }
  ~FileJobTest() override {
    JobProgressWindow::abandonAll();
    dismissModalWindows();
  }

  using Access = EditorFileTestAccess;
  ExportTestFolder folder;
  EditorHarness harness{Host::standalone};

  CorvaneMelodrixAudioProcessorEditor& editor() { return harness.editor(); }

  /** Writes `audio` as a 24-bit WAV and imports it through the chooser's completion. */
  juce::File importAudio(const juce::String& name, const TestAudio& audio) {
    const auto file = folder.file(name);
    EXPECT_TRUE(writeWav(file.getFullPathName().toStdString(), audio, 24));
    Access::importChosenFile(editor(), file);
    EXPECT_EQ(Access::importedFile(editor()), file);
    Access::clearNotice(editor());
    return file;
  }
};

}  // namespace corvane::test
