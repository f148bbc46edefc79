// The file side's small rules: the import filter, the file bar, the seek slider, when the transport
// may move, the alert texts and the export target's file and format.
#include "editor/FileTransportRules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace corvane::editor {
namespace {

// A format that only names extensions: the filter reads nothing else of it.
class NamedFormat final : public juce::AudioFormat {
 public:
  NamedFormat(const char* name, const juce::StringArray& extensions) : juce::AudioFormat(name, extensions) {}
  using juce::AudioFormat::createWriterFor;
  juce::Array<int> getPossibleSampleRates() override { return {48000}; }
  juce::Array<int> getPossibleBitDepths() override { return {24}; }
  bool canDoStereo() override { return true; }
  bool canDoMono() override { return true; }
  juce::AudioFormatReader* createReaderFor(juce::InputStream*, bool) override { return nullptr; }
  juce::AudioFormatWriter* createWriterFor(juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                           int) override {
    return nullptr;
  }
};

std::string text(const juce::String& s) { return s.toStdString(); }

TEST(FileTransportRules, ImportFilterListsEveryExtensionOnceThenTheReaderChainsOwn) {
  juce::AudioFormatManager manager;
  manager.registerFormat(new NamedFormat("A", {".wav", "bwf", "  .aif ", ""}), true);
  manager.registerFormat(new NamedFormat("B", {".WAV", "flac"}), false);
  EXPECT_EQ(text(importFilePatterns(manager)), "*.wav;*.bwf;*.aif;*.flac;*.mp4;*.m4a;*.aac;*.mov;*.m4b");

  const juce::AudioFormatManager empty;
  EXPECT_EQ(text(importFilePatterns(empty)), "*.mp4;*.m4a;*.aac;*.mov;*.m4b");
}

TEST(FileTransportRules, ImportFilterOffersTheMpeg4FilesTheReaderChainOpens) {
  // Regression: ".mov" and ".m4b" open through the chain but were missing from the chooser.
  juce::AudioFormatManager manager;
  manager.registerBasicFormats();
  const auto filter = importFilePatterns(manager);
  for (const char* pattern :
       {"*.wav", "*.aiff", "*.flac", "*.ogg", "*.mp3", "*.mp4", "*.m4a", "*.aac", "*.mov", "*.m4b"})
    EXPECT_TRUE(juce::StringArray::fromTokens(filter, ";", {}).contains(pattern)) << pattern << " in " << filter;
}

TEST(FileTransportRules, FileBarNamesTheFileItsRateAndChannels) {
  struct Case {
    const char* path;
    double rate;
    int channels;
    const char* expected;
  };
  for (const auto& c : {
           Case{"/tmp/take.wav", 48000.0, 2, "take.wav   \xc2\xb7   48.0 kHz   \xc2\xb7   2 ch"},
           Case{"/tmp/voice.flac", 44100.0, 1, "voice.flac   \xc2\xb7   44.1 kHz   \xc2\xb7   mono"},
           Case{"/tmp/stems.aiff", 96000.0, 6, "stems.aiff   \xc2\xb7   96.0 kHz   \xc2\xb7   6 ch"},
           Case{"/tmp/old.ogg", 88200.0, 2, "old.ogg   \xc2\xb7   88.2 kHz   \xc2\xb7   2 ch"},
           Case{"", 48000.0, 2, "No file \xe2\x80\x94 Settings > Import Audio"},
       }) {
    const juce::File file = *c.path == 0 ? juce::File() : juce::File(c.path);
    EXPECT_EQ(fileBarText(file, c.rate, c.channels), juce::String::fromUTF8(c.expected)) << c.path;
  }
}

TEST(FileTransportRules, SeekSliderRangeAndDragTargets) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct RangeCase {
    double length;
    double range;
  };
  for (const auto& c :
       {RangeCase{200.2, 200.2}, RangeCase{0.0005, 0.001}, RangeCase{0.0, 0.001}, RangeCase{nan, 0.001}})
    EXPECT_DOUBLE_EQ(seekRangeSeconds(c.length), c.range) << c.length;

  struct TargetCase {
    double value;
    double length;
    double target;
  };
  for (const auto& c : {TargetCase{-1.0, 10.0, 0.0}, TargetCase{0.0, 10.0, 0.0}, TargetCase{5.25, 10.0, 5.25},
                        TargetCase{12.0, 10.0, 10.0}, TargetCase{nan, 10.0, 0.0}, TargetCase{3.0, -1.0, 0.0}})
    EXPECT_DOUBLE_EQ(seekTargetSeconds(c.value, c.length), c.target) << c.value << " of " << c.length;
}

