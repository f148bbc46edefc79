// Import, file bar and transport through the live editor: files of every family made by sox and
// ffmpeg (LAME for MP3) imported through the chooser's completion, the file bar, the seek slider,
// the notice and alert of a failed import, and the transport's guards during a file capture.
#include <gtest/gtest.h>

#include <string>

#include "tests/io/ExportTestFolder.h"
#include "tests/io/ExternalTool.h"
#include "tests/support/EditorFileTestAccess.h"
#include "tests/support/EditorHarness.h"
#include "tests/ui/DesktopMouse.h"

namespace {

using Access = EditorFileTestAccess;
using corvane::test::EditorHarness;
using corvane::test::Host;

// Expected word for word after each successful import in the format table, where the notice must
// also not be flagged as an error.
const char* const kImportedNotice = "AUDIO IMPORTED | PLAY TO AUDITION | CAPTURE ANALYZES SILENTLY";

// Each test gets a fresh folder and a fresh standalone editor. Audio is generated on the spot by
// command-line tools, then handed to the editor as if the file chooser had just returned it.
class EditorImportTest : public ::testing::Test {
 protected:
  // Declared before the harness so that it is destroyed after it: the editor and processor are
  // gone before the folder they read from.
  corvane::test::ExportTestFolder folder;
  EditorHarness harness{Host::standalone};

  // Alert boxes open real windows on the bare X server.
  EditorImportTest() { corvane::ui::test::ignoreXErrors(); }
  // The destructor body runs before the members are destroyed, so open alerts are dismissed while
  // the editor still exists.
  ~EditorImportTest() override { corvane::test::dismissModalWindows(); }

  CorvaneMelodrixAudioProcessorEditor& editor() { return harness.editor(); }

  /** Runs `command` with OUT replaced by the new file's quoted path. */
  juce::File make(const juce::String& name, const std::string& command) {
    const auto file = folder.file(name);
    auto line = command;
    // Only the first OUT is replaced, so a command must hold it exactly once and nowhere earlier,
    // for example in an option. Without it, find() gives npos and replace() throws
    // std::out_of_range.
    line.replace(line.find("OUT"), 3, corvane::test::shellQuote(file.getFullPathName().toStdString()));
    const auto made = corvane::test::runTool(line);
    // ASSERT_* cannot be used in a function that returns a value, so a failed tool is recorded
    // here with its command and output, and the caller still gets the path.
    EXPECT_EQ(made.exitCode, 0) << line << "\n" << made.text;
    return file;
  }

