/*
 * Runs AudioFileConverter end to end on small synthetic recordings and checks the files it leaves,
 * the result it returns and the state of the folder afterwards. Apart from the table of names and
 * extensions, each test writes its source into an ExportTestFolder, calls convert, and then reads
 * the target back or asserts that none exists. Successful exports are judged in two independent
 * ways: by command-line audio tools such as sox, flac, ogginfo and ffprobe, which must be
 * installed, and by comparing samples with a formula worked out here. The count of folder entries
 * runs through the tests as the sign that no temporary file stays behind, so a test that adds a
 * file of its own must delete it or count it.
 */
#include "io/AudioFileConverter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "tests/io/ExportTestFolder.h"
#include "tests/io/ExternalTool.h"
#include "tests/io/LossyExportChecks.h"
#include "tests/support/AudioFileIo.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::io::AudioFileConverter;
using corvane::io::ConvertOptions;
using corvane::io::OutputFormat;
using corvane::test::ExportTestFolder;
using corvane::test::runTool;
using corvane::test::shellQuote;
using corvane::test::TestAudio;

// One step of a signed 24-bit sample on the scale where full scale is 1.0, that is 2^-23. The
// sample tolerances below are multiples of it.
constexpr double kLsb24 = 1.0 / 8388608.0;

/** Per channel a sine of its own frequency, loud enough that most frames exceed a -1 dBFS ceiling. */
TestAudio loudSource(int channels, double rate, std::size_t frames, double amplitude = 1.3) {
  TestAudio audio;
  audio.sampleRate = rate;
  // Channels 0, 1 and 2 get 237, 457 and 677 Hz, each with a further phase offset of 0.3. Because
  // no two channels match, an export that swaps or repeats channels fails the sample comparison.
  for (int c = 0; c < channels; ++c)
    audio.channels.push_back(corvane::test::sine(220.0 * (c + 1) + 17.0, rate, frames, amplitude, 0.3 * c));
  return audio;
}

/** What the export must write, from the definitions: the raised cosine over the last 10 ms
    (rendered exports only), then each frame scaled as a whole to the ceiling when its peak exceeds it. */
double expectedSample(const TestAudio& in, int channel, std::size_t frame, double ceiling, bool faded) {
  double gain = 1.0;
  if (faded) {
    const auto length = static_cast<std::int64_t>(in.frames());
    // 10 ms is 441 frames at 44.1 kHz and 480 at 48 kHz. A source shorter than that fades over its
    // whole length, which keeps the start from going negative.
    const std::int64_t fadeFrames = std::min<std::int64_t>(std::llround(in.sampleRate * 0.01), length);
    const std::int64_t start = length - fadeFrames;
    const auto p = static_cast<std::int64_t>(frame);
    // At the first faded frame the cosine is 1 and the gain is still 1. Dividing by fadeFrames - 1
    // puts the last frame at exactly pi, where the cosine is -1 and the gain 0; dividing by
    // fadeFrames would end slightly above silence.
    if (p >= start)
      gain = 0.5 *
             (1.0 + std::cos(std::numbers::pi * static_cast<double>(p - start) / static_cast<double>(fadeFrames - 1)));
  }
  double peak = 0.0;
  // The peak is taken across all channels of the frame and after the fade, so a frame the fade has
  // already brought under the ceiling is not scaled again.
  for (const auto& ch : in.channels) peak = std::max(peak, std::abs(static_cast<double>(ch[frame]) * gain));
  double value = in.channels[static_cast<std::size_t>(channel)][frame] * gain;
  // One factor serves the whole frame, which keeps the balance between channels. With a ceiling of
  // 0.9 and a frame peak of 1.2 the factor is 0.75, so a quieter channel at 0.6 in that frame
  // becomes 0.45 although it was below the ceiling itself.
  if (peak > ceiling) value *= ceiling / peak;
  return value;
}

// Gives only the text the tool printed. The exit code is dropped here, so a tool that fails shows
// up as text that does not match; checks that need the exit code call runTool themselves.
std::string tool(const std::string& command, const juce::File& file) {
  return runTool(command + " " + shellQuote(file.getFullPathName().toStdString())).text;
}

