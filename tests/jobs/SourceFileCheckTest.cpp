// What a source path that is no readable file is called, by the reader chain, an export and a
// capture: each says what is wrong (a folder, a link loop, nothing there, no permission), never
// "does not exist" for a folder.

#include "io/SourceFileCheck.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "io/AudioFileConverter.h"
#include "io/AudioFileReaderChain.h"
#include "jobs/CaptureJob.h"
#include "tests/io/ExportTestFolder.h"

namespace {

using corvane::io::SourceFileCheck;
using Problem = SourceFileCheck::Problem;
using corvane::test::ExportTestFolder;

// Only the reader texts begin with this lead; the export and capture texts name their own subject.
// The three escaped bytes are a UTF-8 dash, and the space after them also ends the last hex
// escape, which would otherwise take in a following hex digit.
const std::string kLead = "Could not read the file \xe2\x80\x94 ";

// One problem with the exact wording expected from each of the three text functions.
struct TextCase {
  Problem problem;
  std::string reader;
  std::string exporting;
  std::string capture;
};

TEST(SourceFileCheckTexts, SayWhatIsWrongWithTheSource) {
  const TextCase cases[] = {
      {Problem::folder, kLead + "it is a folder.", "Input file is a folder.", "Capture source is a folder."},
      {Problem::linkLoop, kLead + "it is a link that loops back on itself.",
       "Input file is a link that loops back on itself.", "Capture source is a link that loops back on itself."},
      {Problem::missing, kLead + "it does not exist.", "Input file does not exist.",
       "Capture source file does not exist."},
      {Problem::unreadable, kLead + "it is not readable.", "Input file is not readable.",
       "Capture source is not readable."},
      {Problem::none, "", "", ""},
  };
  // The last row holds the rule that no problem gives an empty text everywhere, so the reader text
  // must drop its lead as well.
  for (const auto& c : cases) {
    EXPECT_EQ(SourceFileCheck::readerText(c.problem).toStdString(), c.reader);
    EXPECT_EQ(SourceFileCheck::exportText(c.problem).toStdString(), c.exporting);
    EXPECT_EQ(SourceFileCheck::captureText(c.problem).toStdString(), c.capture);
  }
}

// `make` sets up the path under test and returns false if the setup itself failed, which ends the
// whole test rather than just that case.
struct PathCase {
  const char* name;
  std::function<bool(const ExportTestFolder&, const juce::File&)> make;
  Problem problem;
};

// The content is deliberately not audio: the path check must accept the file even though no reader
// could decode it.
bool makeFile(const juce::File& file) { return file.replaceWithText("not audio"); }

// A folder or a link loop passed as a source was reported as "Input file does not exist.".
TEST(SourceFileCheckPaths, EveryRoadThatReadsASourceNamesTheProblem) {
  juce::ScopedJuceInitialiser_GUI juce;
  const PathCase cases[] = {
      {"folder.wav", [](const auto&, const juce::File& f) { return f.createDirectory().wasOk(); }, Problem::folder},
      {"linked-folder.wav",
       [](const auto& dir, const juce::File& f) {
         // The folder is created before the link, so the link resolves to something real and is
         // reported as a folder, not as missing.
         return dir.file("real").createDirectory().wasOk() &&
                ::symlink(dir.path("real").c_str(), f.getFullPathName().toRawUTF8()) == 0;
       },
       Problem::folder},
      {"loop.wav",
       [](const auto&, const juce::File& f) {
         // A symlink's target need not exist when it is made, so the link can name its own path;
         // resolving it then never ends.
         return ::symlink(f.getFullPathName().toRawUTF8(), f.getFullPathName().toRawUTF8()) == 0;
       },
       Problem::linkLoop},
      {"loop-of-two.wav",
       [](const auto& dir, const juce::File& f) {
         // The first link dangles until the second one closes the circle: loop-of-two.wav leads to
         // other.wav, which leads back.
         return ::symlink(dir.path("other.wav").c_str(), f.getFullPathName().toRawUTF8()) == 0 &&
                ::symlink(f.getFullPathName().toRawUTF8(), dir.path("other.wav").c_str()) == 0;
       },
       Problem::linkLoop},
      {"missing.wav", [](const auto&, const juce::File&) { return true; }, Problem::missing},
      {"dangling.wav",
       [](const auto& dir, const juce::File& f) {
         // The link exists but nothing.wav is never created, so the answer must come from the
         // target, not from the link's own entry.
         return ::symlink(dir.path("nothing.wav").c_str(), f.getFullPathName().toRawUTF8()) == 0;
       },
       Problem::missing},
      {"file.wav", [](const auto&, const juce::File& f) { return makeFile(f); }, Problem::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case keeps links and outputs of one case from affecting the next.
    ExportTestFolder dir;
    const juce::File source = dir.file(c.name);
    ASSERT_TRUE(c.make(dir, source));
    EXPECT_EQ(SourceFileCheck::check(source), c.problem);
    // The plain file stops here: it has no path problem, so the texts compared below would not
    // apply to its undecodable content.
    if (c.problem == Problem::none) continue;

    juce::String error;
    EXPECT_EQ(corvane::io::openAudioFileReader(source, &error), nullptr);
    EXPECT_EQ(error, SourceFileCheck::readerText(c.problem));

    corvane::io::ConvertOptions options;
    const auto result = corvane::io::AudioFileConverter::convert(source, dir.file("out.wav"), options);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, SourceFileCheck::exportText(c.problem));
    // A refused export must not leave even an empty target behind.
    EXPECT_FALSE(dir.file("out.wav").exists());

    corvane::io::CaptureJob capture(source, 0);
    capture.run({});
    EXPECT_FALSE(capture.result().success);
    EXPECT_EQ(capture.result().errorText, SourceFileCheck::captureText(c.problem));
  }
  // A default-constructed File has an empty path and counts as missing.
  EXPECT_EQ(SourceFileCheck::check(juce::File()), Problem::missing);
}

TEST(SourceFileCheckPaths, AFileThisProcessMayNotReadIsNotReadable) {
  // Permission bits do not stop the superuser from reading, so the locked file below would still
  // open.
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  ExportTestFolder dir;
  const juce::File source = dir.file("locked.wav");
  ASSERT_TRUE(makeFile(source));
  // Mode 0 takes read permission from the owner too, and comes after the write because the file
  // could not be filled afterwards.
  ASSERT_EQ(::chmod(source.getFullPathName().toRawUTF8(), 0), 0);
  EXPECT_EQ(SourceFileCheck::check(source), Problem::unreadable);
  juce::String error;
  EXPECT_EQ(corvane::io::openAudioFileReader(source, &error), nullptr);
  EXPECT_EQ(error, SourceFileCheck::readerText(Problem::unreadable));
}

}  // namespace