  juce::File wav48(const juce::String& name = "take.wav", double seconds = 1.5) {
    return make(name, "sox -n -r 48000 -c 2 -b 24 OUT synth " + std::to_string(seconds) + " sine 440 gain -6");
  }
};

// All cases run through one editor, so each import after the first also replaces the file of the
// case before.
TEST_F(EditorImportTest, EveryFormatFamilyShowsItsRateChannelsAndLengthStoppedAtTheStart) {
  struct Case {
    const char* name;
    std::string command;
    const char* rate;
    const char* channels;
    // The processor's channel count, which can differ from the label: the six-channel FLAC reads
    // "6 ch" in the bar but counts as 2 in the processor.
    int fileChannels;
    double tolerance;  // lossy coders pad the start and end
  };
  // Ends at "sample_rate=" so that a case supplies the rate first and its codec options after it:
  // "44100 -ac 2 ..." completes the input and goes on with the output.
  const std::string lavfi = "ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1.5:sample_rate=";
  const Case cases[] = {
      {"take.wav", "sox -n -r 48000 -c 2 -b 24 OUT synth 1.5 sine 440 gain -6", "48.0 kHz", "2 ch", 2, 1e-3},
      {"voice.aiff", "sox -n -r 44100 -c 1 -b 16 OUT synth 1.5 sine 440 gain -6", "44.1 kHz", "mono", 1, 1e-3},
      {"stems.flac", "sox -n -r 48000 -c 6 -b 24 OUT synth 1.5 sine 440 gain -6", "48.0 kHz", "6 ch", 2, 1e-3},
      {"mix.ogg", "sox -n -r 44100 -c 2 OUT synth 1.5 sine 440 gain -6", "44.1 kHz", "2 ch", 2, 0.05},
      {"lame.mp3", lavfi + "44100 -ac 2 -c:a libmp3lame -b:a 192k OUT", "44.1 kHz", "2 ch", 2, 0.1},
      {"phone.m4a", lavfi + "48000 -ac 1 -c:a aac OUT", "48.0 kHz", "mono", 1, 0.1},
  };
  auto& processor = harness.processor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = make(c.name, c.command);
    // What an import must undo: a file playing and marked as captured.
    processor.setFilePlaying(true);
    // Set by hand, since a fresh editor would make the later check for false pass without the
    // import doing anything.
    Access::setImportedFileCaptured(editor(), true);

    Access::importChosenFile(editor(), file);

    // Name, rate and channels are joined by a middle dot (U+00B7) with three spaces on either
    // side. The bytes go through fromUTF8 because juce::String's plain char constructor expects
    // ASCII.
    EXPECT_EQ(Access::fileBar(editor()), juce::String(c.name) + juce::String::fromUTF8("   \xc2\xb7   ") + c.rate +
                                             juce::String::fromUTF8("   \xc2\xb7   ") + c.channels);
    const auto notice = Access::pendingNotice(editor());
    EXPECT_EQ(notice.text, kImportedNotice);
    EXPECT_FALSE(notice.isError);
    EXPECT_EQ(Access::importedFile(editor()), file);
    EXPECT_FALSE(Access::importedFileCaptured(editor()));
    EXPECT_TRUE(processor.fileLoaded.load());
    EXPECT_EQ(processor.fileChannelCount.load(), c.fileChannels);
    EXPECT_FALSE(processor.transportSource.isPlaying());
    EXPECT_DOUBLE_EQ(processor.transportSource.getCurrentPosition(), 0.0);
    const auto& seek = Access::seekSlider(editor());
    EXPECT_TRUE(seek.isEnabled());
    EXPECT_TRUE(Access::playButton(editor()).isEnabled());
    EXPECT_DOUBLE_EQ(seek.getMinimum(), 0.0);
    EXPECT_NEAR(seek.getMaximum(), 1.5, c.tolerance);
    EXPECT_EQ(corvane::test::topAlertWindow(), nullptr);
  }
}

TEST_F(EditorImportTest, FileShorterThanAMillisecondStillGivesTheSeekSliderARange) {
  // In sox "24s" means 24 samples, not seconds: 24 / 48000 is 0.5 ms, so the expected maximum of
  // 0.001 s is a floor and not the file's length.
  Access::importChosenFile(editor(), make("click.wav", "sox -n -r 48000 -c 1 OUT synth 24s sine 1000"));
  EXPECT_DOUBLE_EQ(Access::seekSlider(editor()).getMaximum(), 0.001);
}

TEST_F(EditorImportTest, UnreadableFileAlertsWithTheChainsTextAndKeepsTheFileBeforePlaying) {
  const auto good = wav48();
  Access::importChosenFile(editor(), good);
  auto& processor = harness.processor();
  // A successful import stops playback, so a file still playing at the end shows that the failed
  // one never got as far as replacing it.
  processor.setFilePlaying(true);
  const auto barBefore = Access::fileBar(editor());

  // The .wav name is plausible and only the content is wrong, so the refusal has to come from
  // reading the file.
  const auto text = folder.file("notes.wav");
  ASSERT_TRUE(text.replaceWithText("These are the session notes, not audio.\n"));
  Access::importChosenFile(editor(), text);

  const auto notice = Access::pendingNotice(editor());
  EXPECT_EQ(notice.text, "IMPORT FAILED | NO READABLE AUDIO");
  EXPECT_TRUE(notice.isError);
  auto* alert = corvane::test::topAlertWindow();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getName(), "Import failed");
  EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
  EXPECT_EQ(corvane::test::alertMessage(*alert),
            juce::String::fromUTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt."));

  EXPECT_EQ(Access::importedFile(editor()), good);
  EXPECT_EQ(Access::fileBar(editor()), barBefore);
  EXPECT_TRUE(processor.fileLoaded.load());
  EXPECT_TRUE(processor.transportSource.isPlaying());
}