/** Frames the reference Vorbis decoder (vorbis-tools' oggdec) gives, as 16-bit raw samples. */
long long oggDecodedFrames(const juce::File& file, int channels) {
  // Raw output has no header, so the byte count is frames times channels times two bytes. Six
  // channels of 22053 frames give 264636 bytes, and dividing by 12 returns 22053. If the pipeline
  // prints no number, stoll throws and the test fails.
  const auto out = runTool("oggdec -Q -R -b 16 -o - " + shellQuote(file.getFullPathName().toStdString()) + " | wc -c");
  return std::stoll(out.text) / (2 * channels);
}

// A missing label gives NaN, and since every ordered comparison with NaN is false, an EXPECT_LE on
// the result fails instead of passing unnoticed. In a sox stats table with several channels the
// first number after a label is the overall column.
double firstNumberAfter(const std::string& text, const std::string& label) {
  const auto at = text.find(label);
  if (at == std::string::npos) return std::nan("");
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}

// The enumerator's number is the index, so the labels must stay in the order of OutputFormat and
// the argument must lie from 0 to 5. The labels also become test names, where GoogleTest takes
// only letters, digits and underscores.
const char* formatLabel(OutputFormat format) {
  static const char* const kLabels[] = {"wav", "aiff", "flac", "ogg", "mp3", "adm"};
  return kLabels[static_cast<int>(format)];
}

std::string formatName(const testing::TestParamInfo<OutputFormat>& info) { return formatLabel(info.param); }

struct FormatCase {
  OutputFormat format;
  int channels;
  double rate;
};

// Builds names such as wav_2ch_44100. The rate goes through int because the decimal point of a
// printed double is not allowed in a test name, and the three parts together keep the names
// unique, which GoogleTest requires.
std::string caseName(const testing::TestParamInfo<FormatCase>& info) {
  return std::string(formatLabel(info.param.format)) + "_" + std::to_string(info.param.channels) + "ch_" +
         std::to_string(static_cast<int>(info.param.rate));
}

class PcmExport : public testing::TestWithParam<FormatCase> {};

