// Export from the editor through its progress window: the start notice of every format, the
// completion's notices and message boxes after a success and a failure, Cancel in a pass and in the
// conversion, the editor closed meanwhile, and the application's quit while an export runs.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/editor/JobWindowTestSupport.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::test::FileJobTest;
using corvane::test::HoldJobAt;
using corvane::test::JobProgressWindow;
using corvane::test::TestAudio;
using corvane::test::topAlertWindow;

class EditorExportTest : public FileJobTest {
 protected:
  void setParameter(const char* id, float plain) { corvane::test::setPlainValue(harness.processor(), id, plain); }

  /** The open message box's title and message, then closes it. */
  std::pair<juce::String, juce::String> takeMessageBox() {
    auto* box = topAlertWindow();
    if (box == nullptr) return {};
    std::pair<juce::String, juce::String> texts{box->getName(), corvane::test::alertMessage(*box)};
    corvane::test::dismissModalWindows();
    return texts;
  }
};

/** Full-scale uniform white noise on two independent channels: about +1 LUFS. */
corvane::test::TestAudio hotNoise(double seconds) {
  corvane::test::TestAudio audio;
  audio.sampleRate = 48000.0;
  const auto frames = static_cast<std::size_t>(seconds * audio.sampleRate);
  audio.channels = {corvane::test::whiteNoise(frames, 1.0, 11), corvane::test::whiteNoise(frames, 1.0, 12)};
  return audio;
}

corvane::test::TestAudio scaled(corvane::test::TestAudio audio, float gain) {
  for (auto& channel : audio.channels)
    for (auto& x : channel) x *= gain;
  return audio;
}

TEST_F(EditorExportTest, EveryFormatAnnouncesItsCeilingAndReportsTheWrittenFile) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 0.5));
  struct Case {
    int choice;
    const char* typedName;  // without an extension: the format's is added
    const char* written;
    const char* startNotice;
  };
  for (const auto& c : {
           Case{1, "out1", "out1.wav", "EXPORTING WAV | TRUE-PEAK CEILING -1.0 dBTP"},
           Case{2, "out2", "out2.flac", "EXPORTING FLAC | TRUE-PEAK CEILING -1.0 dBTP"},
           Case{3, "out3", "out3.mp3", "EXPORTING MP3 | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP"},
           Case{4, "out4", "out4.mp3", "EXPORTING MP3 | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP"},
           Case{5, "out5", "out5.aiff", "EXPORTING AIFF | TRUE-PEAK CEILING -1.0 dBTP"},
           Case{6, "out6", "out6.ogg", "EXPORTING OGG | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP"},
           Case{7, "out7", "out7.wav", "EXPORTING ADM BWF | 48 KHZ | 24-BIT VOCAL OBJECT"},
           Case{0, "out8.wav", "out8.wav", "EXPORTING WAV | TRUE-PEAK CEILING -1.0 dBTP"},
       }) {
    SCOPED_TRACE(c.written);
    Access::exportChosenFile(editor(), folder.file(c.typedName), c.choice);
    EXPECT_EQ(Access::pendingNotice(editor()).text, c.startNotice);
    EXPECT_EQ(JobProgressWindow::runningCount(), 1);
    auto* window = topAlertWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), juce::String::fromUTF8("Exporting processed audio\xe2\x80\xa6"));
    EXPECT_NE(window->getButton("Cancel"), nullptr);

    ASSERT_TRUE(corvane::test::waitForJobs());
    const auto notice = Access::pendingNotice(editor());
    EXPECT_FALSE(notice.isError);
    const juce::String complete = juce::String("EXPORT COMPLETE | ") + c.written;
    const bool lossy = c.choice == 3 || c.choice == 4 || c.choice == 6;
    if (lossy) {
      // The decoded file's true peak: " | VERIFIED -d.dd dBTP", at or below the verify ceiling.
      ASSERT_TRUE(notice.text.startsWith(complete + " | VERIFIED -")) << notice.text;
      EXPECT_TRUE(notice.text.endsWith(" dBTP"));
      const auto peak =
          notice.text.fromLastOccurrenceOf("VERIFIED ", false, false).upToFirstOccurrenceOf(" ", false, false);
      EXPECT_EQ(peak.fromFirstOccurrenceOf(".", false, false).length(), 2) << peak;
      EXPECT_LE(peak.getDoubleValue(), -1.0);
    } else {
      EXPECT_EQ(notice.text, complete);
    }
    const auto [title, message] = takeMessageBox();
    EXPECT_EQ(title, "Export complete");
    EXPECT_EQ(message, juce::String("Wrote \"") + c.written + "\".");
    EXPECT_TRUE(folder.file(c.written).existsAsFile());
  }
}