TEST(FileTransportRules, TransportMovesOnlyWithAFileAndNoFileCaptureRunning) {
  struct Case {
    bool loaded;
    bool fromFile;
    int state;
    bool moves;
  };
  for (const auto& c : {Case{true, false, 0, true}, Case{true, true, 2, true}, Case{true, false, 1, true},
                        Case{true, true, 1, false}, Case{false, false, 0, false}, Case{true, true, 0, true}})
    EXPECT_EQ(transportMayMove(c.loaded, c.fromFile, c.state), c.moves) << c.loaded << c.fromFile << c.state;
}

TEST(FileTransportRules, AlertTextsNameTheDeviceErrorAndTheFile) {
  const std::string base =
      "Corvane needs a running audio output before it can play an imported file.\n\nOpen SETTINGS > Audio / MIDI "
      "Settings and select an output device.";
  EXPECT_EQ(text(playbackAlertMessage({})), base);
  EXPECT_EQ(text(playbackAlertMessage("No device.")), base + "\n\nAudio device error: No device.");
  EXPECT_EQ(text(importOpenFailureMessage(juce::File("/tmp/a b.wav"))), "Could not open \"a b.wav\" for playback.");
}

// With WAV chosen, "mix.flac" was written as a RIFF WAVE file under that name, and with MP3 chosen
// "mysong.ogg" and "mysong.flac" as MP3 files: only a missing extension was ever added. A typed
// export format's extension now chooses the format; any other extension gets the menu's appended.
TEST(FileTransportRules, TheExportedFilesExtensionAlwaysNamesItsContent) {
  using io::OutputFormat;
  struct Case {
    const char* chosen;
    int menuChoice;  // 1 WAV, 2 FLAC, 3 MP3 320, 4 MP3 256, 5 AIFF, 6 Ogg-Vorbis, 7 ADM BW64
    const char* target;
    OutputFormat format;
    int bitrate;
    const char* extension;
  };
  for (const auto& c : {
           // No extension typed: the menu's format and extension, as before.
           Case{"/tmp/mix", 1, "/tmp/mix.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/mix", 4, "/tmp/mix.mp3", OutputFormat::mp3, 256, "mp3"},
           Case{"/tmp/mix", 7, "/tmp/mix.wav", OutputFormat::admBwf, 320, "wav"},
           Case{"/tmp/mix.", 2, "/tmp/mix.flac", OutputFormat::flac, 320, "flac"},
           // The menu's own extension typed.
           Case{"/tmp/mix.wav", 1, "/tmp/mix.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/mix.mp3", 4, "/tmp/mix.mp3", OutputFormat::mp3, 256, "mp3"},
           // Another export format's extension typed: that format, under the typed name.
           Case{"/tmp/mix.flac", 1, "/tmp/mix.flac", OutputFormat::flac, 320, "flac"},
           Case{"/tmp/mysong.ogg", 3, "/tmp/mysong.ogg", OutputFormat::oggVorbis, 320, "ogg"},
           Case{"/tmp/mysong.flac", 4, "/tmp/mysong.flac", OutputFormat::flac, 320, "flac"},
           Case{"/tmp/mix.mp3", 1, "/tmp/mix.mp3", OutputFormat::mp3, 320, "mp3"},
           Case{"/tmp/mix.mp3", 3, "/tmp/mix.mp3", OutputFormat::mp3, 320, "mp3"},
           Case{"/tmp/mix.mp3", 7, "/tmp/mix.mp3", OutputFormat::mp3, 320, "mp3"},
           Case{"/tmp/mix.aif", 1, "/tmp/mix.aif", OutputFormat::aiff, 320, "aif"},
           Case{"/tmp/mix.aiff", 6, "/tmp/mix.aiff", OutputFormat::aiff, 320, "aiff"},
           Case{"/tmp/mix.wav", 2, "/tmp/mix.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/mix.wav", 4, "/tmp/mix.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/mix.ogg", 7, "/tmp/mix.ogg", OutputFormat::oggVorbis, 320, "ogg"},
           Case{"/tmp/mix.flac", 7, "/tmp/mix.flac", OutputFormat::flac, 320, "flac"},
           // A .wav stays ADM BW64 when ADM BW64 is chosen: it is a WAVE file too.
           Case{"/tmp/objects.wav", 7, "/tmp/objects.wav", OutputFormat::admBwf, 320, "wav"},
           // Any letter case; the typed name is kept as typed.
           Case{"/tmp/MIX.FLAC", 1, "/tmp/MIX.FLAC", OutputFormat::flac, 320, "FLAC"},
           Case{"/tmp/Mix.Mp3", 4, "/tmp/Mix.Mp3", OutputFormat::mp3, 256, "Mp3"},
           Case{"/tmp/objects.WAV", 7, "/tmp/objects.WAV", OutputFormat::admBwf, 320, "WAV"},
           // Any other extension is part of the name: the menu's extension is appended.
           Case{"/tmp/mix.final", 1, "/tmp/mix.final.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/take.v2", 6, "/tmp/take.v2.ogg", OutputFormat::oggVorbis, 320, "ogg"},
           Case{"/tmp/song.v2", 4, "/tmp/song.v2.mp3", OutputFormat::mp3, 256, "mp3"},
           Case{"/tmp/stems.bwf", 7, "/tmp/stems.bwf.wav", OutputFormat::admBwf, 320, "wav"},
           Case{"/tmp/voice.m4a", 2, "/tmp/voice.m4a.flac", OutputFormat::flac, 320, "flac"},
           Case{"/tmp/mix.flac.old", 5, "/tmp/mix.flac.old.aiff", OutputFormat::aiff, 320, "aiff"},
           // A menu choice outside 1 to 7 is WAV.
           Case{"/tmp/mix", 0, "/tmp/mix.wav", OutputFormat::wav, 320, "wav"},
           Case{"/tmp/mix.mp3", 9, "/tmp/mix.mp3", OutputFormat::mp3, 320, "mp3"},
       }) {
    SCOPED_TRACE(testing::Message() << c.chosen << " with menu choice " << c.menuChoice);
    const auto target = exportTargetFor(juce::File(c.chosen), c.menuChoice);
    EXPECT_EQ(text(target.file.getFullPathName()), c.target);
    EXPECT_EQ(target.choice.format, c.format);
    EXPECT_EQ(target.choice.mp3BitrateKbps, c.bitrate);
    EXPECT_EQ(text(target.choice.extension), c.extension);
    EXPECT_TRUE(target.file.getFileExtension().endsWithIgnoreCase(c.extension));
  }
  const auto none = exportTargetFor(juce::File(), 2);
  EXPECT_EQ(none.file, juce::File());
  EXPECT_EQ(none.choice.format, OutputFormat::flac);
}