// Exports one format, channel count and rate, then checks in three stages: the returned result,
// what outside tools say about the file, and for the lossless formats each sample. Ogg-Vorbis
// leaves after the second stage.
TEST_P(PcmExport, WritesWhatTheTradeToolsRead) {
  const auto [format, channels, rate] = GetParam();
  ExportTestFolder dir;
  // Half a second plus three frames: 22053 at 44.1 kHz and 24003 at 48 kHz. Both are odd, so
  // processing in blocks of an even size ends on a partial block, and a lost or padded tail
  // changes the frame count.
  const auto frames = static_cast<std::size_t>(rate / 2) + 3;
  const TestAudio source = loudSource(channels, rate, frames);
  ASSERT_TRUE(corvane::test::writeWav(dir.path("source.wav"), source, 32));

  ConvertOptions options;
  options.format = format;
  options.ceilingDbfs = -1.0;
  options.process = [](juce::AudioBuffer<float>&, int) {};  // a transparent render: the export fades
  const auto target = dir.file("out." + AudioFileConverter::extensionFor(format));
  const auto result = AudioFileConverter::convert(dir.file("source.wav"), target, options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_TRUE(result.error.isEmpty());
  EXPECT_EQ(result.framesWritten, static_cast<std::int64_t>(frames));
  EXPECT_EQ(result.sampleRate, rate);
  EXPECT_EQ(result.numChannels, channels);
  EXPECT_EQ(dir.entries(), 2) << "source and export only: no temporary file left";

  const std::string ch = std::to_string(channels);
  const std::string sr = std::to_string(static_cast<int>(rate));
  // Vorbis has no bit depth, so mediainfo leaves that field empty. The expected line is then
  // "|2|48000" where a PCM export gives "24|2|48000".
  const std::string depth = format == OutputFormat::oggVorbis ? "" : "24";
  EXPECT_EQ(tool("mediainfo --Inform='Audio;%BitDepth%|%Channel(s)%|%SamplingRate%'", target),
            depth + "|" + ch + "|" + sr + "\n");
  // The linear value of -1 dBFS, about 0.891. The source peaks at 1.3, so the ceiling really has
  // work to do.
  const double ceiling = std::pow(10.0, -1.0 / 20.0);
  switch (format) {
    case OutputFormat::wav:
    case OutputFormat::aiff: {
      EXPECT_EQ(tool("soxi -c", target), ch + "\n");
      EXPECT_EQ(tool("soxi -r", target), sr + "\n");
      EXPECT_EQ(tool("soxi -b", target), "24\n");
      EXPECT_EQ(tool("soxi -s", target), std::to_string(frames) + "\n");
      const auto s = runTool("sox " + shellQuote(target.getFullPathName().toStdString()) + " -n stats");
      EXPECT_LE(firstNumberAfter(s.text, "Pk lev dB"), -1.0) << s.text;
      break;
    }
    case OutputFormat::flac: {
      // This decodes the whole stream, so it catches damaged audio data that the metaflac queries
      // below, which read only the metadata, would miss.
      const auto test = runTool("flac -t -s " + shellQuote(target.getFullPathName().toStdString()));
      EXPECT_EQ(test.exitCode, 0) << test.text;
      EXPECT_EQ(tool("metaflac --show-bps", target), "24\n");
      EXPECT_EQ(tool("metaflac --show-sample-rate", target), sr + "\n");
      EXPECT_EQ(tool("metaflac --show-channels", target), ch + "\n");
      EXPECT_EQ(tool("metaflac --show-total-samples", target), std::to_string(frames) + "\n");
      break;
    }
    case OutputFormat::oggVorbis: {
      const auto info = runTool("ogginfo " + shellQuote(target.getFullPathName().toStdString()));
      EXPECT_EQ(info.exitCode, 0) << info.text;
      // Warnings are searched for in the text as well, so a file that ogginfo can read but
      // complains about does not pass on the exit code alone.
      EXPECT_EQ(info.text.find("WARNING"), std::string::npos) << info.text;
      EXPECT_NE(info.text.find("Channels: " + ch + "\n"), std::string::npos) << info.text;
      EXPECT_NE(info.text.find("Rate: " + sr + "\n"), std::string::npos) << info.text;
      // Vorbis codes audio in blocks, and the position stored at the end of the stream tells the
      // decoder how much of the last one to keep. An exact frame count shows that this position is
      // right.
      EXPECT_EQ(oggDecodedFrames(target, channels), static_cast<long long>(frames));
      return;  // lossy: the sample checks below do not apply
    }
    default:
      FAIL();
  }

  // Sample by sample against the definitions, within the 24-bit step.
  TestAudio written;
  ASSERT_TRUE(corvane::test::readAudioFile(target.getFullPathName().toStdString(), written));
  // A fatal assertion, because the loops below index up to frames and would read past the end of a
  // shorter file.
  ASSERT_EQ(written.frames(), frames);
  double peak = 0.0;
  for (int c = 0; c < channels; ++c) {
    for (std::size_t i = 0; i < frames; ++i) {
      const double got = written.channels[static_cast<std::size_t>(c)][i];
      peak = std::max(peak, std::abs(got));
      // JUCE rounds to 32 bits, then drops the low 8: up to one 24-bit step below, plus float rounding.
      ASSERT_NEAR(got, expectedSample(source, c, i, ceiling, true), 4 * kLsb24) << "channel " << c << " frame " << i;
    }
    EXPECT_EQ(written.channels[static_cast<std::size_t>(c)][frames - 1], 0.0f) << "the fade ends at exactly 0";
  }
  // JUCE's 24-bit conversion rounds towards minus infinity, so a negative peak may read back up to one
  // 24-bit step beyond the float it was given; that is 138 dB below full scale.
  EXPECT_LE(peak, ceiling + kLsb24);
}

// Four formats, three channel counts and two rates make 24 cases. MP3 and ADM stay out: the switch
// in the test has no branch for them and would reach FAIL.
std::vector<FormatCase> pcmCases() {
  std::vector<FormatCase> cases;
  for (auto format : {OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac, OutputFormat::oggVorbis})
    for (int channels : {1, 2, 6})
      for (double rate : {44100.0, 48000.0}) cases.push_back({format, channels, rate});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Formats, PcmExport, testing::ValuesIn(pcmCases()), caseName);

// The values are plain integers cast to the enum so that the table can also hold 6 and -1, which
// name no format. Those fall back to the extension wav but get no JUCE format object. MP3 and ADM
// (4 and 5) get none either, though both have an extension.
TEST(AudioFileConverterNames, ExtensionsAndFormats) {
  const struct {
    int value;
    const char* extension;
    bool framework;
  } table[] = {{0, "wav", true},  {1, "aiff", true}, {2, "flac", true}, {3, "ogg", true},
               {4, "mp3", false}, {5, "wav", false}, {6, "wav", false}, {-1, "wav", false}};
  for (const auto& row : table) {
    const auto format = static_cast<OutputFormat>(row.value);
    EXPECT_EQ(AudioFileConverter::extensionFor(format), row.extension) << row.value;
    EXPECT_EQ(corvane::io::makeOutputFormat(format) != nullptr, row.framework) << row.value;
  }
  EXPECT_EQ(corvane::io::makeOutputFormat(OutputFormat::flac)->getFormatName(), "FLAC file");
}

// Each row carries a single fault, so the error text tells which check refused it. The target
// holds known text beforehand, which makes any early opening or truncation visible.
TEST(AudioFileConverterChecks, RefusesBadRequestsInOrderBeforeTouchingTheTarget) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in44.wav"), loudSource(2, 44100.0, 1000)));
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in48.wav"), loudSource(2, 48000.0, 1000)));
  ASSERT_TRUE(dir.file("garbage.wav").replaceWithText("not audio at all"));
  ASSERT_TRUE(dir.file("target.wav").replaceWithText("old"));
  // A name that differs from the source only in case must count as the same file, since some file
  // systems treat it so. NaN needs its own row because a plain "greater than 0" test lets it
  // through. -1000 dBFS is finite and below 0, but its linear value of 1e-50 is too small for a
  // float.
  const struct {
    const char* source;
    const char* target;
    OutputFormat format;
    double ceiling;
    const char* error;
  } table[] = {
      {"in48.wav", "in48.wav", OutputFormat::wav, -1.0, "Output must be a different file from the source."},
      {"in48.wav", "IN48.WAV", OutputFormat::wav, -1.0, "Output must be a different file from the source."},
      {"missing.wav", "target.wav", OutputFormat::wav, -1.0, "Input file does not exist."},
      {"", "target.wav", OutputFormat::wav, -1.0, "Input file does not exist."},
      {"garbage.wav", "target.wav", OutputFormat::wav, -1.0, "Could not read the file — unsupported or corrupt."},
      {"in44.wav", "target.wav", OutputFormat::admBwf, -1.0,
       "ADM BWF export requires a 48 kHz source. Convert the source to 48 kHz first."},
      {"in48.wav", "target.wav", OutputFormat::wav, 0.5, "Export ceiling must be a finite value at or below 0 dBFS."},
      {"in48.wav", "target.wav", OutputFormat::flac, std::nan(""),
       "Export ceiling must be a finite value at or below 0 dBFS."},
      {"in48.wav", "target.wav", OutputFormat::wav, -1000.0, "Export ceiling is outside the supported range."},
      {"in48.wav", "target.wav", static_cast<OutputFormat>(9), -1.0, "Unsupported output format."},
  };
  for (const auto& row : table) {
    ConvertOptions options;
    options.format = row.format;
    options.ceilingDbfs = row.ceiling;
    // An empty name stands for a default juce::File, which has no path at all, and not for an
    // entry in the folder.
    const juce::File source = juce::String(row.source).isEmpty() ? juce::File() : dir.file(row.source);
    const auto result = AudioFileConverter::convert(source, dir.file(row.target), options);
    EXPECT_FALSE(result.success) << row.error;
    // One of the messages contains a dash outside ASCII, and juce::String's constructor from a
    // plain char pointer expects ASCII, so the text is converted explicitly.
    EXPECT_EQ(result.error, juce::String::fromUTF8(row.error));
    EXPECT_EQ(result.framesWritten, 0);
    EXPECT_EQ(dir.file("target.wav").loadFileAsString(), "old");
  }
  // The two recordings, the garbage file and the old target, and nothing else: the row with
  // IN48.WAV must not have created a second file either.
  EXPECT_EQ(dir.entries(), 4);
}

