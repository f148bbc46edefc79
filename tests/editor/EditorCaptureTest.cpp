// Capture from the editor: the imported file analysed behind its progress window and applied, the
// profile changed or Cancel pressed while it runs, the editor closed meanwhile, and the live capture
// that CAPTURE runs without a file.
#include <gtest/gtest.h>

#include "tests/editor/JobWindowTestSupport.h"

namespace {

using corvane::test::FileJobTest;
using corvane::test::HoldJobAt;
using corvane::test::JobProgressWindow;
using corvane::test::topAlertWindow;

// Values of the capture_source parameter. The profile-change test needs the two to differ, and the
// success test expects captureProfile to read 1 after a capture under kFullMix.
constexpr float kFullMix = 1.0f;
constexpr float kBass = 2.0f;

class EditorCaptureTest : public FileJobTest {
 protected:
  // Each test on this fixture starts with eight seconds of audio at 48 kHz imported and the full
  // mix selected, so CAPTURE analyses the file instead of starting a live capture.
  void SetUp() override {
    harness.setParameter("capture_source", kFullMix);
    importAudio("mix.wav", corvane::test::musicLike(48000.0, 8.0));
  }
};

TEST_F(EditorCaptureTest, SuccessAppliesPlaysFromTheStartAndOffersARecapture) {
  auto& processor = harness.processor();
  // Starts three seconds in, so that a position under 0.5 after the capture shows a rewind and not
  // a resumed audition.
  processor.transportSource.setPosition(3.0);
  processor.setFilePlaying(true);

  Access::capture(editor());
  EXPECT_EQ(Access::pendingNotice(editor()).text, "CAPTURE | SILENT FULL-SOURCE ANALYSIS");
  EXPECT_FALSE(processor.transportSource.isPlaying());  // the audition stops while it measures
  // Looked up before the wait, because the window is gone once the job has finished.
  auto* window = topAlertWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->getName(), juce::String::fromUTF8("Analyzing source\xe2\x80\xa6"));
  ASSERT_TRUE(corvane::test::waitForJobs());

  const auto notice = Access::pendingNotice(editor());
  EXPECT_EQ(notice.text, "CAPTURE READY | AUDITIONING PROCESSED RESULT");
  EXPECT_FALSE(notice.isError);
  EXPECT_TRUE(Access::importedFileCaptured(editor()));
  EXPECT_EQ(processor.captureState.load(), 2);
  EXPECT_EQ(processor.captureProfile.load(), 1);
  EXPECT_TRUE(processor.transportSource.isPlaying());
  EXPECT_LT(processor.transportSource.getCurrentPosition(), 0.5);
  EXPECT_EQ(topAlertWindow(), nullptr);  // a capture reports on the status line alone

  // The tick lets the editor refresh the button's caption from the captured state.
  harness.tick();
  EXPECT_EQ(Access::captureButton(editor()).getButtonText(), "RE-CAPTURE");
}

TEST_F(EditorCaptureTest, ProfileChangedWhileRunningAppliesNothing) {
  auto& processor = harness.processor();
  {
    // The hold has to exist before the capture starts, so that its callback runs while the job is
    // under way. Checking happened() inside the same scope proves that the profile really changed
    // during the run.
    HoldJobAt hold(
        0.2, [this] { harness.setParameter("capture_source", kBass); }, false);
    Access::capture(editor());
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(hold.happened());
  }
  const auto notice = Access::pendingNotice(editor());
  EXPECT_EQ(notice.text, juce::String::fromUTF8("CAPTURE FAILED | PROFILE CHANGED \xe2\x80\x94 TRY AGAIN"));
  EXPECT_TRUE(notice.isError);
  EXPECT_FALSE(Access::importedFileCaptured(editor()));
  // Still the idle value: a finished file capture leaves 2 here, and a running live capture reads
  // 1.
  EXPECT_EQ(processor.captureState.load(), 0);
  EXPECT_FALSE(processor.transportSource.isPlaying());
}

TEST_F(EditorCaptureTest, CancelAppliesNothingAndLeavesPlaybackStopped) {
  auto& processor = harness.processor();
  processor.setFilePlaying(true);
  {
    HoldJobAt hold(0.2, corvane::test::pressCancel, true);
    Access::capture(editor());
    // Starting the capture posts a notice of its own. With that one cleared, an empty text after
    // the wait shows that Cancel posted nothing.
    Access::clearNotice(editor());
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(hold.happened());
  }
  EXPECT_TRUE(Access::pendingNotice(editor()).text.isEmpty());
  EXPECT_FALSE(Access::importedFileCaptured(editor()));
  EXPECT_EQ(processor.captureState.load(), 0);
  EXPECT_FALSE(processor.transportSource.isPlaying());
  EXPECT_EQ(topAlertWindow(), nullptr);
}

TEST_F(EditorCaptureTest, EditorClosedWhileRunningAppliesNothingAndTheJobGoes) {
  // The processor outlives the editor, so the checks after the close read the processor and the
  // job count and never go through editor().
  auto& processor = harness.processor();
  {
    HoldJobAt hold(
        0.2, [this] { harness.close(); }, false);
    Access::capture(editor());
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(hold.happened());
  }
  EXPECT_FALSE(harness.isOpen());
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  EXPECT_EQ(processor.captureState.load(), 0);
  EXPECT_FALSE(processor.transportSource.isPlaying());
}

// Stands outside the fixture, whose SetUp would import a file and send CAPTURE down the other
// path.
TEST(EditorLiveCapture, WithoutAFileCaptureStartsAndFinishesALiveCapture) {
  corvane::test::EditorHarness harness(corvane::test::Host::standalone);
  auto& processor = harness.processor();
  EditorFileTestAccess::capture(harness.editor());
  EXPECT_EQ(processor.captureState.load(), 1);
  EXPECT_FALSE(processor.captureFromFile.load());
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);  // no file job, no window
  // A second press ends the live capture. Only leaving state 1 is checked, so how the capture ends
  // stays open.
  EditorFileTestAccess::capture(harness.editor());
  EXPECT_NE(processor.captureState.load(), 1);
}

}  // namespace