TEST_F(EditorImportTest, AnImportGivesTheWaveformViewItsFileAndAFailedOneLeavesIt) {
  auto* view = harness.childAs<corvane::ui::WaveformFeed>("waveformView");
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->hasFile);
  // Nonzero values make the zero checks below meaningful: the import itself has to reset the
  // playhead.
  view->playheadPosition = 7.0;  // left from a file played before
  view->playheadLength = 9.0;

  Access::importChosenFile(editor(), wav48("take.wav", 2.5));
  EXPECT_TRUE(view->hasFile);
  EXPECT_NEAR(view->thumbnail.getTotalLength(), 2.5, 1e-3);
  EXPECT_EQ(view->thumbnail.getNumChannels(), 2);
  EXPECT_EQ(view->playheadPosition, 0.0);
  EXPECT_EQ(view->playheadLength, 0.0);

  // A second file replaces the first in the thumbnail; an unreadable one changes nothing.
  Access::importChosenFile(editor(), make("voice.aiff", "sox -n -r 44100 -c 1 -b 16 OUT synth 1.5 sine 440"));
  // 1.5 s and one channel, not 4.0 s or two: the thumbnail starts over for each file instead of
  // adding to the last.
  EXPECT_NEAR(view->thumbnail.getTotalLength(), 1.5, 1e-3);
  EXPECT_EQ(view->thumbnail.getNumChannels(), 1);
  const auto text = folder.file("notes.wav");
  ASSERT_TRUE(text.replaceWithText("Not audio.\n"));
  Access::importChosenFile(editor(), text);
  EXPECT_TRUE(view->hasFile);
  EXPECT_NEAR(view->thumbnail.getTotalLength(), 1.5, 1e-3);
}

TEST_F(EditorImportTest, CancelledChooserChangesNothing) {
  // An empty juce::File is what JUCE's chooser returns when the user cancels. It must be told
  // apart from an unreadable file, which would raise the alert and the error notice.
  Access::importChosenFile(editor(), juce::File());
  EXPECT_TRUE(Access::pendingNotice(editor()).text.isEmpty());
  EXPECT_EQ(Access::importedFile(editor()), juce::File());
  EXPECT_EQ(corvane::test::topAlertWindow(), nullptr);
  EXPECT_FALSE(harness.processor().fileLoaded.load());
}

TEST_F(EditorImportTest, RewindAndSeekMoveTheFileButNotDuringAFileCapture) {
  Access::importChosenFile(editor(), wav48("long.wav", 4.0));
  auto& processor = harness.processor();
  auto& transport = processor.transportSource;

  Access::seekTo(editor(), 2.5);
  EXPECT_NEAR(transport.getCurrentPosition(), 2.5, 1e-3);
  Access::seekTo(editor(), 60.0);  // beyond the end: at the end
  EXPECT_NEAR(transport.getCurrentPosition(), 4.0, 1e-3);
  Access::seekTo(editor(), -3.0);
  EXPECT_DOUBLE_EQ(transport.getCurrentPosition(), 0.0);
  // The seek to -3.0 left the position at 0, so it is moved away first; otherwise the rewind would
  // have nothing to show.
  Access::seekTo(editor(), 1.0);
  Access::rewind(editor());
  EXPECT_DOUBLE_EQ(transport.getCurrentPosition(), 0.0);

  Access::seekTo(editor(), 2.0);
  processor.captureFromFile.store(true);
  // The hold needs both values: a capture in state 1 and the file as its source. Further down only
  // the source flag is cleared, the state stays 1, and rewind works again.
  processor.captureState.store(1);
  Access::rewind(editor());
  Access::seekTo(editor(), 3.0);
  // One check covers both calls: an unguarded rewind followed by the seek would end at 3.0, and a
  // rewind alone at 0.
  EXPECT_NEAR(transport.getCurrentPosition(), 2.0, 1e-3);

  // A live capture (not from the file) does not hold the file.
  processor.captureFromFile.store(false);
  Access::rewind(editor());
  EXPECT_DOUBLE_EQ(transport.getCurrentPosition(), 0.0);
}