TEST(AudioFileConverterChecks, ZeroDbfsGivesACeilingJustBelowOne) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), loudSource(1, 48000.0, 4800, 2.0)));
  ConvertOptions options;
  options.ceilingDbfs = 0.0;
  ASSERT_TRUE(AudioFileConverter::convert(dir.file("in.wav"), dir.file("out.wav"), options).success);
  TestAudio out;
  ASSERT_TRUE(corvane::test::readAudioFile(dir.path("out.wav"), out));
  float peak = 0.0f;
  for (float x : out.channels[0]) peak = std::max(peak, std::abs(x));
  // The source peaks at 2.0, so the limit must act. The lower bound shows that it takes away no
  // more than a few 24-bit steps. The upper bound includes 1.0 because the 24-bit range reaches
  // -1.0 exactly, while its largest positive value is one step less.
  EXPECT_GT(peak, 1.0f - 4 * kLsb24);
  EXPECT_LE(peak, 1.0f);
}

// The render delivers its input 2000 frames late. The export must therefore drop the first 2000
// rendered frames and keep feeding the render after the source ends, or the last 2000 source
// frames would stay inside the delay. Output frame 0 is then source frame 0, and the length is
// again 100000.
TEST(AudioFileConverterLoop, DropsTheRenderLatencyAndCarriesOutItsTail) {
  ExportTestFolder dir;
  constexpr int kFrames = 100000;
  constexpr int kLatency = 2000;
  TestAudio source;
  source.sampleRate = 48000.0;
  // With noise, neighbouring samples differ widely, so a shift of even one frame breaks the
  // tolerance. The two seeds give each channel its own signal.
  source.channels = {corvane::test::whiteNoise(kFrames, 0.5, 3u), corvane::test::whiteNoise(kFrames, 0.5, 4u)};
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), source, 32));

  // A render that delays everything by kLatency frames, as a look-ahead stage would.
  std::vector<std::vector<float>> delay(2, std::vector<float>(kLatency, 0.0f));
  // The position and the delay lines live outside the callback and are captured by reference, so
  // the delay carries on from one block to the next.
  std::size_t delayPos = 0;
  ConvertOptions options;
  options.skipSamples = kLatency;
  options.process = [&](juce::AudioBuffer<float>& block, int frames) {
    for (int i = 0; i < frames; ++i) {
      for (int c = 0; c < 2; ++c) {
        // The input is saved before the slot's old value overwrites it in the block. What is
        // written at frame n is read again at frame n + 2000, when the ring comes back to the same
        // slot.
        const float x = block.getSample(c, i);
        block.setSample(c, i, delay[static_cast<std::size_t>(c)][delayPos]);
        delay[static_cast<std::size_t>(c)][delayPos] = x;
      }
      // Both channels share the position, so it moves once per frame, after the channel loop.
      delayPos = (delayPos + 1) % kLatency;
    }
  };
  const auto result = AudioFileConverter::convert(dir.file("in.wav"), dir.file("out.wav"), options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(result.framesWritten, kFrames);

  TestAudio out;
  ASSERT_TRUE(corvane::test::readAudioFile(dir.path("out.wav"), out));
  ASSERT_EQ(out.frames(), static_cast<std::size_t>(kFrames));
  // The ceiling of 2.0 passed to the formula lies above anything the noise reaches, which leaves
  // the fade as the only change expected. Every seventh frame is compared, up to 99995, well
  // inside the fade.
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < kFrames; i += 7)
      ASSERT_NEAR(out.channels[static_cast<std::size_t>(c)][i], expectedSample(source, c, i, 2.0, true), 4 * kLsb24)
          << "frame " << i;
}

