// Hostile and odd source files through every road that reads one: the import (the reader chain),
// the export's conversion and the whole-file capture. A refused file is refused at once with the
// usual texts (a damaged one with the chain's text, which names where) and leaves nothing behind; the valid edges
// beside them open with what they state.

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <cctype>
#include <ostream>
#include <string>

#include "io/AudioFileConverter.h"
#include "io/AudioFileReaderChain.h"
#include "io/SourceFileCheck.h"
#include "jobs/CaptureJob.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/support/HostileFiles.h"

namespace corvane::test {
/** Failure messages name the case, not its bytes. */
void PrintTo(const HostileFile& file, std::ostream* os) { *os << file.name; }
}  // namespace corvane::test

namespace {

using corvane::io::AudioFileConverter;
using corvane::io::CaptureJob;
using corvane::io::ConvertOptions;
using corvane::io::OutputFormat;
using corvane::io::SourceFileCheck;
using corvane::test::ExportTestFolder;
using corvane::test::HostileFile;

const juce::String kUnsupported(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt."));

class HostileSource : public ::testing::TestWithParam<HostileFile> {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
  ExportTestFolder folder;
};

TEST_P(HostileSource, IsRefusedAtOnceOrOpensWithWhatItStates) {
  const HostileFile& c = GetParam();
  SCOPED_TRACE(c.what);
  const std::string root = folder.path("sources");
  ASSERT_TRUE(juce::File(root).createDirectory());
  ASSERT_TRUE(corvane::test::makeHostileFile(c, root));
  const juce::File source(root + "/" + c.name);
  // A folder, a link loop or nothing there is named as such; damaged audio is named with where it
  // is damaged; anything else refused is corrupt.
  const auto problem = SourceFileCheck::check(source);
  EXPECT_EQ(problem == SourceFileCheck::Problem::none, c.error.empty() || c.damaged);
  const juce::String chainText(juce::CharPointer_UTF8(c.error.c_str()));

  // Import.
  juce::String error("stale text");
  auto reader = corvane::io::openAudioFileReader(source, &error);
  if (!c.opens) {
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(error, c.error.empty() ? kUnsupported : chainText);
  } else {
    ASSERT_NE(reader, nullptr) << error;
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(reader->numChannels, static_cast<unsigned>(c.channels));
    EXPECT_EQ(reader->sampleRate, c.sampleRate);
    EXPECT_GT(reader->lengthInSamples, 0);
    if (c.frames > 0) {
      EXPECT_EQ(reader->lengthInSamples, c.frames);
    }
    juce::AudioBuffer<float> all(c.channels, static_cast<int>(reader->lengthInSamples));
    ASSERT_TRUE(reader->read(&all, 0, all.getNumSamples(), 0, true, true));
    EXPECT_GT(all.getMagnitude(0, all.getNumSamples()), 0.0f) << "the samples the file holds are read";
  }
  reader.reset();

  // Export.
  const juce::File target = folder.file("exported.wav");
  ConvertOptions options;
  options.format = OutputFormat::wav;
  const auto result = AudioFileConverter::convert(source, target, options);
  if (!c.opens) {
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, c.error.empty() ? kUnsupported
                            : c.damaged     ? chainText
                                            : SourceFileCheck::exportText(problem));
    EXPECT_FALSE(target.exists());
  } else {
    EXPECT_TRUE(result.success) << result.error;
    if (c.frames > 0) {
      EXPECT_EQ(result.framesWritten, c.frames);
    }
    EXPECT_EQ(result.numChannels, c.channels);
    EXPECT_EQ(result.sampleRate, c.sampleRate);
  }
  EXPECT_EQ(folder.entries(), c.opens ? 2 : 1) << "no temporary file is left beside the target";

  // Capture.
  CaptureJob capture(source, static_cast<int>(CorvaneMelodrixAudioProcessor::CaptureProfileMode::fullMix));
  capture.run({});
  const juce::String& text = capture.result().errorText;
  if (!c.opens) {
    EXPECT_FALSE(capture.result().success);
    EXPECT_EQ(text, c.error.empty() ? juce::String("Capture source is unsupported, corrupt, or empty.")
                    : c.damaged     ? chainText
                                    : SourceFileCheck::captureText(problem));
  } else {
    EXPECT_NE(text, "Capture source is unsupported, corrupt, or empty.");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostileSource, ::testing::ValuesIn(corvane::test::hostileFiles()),
                         [](const auto& testInfo) {
                           std::string name;
                           for (const char ch : testInfo.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

}  // namespace