TEST_F(EditorExportTest, LoudnessAndSpectralPassesReportWhatTheyReached) {
  setParameter("loudness_target_enable", 1.0f);
  setParameter("spectral_match_enable", 1.0f);
  struct Case {
    const char* name;
    corvane::test::TestAudio audio;
    float targetLufs;
    const char* loudnessNotice;   // how the notice's loudness part begins
    const char* loudnessMessage;  // and the message box's
  };
  const Case cases[] = {
      {"loud.wav", corvane::test::musicLike(48000.0, 6.0), -14.0f, " | TARGET -14.0 LUFS",
       "Loudness Target: requested -14.0 LUFS, planned "},
      // Far too quiet for the stage's largest boost: the plan stays short and says so.
      {"quiet.wav", scaled(corvane::test::musicLike(48000.0, 6.0), 0.02f), -8.0f, " | TARGET SHORT ",
       " Honest shortfall: "},
      // Far too loud for the stage's largest cut: the plan stays over the target, not short of it.
      {"hot.wav", hotNoise(6.0), -14.0f, " | TARGET OVER ", " Still over the target by "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    importAudio(c.name, c.audio);
    setParameter("loudness_target_lufs", c.targetLufs);
    Access::exportChosenFile(editor(), folder.file(juce::String("out_") + c.name), 1);
    ASSERT_TRUE(corvane::test::waitForJobs());

    const auto notice = Access::pendingNotice(editor()).text;
    EXPECT_TRUE(notice.startsWith(juce::String("EXPORT COMPLETE | out_") + c.name + c.loudnessNotice)) << notice;
    const auto [title, message] = takeMessageBox();
    EXPECT_EQ(title, "Export complete");
    EXPECT_TRUE(message.contains(c.loudnessMessage)) << message;
    // The spectral part: matched or clamped, the same in the notice and the message box.
    if (notice.contains(" | SPECTRAL CLAMPED ")) {
      const auto bands = notice.fromFirstOccurrenceOf(" | SPECTRAL CLAMPED ", false, false).getIntValue();
      EXPECT_TRUE(notice.endsWith(" BANDS"));
      EXPECT_TRUE(message.contains("Requested correction was clamped in " + juce::String(bands) + " band(s)"))
          << message;
    } else {
      EXPECT_TRUE(notice.endsWith(" | SPECTRAL MATCHED")) << notice;
      EXPECT_TRUE(message.endsWith(" No band required safety clamping.")) << message;
    }
  }
}

// The start notice said "PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP" and "TRUE-PEAK CEILING -1.0 dBTP"
// whatever ceiling the user had set.
TEST_F(EditorExportTest, StartNoticeNamesTheCeilingTheUserChose) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 0.5));
  setParameter("output_ceiling", -2.0f);
  for (const auto& [choice, notice] : {std::pair{3, "EXPORTING MP3 | PRE-ENCODE -3.0 dBTP | VERIFY -2.0 dBTP"},
                                       std::pair{1, "EXPORTING WAV | TRUE-PEAK CEILING -2.0 dBTP"}}) {
    Access::exportChosenFile(editor(), folder.file("out" + juce::String(choice)), choice);
    EXPECT_EQ(Access::pendingNotice(editor()).text, notice);
    ASSERT_TRUE(corvane::test::waitForJobs());
    (void)takeMessageBox();
  }
}

// A 6-channel source went through a whole render before the MP3 encoder refused it with "MP3
// encoder rejected its settings."; a 256 kHz one to Ogg-Vorbis ended "Could not create a OGG writer.".
TEST_F(EditorExportTest, AFormatThatCannotTakeTheSourceSaysSoBeforeAnyJob) {
  TestAudio ultrasonic;
  ultrasonic.sampleRate = 256000.0;
  ultrasonic.channels.assign(2, std::vector<float>(25600, 0.25f));
  importAudio("ultrasonic.wav", ultrasonic);
  Access::exportChosenFile(editor(), folder.file("ultrasonic"), 6);
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  const auto notice = Access::pendingNotice(editor());
  EXPECT_TRUE(notice.isError);
  EXPECT_EQ(notice.text, "EXPORT FAILED | Ogg-Vorbis takes sample rates up to 200 kHz; this source is 256 kHz.");
  const auto [title, message] = takeMessageBox();
  EXPECT_EQ(title, "Export failed");
  EXPECT_EQ(message, "Ogg-Vorbis takes sample rates up to 200 kHz; this source is 256 kHz.");
  EXPECT_FALSE(folder.file("ultrasonic.ogg").exists());
}