TEST_F(EditorImportTest, TimerShowsThePlayingFilesPositionAndLength) {
  // The low rate and 8-bit mono keep more than three minutes of audio at about 1.6 MB.
  Access::importChosenFile(editor(), make("long.wav", "sox -n -r 8000 -c 1 -b 8 OUT synth 200.2 sine 440 gain -6"));
  EXPECT_NEAR(Access::seekSlider(editor()).getMaximum(), 200.2, 1e-3);
  harness.processor().setFilePlaying(true);
  Access::seekTo(editor(), 65.9);
  harness.tick();
  // Seconds are cut off, not rounded: 65.9 s reads 1:05 where rounding would give 1:06, and 200.2
  // s reads 3:20.
  EXPECT_EQ(Access::timeText(editor()), "1:05 / 3:20");
  EXPECT_NEAR(Access::seekSlider(editor()).getValue(), 65.9, 1e-3);
  EXPECT_EQ(Access::playButton(editor()).getButtonText(), "PAUSE");
}

TEST_F(EditorImportTest, PlayWithoutAStandaloneHostAsksForAnAudioOutput) {
  Access::importChosenFile(editor(), wav48());
  // The import leaves its own notice, which is cleared so that the one read below can only come
  // from the playback attempt.
  Access::clearNotice(editor());
  Access::togglePlayback(editor());

  const auto notice = Access::pendingNotice(editor());
  EXPECT_EQ(notice.text, "PLAYBACK STOPPED | SELECT AUDIO OUTPUT IN SETTINGS");
  EXPECT_TRUE(notice.isError);
  auto* alert = corvane::test::topAlertWindow();
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->getName(), "Audio output required");
  EXPECT_TRUE(corvane::test::alertMessage(*alert).endsWith(
      "select an output device.\n\nAudio device error: The standalone audio host is unavailable."));
  EXPECT_FALSE(harness.processor().transportSource.isPlaying());

  // A playing file pauses without asking for anything.
  corvane::test::dismissModalWindows();
  // Starts the transport through the processor, past the editor's check for an output, so that the
  // toggle finds a playing file and takes its pause branch.
  harness.processor().setFilePlaying(true);
  Access::togglePlayback(editor());
  EXPECT_FALSE(harness.processor().transportSource.isPlaying());
  EXPECT_EQ(corvane::test::topAlertWindow(), nullptr);
}

TEST_F(EditorImportTest, FileBarIsLeftAloneInAPluginEditor) {
  EditorHarness plugin(Host::plugin);
  auto& pluginEditor = plugin.editor();
  const auto before = Access::fileBar(pluginEditor);
  const auto rangeBefore = Access::seekSlider(pluginEditor).getRange();
  // Sets the file directly instead of importing it, so the refresh has a file it could show and
  // leaving the bar and slider range unchanged is the plugin editor's own choice.
  Access::setImportedFile(pluginEditor, wav48());
  Access::refreshFileBar(pluginEditor);
  EXPECT_EQ(Access::fileBar(pluginEditor), before);
  EXPECT_EQ(Access::seekSlider(pluginEditor).getRange(), rangeBefore);
}

TEST_F(EditorImportTest, FileKeysRunTheirActionsOnlyWithAFile) {
  using juce::KeyPress;
  const KeyPress space(KeyPress::spaceKey), home(KeyPress::homeKey);
  // commandModifier is Ctrl on Linux and Windows and Cmd on macOS.
  const KeyPress ctrlE('e', juce::ModifierKeys::commandModifier, 0);
  // False means the editor did not consume the key. With no file loaded, Ctrl+E must not open a
  // chooser either.
  EXPECT_FALSE(Access::key(editor(), space));
  EXPECT_FALSE(Access::key(editor(), ctrlE));
  EXPECT_EQ(Access::fileChooser(editor()), nullptr);

  Access::importChosenFile(editor(), wav48("long.wav", 3.0));
  // Moves off the start so that Home has a visible effect.
  Access::seekTo(editor(), 2.0);
  EXPECT_TRUE(Access::key(editor(), home));
  EXPECT_DOUBLE_EQ(harness.processor().transportSource.getCurrentPosition(), 0.0);
}

}  // namespace