// Regression: a full path typed into a file dialog's name box took two Returns, the first only
// moving the browser to the file's folder.
TEST(FileTransportRules, OneReturnConfirmsATypedFileAndEntersATypedFolder) {
  const auto root = juce::File::createTempFile("").getNonexistentSibling();
  ASSERT_TRUE(root.getChildFile("takes").createDirectory());
  ASSERT_TRUE(root.getChildFile("takes/one.wav").replaceWithText("x"));
  const auto path = [&](const char* relative) { return root.getChildFile(relative).getFullPathName(); };
  using Kind = FileNameReturn::Kind;
  struct Case {
    const char* name;
    juce::String typed;
    bool saving;
    Kind kind;
    const char* target;  // relative to the root
  };
  for (const auto& c : {
           Case{"nothing typed", "", false, Kind::none, ""},
           Case{"blanks only", "   ", true, Kind::none, ""},
           Case{"a folder's name", "takes", false, Kind::enterFolder, "takes"},
           Case{"a folder's full path, saving", path("takes"), true, Kind::enterFolder, "takes"},
           Case{"an existing file's name, opening", "takes/one.wav", false, Kind::confirm, "takes/one.wav"},
           Case{"an existing file's full path, opening", path("takes/one.wav"), false, Kind::confirm, "takes/one.wav"},
           Case{"a missing file, opening", "two.wav", false, Kind::none, ""},
           Case{"a missing file's full path, opening", path("takes/two.wav"), false, Kind::none, ""},
           Case{"a new name, saving", "Lead Vox", true, Kind::confirm, "Lead Vox"},
           Case{"a new name in an existing folder, saving", path("takes/Lead Vox"), true, Kind::confirm,
                "takes/Lead Vox"},
           Case{"an existing file, saving (the dialog warns)", path("takes/one.wav"), true, Kind::confirm,
                "takes/one.wav"},
           Case{"a name in a missing folder, saving", path("gone/Lead Vox"), true, Kind::none, ""},
       }) {
    const auto expected = c.kind == Kind::none ? FileNameReturn{} : FileNameReturn{c.kind, root.getChildFile(c.target)};
    const auto got = fileNameReturn(root, c.typed, c.saving);
    EXPECT_EQ(got.kind, expected.kind) << c.name;
    EXPECT_EQ(text(got.target.getFullPathName()), text(expected.target.getFullPathName())) << c.name;
  }
  root.deleteRecursively();
}

}  // namespace
}  // namespace corvane::editor