// A 6-channel import exported as six channels of silence, "EXPORT COMPLETE", in every format but
// MP3: the chain clears every block of more than two channels. Every format now refuses it with the
// chain's text before a processor is built or a job starts; the import itself still plays.
TEST_F(EditorExportTest, ASixChannelImportIsRefusedWithTheChainsTextBeforeAnyJob) {
  TestAudio six;
  six.sampleRate = 48000.0;
  six.channels.assign(6, std::vector<float>(9600, 0.25f));
  importAudio("six.wav", six);
  const juce::String text = "The chain processes mono or stereo sources; this source has 6 channels.";
  for (int choice = 1; choice <= 7; ++choice) {
    SCOPED_TRACE(choice);
    Access::exportChosenFile(editor(), folder.file("six_out"), choice);
    EXPECT_EQ(JobProgressWindow::runningCount(), 0);
    const auto notice = Access::pendingNotice(editor());
    EXPECT_TRUE(notice.isError);
    EXPECT_EQ(notice.text, "EXPORT FAILED | " + text);
    const auto [title, message] = takeMessageBox();
    EXPECT_EQ(title, "Export failed");
    EXPECT_EQ(message, text);
    Access::clearNotice(editor());
  }
  EXPECT_EQ(folder.entries(), 1);  // the source alone
  EXPECT_TRUE(harness.processor().fileLoaded.load());
  EXPECT_EQ(harness.processor().fileChannelCount.load(), 2);
}

// With WAV chosen, "mix.flac" typed in the export dialog wrote a RIFF WAVE file named mix.flac, and
// with MP3 chosen "mysong.ogg" an MP3: an export format's extension typed chooses that format.
TEST_F(EditorExportTest, ATypedExportExtensionChoosesTheFormatWrittenUnderIt) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 0.5));
  struct Case {
    int choice;
    const char* typedName;
    const char* written;
    const char* startNotice;
    const char* codec;  // as ffprobe names the written stream
  };
  for (const auto& c : {
           Case{1, "mix.flac", "mix.flac", "EXPORTING FLAC | TRUE-PEAK CEILING -1.0 dBTP", "flac"},
           Case{3, "mysong.ogg", "mysong.ogg", "EXPORTING OGG | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP", "vorbis"},
           Case{7, "objects.WAV", "objects.WAV", "EXPORTING ADM BWF | 48 KHZ | 24-BIT VOCAL OBJECT", "pcm_s24le"},
           Case{2, "take.v2", "take.v2.flac", "EXPORTING FLAC | TRUE-PEAK CEILING -1.0 dBTP", "flac"},
       }) {
    SCOPED_TRACE(c.typedName);
    Access::exportChosenFile(editor(), folder.file(c.typedName), c.choice);
    EXPECT_EQ(Access::pendingNotice(editor()).text, c.startNotice);
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(Access::pendingNotice(editor()).text.startsWith(juce::String("EXPORT COMPLETE | ") + c.written))
        << Access::pendingNotice(editor()).text;
    const auto [title, message] = takeMessageBox();
    EXPECT_EQ(message, juce::String("Wrote \"") + c.written + "\".");
    const auto written = folder.file(c.written);
    ASSERT_TRUE(written.existsAsFile());
    const auto probed = corvane::test::runTool(
        "ffprobe -v error -select_streams a:0 -show_entries stream=codec_name "
        "-of default=noprint_wrappers=1:nokey=1 " +
        corvane::test::shellQuote(written.getFullPathName().toStdString()));
    EXPECT_EQ(juce::String(probed.text).trim(), c.codec);
  }
}

// The dialog warns about the name typed; a name the export extends is asked about before it is
// replaced, and a Cancel there writes nothing.
TEST_F(EditorExportTest, AnExtendedNameThatExistsIsReplacedOnlyAfterTheUserAgrees) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 0.5));
  const auto existing = folder.file("mix.final.wav");
  ASSERT_TRUE(existing.replaceWithText("keep me"));
  Access::exportChosenFile(editor(), folder.file("mix.final"), 1);
  auto* box = topAlertWindow();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->getName(), "Replace file?");
  EXPECT_EQ(corvane::test::alertMessage(*box), "\"mix.final.wav\" already exists. Do you want to replace it?");
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  box->exitModalState(0);  // Cancel
  box->setVisible(false);
  corvane::test::dismissModalWindows();
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  EXPECT_EQ(existing.loadFileAsString(), "keep me");
}