TEST(AudioFileConverterLoop, WithoutARenderNothingIsSkippedOrFaded) {
  ExportTestFolder dir;
  const TestAudio source = loudSource(2, 44100.0, 20000, 0.5);
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), source, 32));
  ConvertOptions options;
  // Without a process callback this must have no effect. If it were applied, the output would
  // start 500 frames late or come out shorter. The source at 0.5 also needs no limiting, so the
  // export must equal it down to the last frame, with no fade.
  options.skipSamples = 500;
  ASSERT_TRUE(AudioFileConverter::convert(dir.file("in.wav"), dir.file("out.aiff"),
                                          [&] {
                                            options.format = OutputFormat::aiff;
                                            return options;
                                          }())
                  .success);
  TestAudio out;
  ASSERT_TRUE(corvane::test::readAudioFile(dir.path("out.aiff"), out));
  ASSERT_EQ(out.frames(), source.frames());
  for (int c = 0; c < 2; ++c)
    for (std::size_t i = 0; i < source.frames(); ++i)
      ASSERT_NEAR(out.channels[static_cast<std::size_t>(c)][i], source.channels[static_cast<std::size_t>(c)][i],
                  4 * kLsb24);
}

class FailedWrite : public testing::TestWithParam<OutputFormat> {};

// Cancels the same export twice, first with no file at the target and then over an earlier one.
// The order matters: the first pass must leave the target absent, and the second creates the old
// file it expects to find again.
TEST_P(FailedWrite, CancelLeavesNoFileAndKeepsTheOldOne) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), loudSource(2, 48000.0, 48000)));
  const auto target = dir.file("out." + AudioFileConverter::extensionFor(GetParam()));
  for (bool existing : {false, true}) {
    if (existing) {
      ASSERT_TRUE(target.replaceWithText("previous export"));
    }
    int calls = 0;
    ConvertOptions options;
    options.format = GetParam();
    options.ceilingDbfs = -2.0;
    // Returns true, true and then false, so the third report cancels. The counter ending at
    // exactly 3 shows that progress is not called again after the refusal.
    options.progress = [&](double) { return ++calls < 3; };
    const auto result = AudioFileConverter::convert(dir.file("in.wav"), target, options);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, "Cancelled.");
    EXPECT_EQ(calls, 3);
    if (existing) {
      EXPECT_EQ(target.loadFileAsString(), "previous export");
      EXPECT_EQ(dir.entries(), 2);
    } else {
      EXPECT_FALSE(target.exists());
      EXPECT_EQ(dir.entries(), 1);
    }
  }
}