TEST_F(EditorExportTest, FailingTargetGivesTheRedNoticeAndTheFailureBox) {
  const auto source = importAudio("take.wav", corvane::test::musicLike(48000.0, 0.5));
  const auto before = source.loadFileAsString();
  // Writing over the source it reads can only destroy it: the conversion refuses.
  Access::exportChosenFile(editor(), source, 1);
  ASSERT_TRUE(corvane::test::waitForJobs());

  const auto notice = Access::pendingNotice(editor());
  EXPECT_TRUE(notice.isError);
  ASSERT_TRUE(notice.text.startsWith("EXPORT FAILED | ")) << notice.text;
  const auto error = notice.text.fromFirstOccurrenceOf("EXPORT FAILED | ", false, false);
  EXPECT_TRUE(error.endsWith("."));
  const auto [title, message] = takeMessageBox();
  EXPECT_EQ(title, "Export failed");
  EXPECT_EQ(message, error);
  EXPECT_EQ(source.loadFileAsString(), before);
}

TEST_F(EditorExportTest, CancelInAPassOrInTheConversionShowsNothingAndLeavesNoFile) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 12.0));
  setParameter("spectral_match_enable", 1.0f);
  const int entriesBefore = folder.entries();
  struct Case {
    const char* where;
    double at;  // the passes fill the bar to 0.6, the conversion the rest
  };
  for (const auto& c : {Case{"pass", 0.1}, Case{"conversion", 0.7}}) {
    SCOPED_TRACE(c.where);
    const auto target = folder.file(juce::String("cancelled_") + c.where + ".wav");
    {
      HoldJobAt hold(c.at, corvane::test::pressCancel, true);
      Access::exportChosenFile(editor(), target, 1);
      Access::clearNotice(editor());
      ASSERT_TRUE(corvane::test::waitForJobs());
      EXPECT_TRUE(hold.happened());
    }
    EXPECT_TRUE(Access::pendingNotice(editor()).text.isEmpty());
    EXPECT_EQ(topAlertWindow(), nullptr);
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(folder.entries(), entriesBefore);
  }
}

TEST_F(EditorExportTest, MessageBoxStillComesAfterTheEditorClosedMidExport) {
  importAudio("take.wav", corvane::test::musicLike(48000.0, 4.0));
  const auto target = folder.file("closed.wav");
  {
    HoldJobAt hold(
        0.2, [this] { harness.close(); }, false);
    Access::exportChosenFile(editor(), target, 1);
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(hold.happened());
  }
  EXPECT_FALSE(harness.isOpen());
  const auto [title, message] = takeMessageBox();
  EXPECT_EQ(title, "Export complete");
  EXPECT_EQ(message, "Wrote \"closed.wav\".");
  EXPECT_TRUE(target.existsAsFile());
}

TEST_F(EditorExportTest, QuitDuringAnExportStopsItsThreadAndLeavesNoFile) {
  // Regression: the quit's retry could run before the progress window's own timer stopped the job,
  // so the thread outlived the application and left its temporary behind.
  importAudio("take.wav", corvane::test::musicLike(48000.0, 12.0));
  const int entriesBefore = folder.entries();
  const auto target = folder.file("quit.wav");
  {
    HoldJobAt hold(
        0.2, [] { JobProgressWindow::abandonAll(); }, true);
    Access::exportChosenFile(editor(), target, 1);
    Access::clearNotice(editor());
    ASSERT_TRUE(corvane::test::waitForJobs());
    EXPECT_TRUE(hold.happened());
  }
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  EXPECT_TRUE(Access::pendingNotice(editor()).text.isEmpty());
  EXPECT_EQ(topAlertWindow(), nullptr);
  EXPECT_FALSE(target.exists());
  EXPECT_EQ(folder.entries(), entriesBefore);
}

TEST_F(EditorExportTest, NothingWithoutAFileAndNothingForADismissedChooser) {
  Access::exportChosenFile(editor(), juce::File(), 1);
  EXPECT_EQ(JobProgressWindow::runningCount(), 0);
  editor().exportAudio();  // no imported file: no dialog at all
  EXPECT_EQ(Access::fileChooser(editor()), nullptr);
  EXPECT_EQ(topAlertWindow(), nullptr);
}

}  // namespace