// A complete export first gives the size of the finished file; the same conversion is then
// repeated under a limit slightly below that. This relies on equal input giving a file of equal
// size.
TEST_P(FailedWrite, AFullDiskAtTheVeryEndIsAFailureAndLeavesNoFile) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), loudSource(2, 48000.0, 48000)));
  const auto target = dir.file("out." + AudioFileConverter::extensionFor(GetParam()));
  ConvertOptions options;
  options.format = GetParam();
  options.ceilingDbfs = -2.0;
  const auto complete = AudioFileConverter::convert(dir.file("in.wav"), target, options);
  ASSERT_TRUE(complete.success) << complete.error;
  const auto size = static_cast<rlim_t>(target.getSize());
  // Without this the finished export would still be there, and the checks for an absent target and
  // a single folder entry would fail for the wrong reason.
  ASSERT_TRUE(target.deleteFile());

  // One byte short leaves room for nearly everything, so an error that shows only when the last
  // buffered data is written must still be noticed. 20000 bytes short makes the write fail sooner.
  for (rlim_t missing : {rlim_t{1}, rlim_t{20000}}) {
    corvane::test::FileSizeLimit limit(size - missing);  // the last bytes no longer fit
    const auto result = AudioFileConverter::convert(dir.file("in.wav"), target, options);
    EXPECT_FALSE(result.success) << "short by " << missing;
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(dir.entries(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, FailedWrite,
                         testing::Values(OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac,
                                         OutputFormat::oggVorbis, OutputFormat::mp3, OutputFormat::admBwf),
                         formatName);

}  // namespace

namespace {

// A source of no frames has nothing to export: an empty file reported complete would pass for a
// finished export of a recording that holds nothing.
TEST(AudioFileConverterLoop, ASourceOfNoFramesIsRefusedAndNothingIsWritten) {
  ExportTestFolder dir;
  TestAudio empty;
  empty.sampleRate = 48000.0;
  // Two channels that hold no samples, so the channel count and the rate are in order and the
  // length alone is the reason to refuse.
  empty.channels.assign(2, {});
  ASSERT_TRUE(corvane::test::writeWav(dir.path("empty.wav"), empty));
  for (auto format :
       {OutputFormat::wav, OutputFormat::flac, OutputFormat::admBwf, OutputFormat::mp3, OutputFormat::oggVorbis}) {
    ConvertOptions options;
    options.format = format;
    options.verifyCeilingDbtp = -1.0;
    // The label gives each format its own target, so a file left by one cannot be mistaken for
    // another's.
    const auto target = dir.file(juce::String("out_") + formatLabel(format) + ".out");
    const auto result = AudioFileConverter::convert(dir.file("empty.wav"), target, options);
    EXPECT_FALSE(result.success) << formatLabel(format);
    EXPECT_EQ(result.error,
              juce::String(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt.")));
    EXPECT_FALSE(target.exists());
  }
  EXPECT_EQ(dir.entries(), 1);
}

}  // namespace

namespace {

TEST(AudioFileConverterChecks, AdmTakesUpTo118ChannelsAndNamesTheProgrammeAfterTheTarget) {
  ExportTestFolder dir;
  // The accepted count runs first and its export is deleted at the end of that branch. Otherwise
  // the check that 119 channels leave no target would find the earlier file.
  for (int channels : {118, 119}) {
    TestAudio many;
    many.sampleRate = 48000.0;
    many.channels.assign(static_cast<std::size_t>(channels), std::vector<float>(11, 0.25f));
    ASSERT_TRUE(corvane::test::writeWav(dir.path("many.wav"), many));
    ConvertOptions options;
    options.format = OutputFormat::admBwf;
    // The name holds characters that XML reserves. In the attribute & must appear as &amp; and
    // each quote as &quot;, or the quote would end the attribute early. The extension is not part
    // of the programme name.
    const auto target = dir.file("Mix & \"Master\".wav");
    const auto result = AudioFileConverter::convert(dir.file("many.wav"), target, options);
    if (channels == 118) {
      ASSERT_TRUE(result.success) << result.error;
      EXPECT_EQ(result.numChannels, 118);
      EXPECT_EQ(result.sampleRate, 48000.0);
      juce::MemoryBlock bytes;
      ASSERT_TRUE(target.loadFileAsData(bytes));
      // The size is passed explicitly because the file is binary: a string built from the pointer
      // alone would stop at the first zero byte, before the text searched for.
      const std::string file(static_cast<const char*>(bytes.getData()), bytes.getSize());
      EXPECT_NE(file.find("audioProgrammeName=\"Mix &amp; &quot;Master&quot;\""), std::string::npos);
      ASSERT_TRUE(target.deleteFile());
    } else {
      // The reader chain refuses a source of more channels than any writer takes before the ADM
      // writer is reached; the writer's own refusal is tested with the writer.
      EXPECT_FALSE(result.success);
      EXPECT_EQ(result.error,
                juce::String(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt.")));
      EXPECT_FALSE(target.exists());
    }
  }
}

}  // namespace

namespace {

// A full-scale square wave held at -2 dBFS before a lossy encoder decodes well above it: the
// encoder drops its highest harmonics and adds its own error. An Ogg-Vorbis export once stopped at
// the sample ceiling and decoded above full scale; it is checked after decoding and encoded again
// lower, as an MP3 is. The lower attempts must lower the frames the ceiling held, too.
TEST(LossyExport, OggVorbisKeepsTheDecodedTruePeakLimitThroughRetries) {
  ExportTestFolder dir;
  TestAudio square;
  square.sampleRate = 48000.0;
  auto wave = corvane::test::sine(220.0, 48000.0, 48000 * 4, 1.0);
  // Keeps only the sign of the sine, which makes a 220 Hz square wave that stands at full scale in
  // every frame, so the ceiling holds all of them.
  for (auto& x : wave) x = x >= 0.0f ? 1.0f : -1.0f;
  square.channels.assign(2, wave);
  ASSERT_TRUE(corvane::test::writeWav(dir.path("square.wav"), square));

  ConvertOptions options;
  options.format = OutputFormat::oggVorbis;
  options.ceilingDbfs = -2.0;
  options.verifyCeilingDbtp = -1.0;
  int encodings = 0;
  corvane::test::countEncodings(options, encodings);
  const auto target = dir.file("square.ogg");
  const auto result = AudioFileConverter::convert(dir.file("square.wav"), target, options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_GE(encodings, 2) << "the first encoding overshoots and is encoded again";
  // The measured value means something only when this flag is set, so the test stops here if it is
  // not.
  ASSERT_TRUE(result.decodedTruePeakMeasured);
  EXPECT_LE(result.decodedTruePeakDbtp, -1.0);
  // A second measurement, made by the test's own helper on the finished file, so the converter's
  // reported figure is not taken on its word.
  EXPECT_LE(corvane::test::referenceTruePeakDbtp(target, 2, dir.file("decoded.f32")), -1.0);
  EXPECT_EQ(oggDecodedFrames(target, 2), 48000 * 4);
  // This file comes from the measurement above and not from the converter, and would otherwise be
  // a third entry in the count below.
  ASSERT_TRUE(dir.file("decoded.f32").deleteFile());
  EXPECT_EQ(dir.entries(), 2) << "no temporary file is left";

  // A limit the encoder cannot reach within the lowest gain fails as an MP3 does, leaving no file.
  options.verifyCeilingDbtp = -9.0;
  const auto refused = AudioFileConverter::convert(dir.file("square.wav"), dir.file("low.ogg"), options);
  EXPECT_FALSE(refused.success);
  EXPECT_TRUE(refused.decodedTruePeakMeasured);
  // Only the start of the message is compared, since the measured figure that follows depends on
  // the encoder.
  EXPECT_TRUE(refused.error.startsWith("Decoded Ogg-Vorbis exceeded the -9.0 dBTP safety ceiling (measured "))
      << refused.error;
  EXPECT_FALSE(dir.file("low.ogg").exists());
  EXPECT_EQ(dir.entries(), 2);
}

// The temporary file beside the target once added 26 bytes to the target's name, so that names of
// about 230 bytes and more could not be exported; every name the file system allows must work.
class LongTargetName : public testing::TestWithParam<OutputFormat> {};

TEST_P(LongTargetName, UpToTheFileSystemsLimitIsWritten) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), loudSource(2, 48000.0, 4800, 0.5)));
  const juce::String extension = "." + AudioFileConverter::extensionFor(GetParam());
  // The filler makes up whatever the extension leaves: 251 letters before ".wav" and 250 before
  // ".aiff".
  const juce::String name = juce::String::repeatedString("n", 255 - extension.length()) + extension;
  // File systems that limit a name to 255 commonly count bytes, not characters. The name is plain
  // ASCII, so the two agree, and this assertion guards that.
  ASSERT_EQ(name.getNumBytesAsUTF8(), 255u);
  ConvertOptions options;
  options.format = GetParam();
  options.ceilingDbfs = -2.0;
  if (GetParam() == OutputFormat::mp3) options.verifyCeilingDbtp = -1.0;
  const auto target = dir.file(name);
  const auto result = AudioFileConverter::convert(dir.file("in.wav"), target, options);
  ASSERT_TRUE(result.success) << result.error;
  // Reading the channel count back with ffprobe shows that the file under the long name is real
  // audio with a single stream, not just an entry that exists.
  EXPECT_EQ(tool("ffprobe -v error -show_entries stream=channels -of csv=p=0", target), "2\n");
  EXPECT_EQ(dir.entries(), 2) << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(Formats, LongTargetName,
                         testing::Values(OutputFormat::wav, OutputFormat::aiff, OutputFormat::flac,
                                         OutputFormat::oggVorbis, OutputFormat::mp3, OutputFormat::admBwf),
                         formatName);

}  // namespace
