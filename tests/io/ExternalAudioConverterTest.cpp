#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "io/AudioFileReaderChain.h"
#include "io/ExternalAudioConverter.h"
#include "tests/io/IoTestFiles.h"

namespace corvane::test {
namespace {

const juce::String kUnsupported(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt."));
const juce::String kNoAudioTrack("The MP4/M4A file contains no readable audio track.");

// A stand-in for the converter, first on the search path. It records its arguments (NUL-separated),
// writes its output, records its process id, then behaves as the test asks: convert (copy a prepared
// WAV to the last argument), crash, exit non-zero, hang, or exit 0 without a usable output.
//
// The process id is written only once the output is complete, so a test that waits for it knows the
// stand-in is past its writing. A hanging stand-in writes its partial output with shell built-ins
// and then becomes `sleep` itself: it has no child of its own, so killing its process id stops every
// writer to the output. (A `cp` still running when its parent shell is killed would go on writing the
// temporary file after the converter deleted it.)
constexpr const char* kFakeConverter = R"(#!/bin/sh
log="$CORVANE_FAKE_LOG"
for a in "$@"; do printf '%s\0' "$a"; done > "$log"
for a in "$@"; do out=$a; done
case "$CORVANE_FAKE_MODE" in
  convert|crash|fail) cp "$CORVANE_FAKE_WAV" "$out" ;;
  hang) echo "RIFF, cut short" > "$out" ;;
  junk) echo "not a wave file" > "$out" ;;
esac
echo $$ > "$log.pid"
case "$CORVANE_FAKE_MODE" in
  convert|nooutput|junk) exit 0 ;;
  crash) kill -SEGV $$ ;;
  fail) exit 3 ;;
  hang) exec sleep 30 ;;
esac
exit 1
)";

constexpr std::size_t kConvertedFrames = 4410;

class FakeConverter : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "";
    std::filesystem::create_directory(folder.file("bin"));
    writeText(folder.file("bin/ffmpeg"), kFakeConverter);
    std::filesystem::permissions(folder.file("bin/ffmpeg"), std::filesystem::perms::owner_all);
    ASSERT_TRUE(writeWav(folder.file("converted.wav"), referenceAudio(22050, 2, kConvertedFrames), 32));
    ::setenv("PATH", (folder.file("bin") + ":" + savedPath).c_str(), 1);
    ::setenv("CORVANE_FAKE_LOG", logPath().c_str(), 1);
    ::setenv("CORVANE_FAKE_WAV", folder.file("converted.wav").c_str(), 1);
    setMode("convert");
  }

  void TearDown() override {
    ::setenv("PATH", savedPath.c_str(), 1);
    EXPECT_TRUE(temporaryFilesLeft().empty());
    EXPECT_TRUE(hasNoChildProcess());
  }

  static void setMode(const char* mode) { ::setenv("CORVANE_FAKE_MODE", mode, 1); }
  std::string logPath() const { return folder.file("ffmpeg.log"); }
  bool converterRan() const { return std::filesystem::exists(logPath()); }

  std::vector<std::string> recordedArguments() const {
    std::ifstream in(logPath(), std::ios::binary);
    std::vector<std::string> arguments;
    std::string argument;
    while (std::getline(in, argument, '\0')) arguments.push_back(argument);
    return arguments;
  }

  /** The converter's process id, to prove it is gone afterwards. */
  pid_t converterProcess() const {
    std::ifstream in(logPath() + ".pid");
    long pid = 0;
    in >> pid;
    return static_cast<pid_t>(pid);
  }

  static bool processIsGone(pid_t pid) { return pid > 0 && ::kill(pid, 0) == -1 && errno == ESRCH; }

  ScratchFolder folder;
  std::string savedPath;
};

TEST_F(FakeConverter, GetsTheExactArgumentVectorAndTheReaderOwnsTheTemporaryFile) {
  const std::string input = folder.file("take.mp3");
  writeText(input, "not an mp3 at all, so the built-in decoder refuses it");
  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(input), &error);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(error.isEmpty());

  const std::vector<std::string> arguments = recordedArguments();
  ASSERT_EQ(arguments.size(), 17u);
  const std::string output = arguments.back();
  const std::vector<std::string> expected{"-nostdin", "-hide_banner", "-loglevel", "error", "-y",   "-i",
                                          input,      "-map",         "0:a:0",     "-vn",   "-c:a", "pcm_f32le",
                                          "-rf64",    "auto",         "-f",        "wav",   output};
  EXPECT_EQ(arguments, expected);
  // The output lies in the private folder and lives exactly as long as the reader.
  EXPECT_EQ(juce::File(output).getParentDirectory(), io::ExternalAudioConverter::temporaryFolder());
  EXPECT_EQ(juce::File(output).getFileExtension(), ".wav");
  EXPECT_TRUE(std::filesystem::exists(output));
  EXPECT_EQ(reader->sampleRate, 22050.0);
  EXPECT_EQ(reader->numChannels, 2u);
  EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(kConvertedFrames));
  EXPECT_TRUE(reader->usesFloatingPointData);

  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  const TestAudio expectedAudio = referenceAudio(22050, 2, kConvertedFrames);
  EXPECT_EQ(decoded, expectedAudio.channels);

  // Frames before the start read as silence, then the file from frame 0.
  std::vector<float> left(100, 9.0f), right(100, 9.0f);
  float* channels[] = {left.data(), right.data()};
  ASSERT_TRUE(reader->read(channels, 2, -30, 100));
  for (int i = 0; i < 30; ++i) EXPECT_EQ(left[static_cast<std::size_t>(i)], 0.0f);
  for (int i = 30; i < 100; ++i)
    EXPECT_EQ(left[static_cast<std::size_t>(i)], expectedAudio.channels[0][static_cast<std::size_t>(i - 30)]);

  reader.reset();
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(FakeConverter, HostileFileNameIsOneArgumentAndHarmsNothing) {
  const std::string name = "-rf ; $(touch pwned) `touch pwned2` 'quoted' \"double\" & | > x.mp3";
  const std::string input = folder.file(name);
  writeText(input, "text, not audio");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(input));
  ASSERT_NE(reader, nullptr);
  const std::vector<std::string> arguments = recordedArguments();
  ASSERT_EQ(arguments.size(), 17u);
  EXPECT_EQ(arguments[6], input);
  EXPECT_FALSE(std::filesystem::exists(folder.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists(folder.file("pwned2")));
  EXPECT_FALSE(std::filesystem::exists(folder.file("x.mp3")));
  EXPECT_TRUE(std::filesystem::exists(input));
}

struct BrokenConverterCase {
  const char* label;
  const char* mode;
  const char* fileName;
  bool mpeg4Text;
};

void PrintTo(const BrokenConverterCase& c, std::ostream* os) { *os << c.label; }

// Every way the converter can fail ends in the chain's failure, with the temporary file deleted
// and the child reaped (checked in TearDown). A crash or a non-zero exit fails even though a
// complete WAV file was written before it.
const BrokenConverterCase kBrokenCases[] = {
    {"Crash", "crash", "take.mp3", false},       {"NonZeroExit", "fail", "take.mp3", false},
    {"NoOutput", "nooutput", "take.aac", false}, {"UnusableOutput", "junk", "take.mp3", false},
    {"CrashOnM4a", "crash", "take.m4a", true},
};

class BrokenConverter : public FakeConverter, public ::testing::WithParamInterface<BrokenConverterCase> {};

TEST_P(BrokenConverter, FailsCleanly) {
  const BrokenConverterCase& c = GetParam();
  setMode(c.mode);
  const std::string input = folder.file(c.fileName);
  writeText(input, "text, not audio");
  juce::String error;
  EXPECT_EQ(io::openAudioFileReader(juce::File(input), &error), nullptr);
  EXPECT_TRUE(converterRan());
  EXPECT_EQ(error, c.mpeg4Text ? kNoAudioTrack : kUnsupported);
  EXPECT_TRUE(processIsGone(converterProcess()));
}

INSTANTIATE_TEST_SUITE_P(Modes, BrokenConverter, ::testing::ValuesIn(kBrokenCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST_F(FakeConverter, TimeOutKillsAndReapsTheConverter) {
  setMode("hang");
  const std::string input = folder.file("take.mp3");
  writeText(input, "text, not audio");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(io::ExternalAudioConverter::convert(juce::File(input), 300), nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // On a slow machine the time-out may strike before the stand-in recorded its id; that it was
  // reaped all the same is checked on tear-down, which finds no child left.
  const pid_t converter = converterProcess();
  if (converter != 0) {
    EXPECT_TRUE(processIsGone(converter));
  }
}

TEST_F(FakeConverter, ThreadAskedToExitStopsTheConversion) {
  setMode("hang");
  const std::string input = folder.file("take.mp3");
  writeText(input, "text, not audio");

  class Job : public juce::Thread {
   public:
    explicit Job(juce::File file) : juce::Thread("conversion job"), source(std::move(file)) {}
    void run() override {
      juce::String text;
      reader = io::openAudioFileReader(source, &text);
      error = text;
      finished = true;
    }
    juce::File source;
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error;
    std::atomic<bool> finished{false};
  };

  Job job{juce::File(input)};
  ASSERT_TRUE(job.startThread());
  while (!converterRan() || converterProcess() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Within the wait the framework gives a job before it kills the thread, the conversion stops.
  EXPECT_TRUE(job.stopThread(5000));
  EXPECT_TRUE(job.finished);
  EXPECT_EQ(job.reader, nullptr);
  EXPECT_EQ(job.error, kUnsupported);
  EXPECT_TRUE(processIsGone(converterProcess()));
}

TEST_F(FakeConverter, ConvertedRf64FileIsReadWhole) {
  // A decoded stream above 4 GiB arrives as RF64; the same layout, forced on a small file, must
  // read back with its full length and content.
  const std::string rf64 = folder.file("converted-rf64.wav");
  ::setenv("PATH", savedPath.c_str(), 1);
  ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", folder.file("converted.wav"), "-c:a",
                       "pcm_f32le", "-rf64", "always", "-f", "wav", rf64}));
  ::setenv("PATH", (folder.file("bin") + ":" + savedPath).c_str(), 1);
  std::ifstream header(rf64, std::ios::binary);
  char magic[4] = {};
  header.read(magic, 4);
  ASSERT_EQ(std::string(magic, 4), "RF64");
  ::setenv("CORVANE_FAKE_WAV", rf64.c_str(), 1);

  const std::string input = folder.file("take.aac");
  writeText(input, "text, not audio");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(input));
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(kConvertedFrames));
  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  EXPECT_EQ(decoded, referenceAudio(22050, 2, kConvertedFrames).channels);
}

TEST_F(FakeConverter, ConversionsOnSeveralThreadsAtOnceKeepApart) {
  // Each conversion has its own temporary file; the stand-in sleeps a little so they overlap.
  writeText(folder.file("bin/ffmpeg"),
            std::string(kFakeConverter).replace(std::string(kFakeConverter).find("case"), 4, "sleep 0.2\ncase"));
  std::vector<std::string> inputs;
  for (int i = 0; i < 4; ++i) {
    inputs.push_back(folder.file("take" + std::to_string(i) + ".mp3"));
    writeText(inputs.back(), "text, not audio");
  }
  std::vector<std::unique_ptr<juce::AudioFormatReader>> readers(inputs.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < inputs.size(); ++i)
    threads.emplace_back([&, i] { readers[i] = io::openAudioFileReader(juce::File(inputs[i])); });
  for (auto& thread : threads) thread.join();
  for (const auto& reader : readers) ASSERT_NE(reader, nullptr);
  EXPECT_EQ(temporaryFilesLeft().size(), inputs.size());
  for (const auto& reader : readers) {
    std::vector<std::vector<float>> decoded;
    ASSERT_TRUE(readAll(*reader, decoded));
    EXPECT_EQ(decoded, referenceAudio(22050, 2, kConvertedFrames).channels);
  }
  readers.clear();
}

TEST_F(FakeConverter, MissingConverterFailsWithTheUnsupportedText) {
  std::filesystem::create_directory(folder.file("empty-bin"));
  ::setenv("PATH", folder.file("empty-bin").c_str(), 1);
  const std::string input = folder.file("take.mp3");
  writeText(input, "text, not audio");
  juce::String error;
  EXPECT_EQ(io::openAudioFileReader(juce::File(input), &error), nullptr);
  EXPECT_EQ(error, kUnsupported);
}

TEST_F(FakeConverter, MpegFourFilesOpenWithoutTheConverter) {
  const std::string wav = folder.file("source.wav");
  ASSERT_TRUE(writeWav(wav, referenceAudio(44100, 2, 22050), 32));
  const std::vector<const char*> names{"a.m4a", "a.mp4", "a.mov", "a.m4b", "sniffed"};
  // The files are made with the real converter, then the stand-in goes first on the path again.
  const std::string fakePath = std::getenv("PATH");
  ::setenv("PATH", savedPath.c_str(), 1);
  for (const char* name : names)
    ASSERT_TRUE(
        runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", "aac", "-f", "mp4", folder.file(name)}));
  ::setenv("PATH", fakePath.c_str(), 1);

  for (const char* name : names) {
    std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(folder.file(name)));
    ASSERT_NE(reader, nullptr) << name;
    EXPECT_EQ(reader->getFormatName(), "Core Audio URL") << name;
  }
  EXPECT_FALSE(converterRan());
}

struct SniffCase {
  const char* label;
  const char* fileName;
  std::vector<unsigned char> bytes;
  bool opens;          // the chain yields a reader (built-in decoder or converter)
  bool converterRuns;  // the converter was started
};

void PrintTo(const SniffCase& c, std::ostream* os) { *os << c.label; }

std::vector<unsigned char> withPadding(std::vector<unsigned char> head, std::size_t size = 600) {
  head.resize(size, 0);
  return head;
}

// The kind of a file without a known extension comes from its first bytes: "ID3" or an MPEG audio
// sync (0xFF, then 0xE0 or above but not the ADTS pattern) is MP3; 0xFF with (b1 & 0xF6) == 0xF0 is
// ADTS; "ftyp" at offset 4 is MPEG-4; anything else is refused without the converter.
const SniffCase kSniffCases[] = {
    {"Id3TagIsMp3", "clip", withPadding({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0}), true, true},
    {"AdtsSyncIsAac", "clip", withPadding({0xFF, 0xF1, 0x50, 0x80, 0x02, 0x1F, 0xFC}), true, true},
    {"AdtsMpeg2SyncIsAac", "clip", withPadding({0xFF, 0xF9, 0x50, 0x80, 0x02, 0x1F, 0xFC}), true, true},
    {"TwoAdtsBytesAreAac", "clip", {0xFF, 0xF1}, true, true},
    {"TwoMp3SyncBytesAreUnrecognised", "clip", {0xFF, 0xFB}, false, false},
    {"OneByteIsUnrecognised", "clip", {0xFF}, false, false},
    {"LowSecondByteIsUnrecognised", "clip", withPadding({0xFF, 0x10, 0x00}), false, false},
    {"FileTypeBoxIsMpeg4", "clip", withPadding({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), true, true},
    {"CapitalM4aExtensionIsMpeg4", "CLIP.M4A", withPadding({'j', 'u', 'n', 'k'}), true, true},
    {"RiffUnderUnknownExtensionIsUnrecognised", "clip.dat",
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}), false, false},
    {"TextUnderUnknownExtensionIsUnrecognised", "clip.txt", withPadding({'h', 'e', 'l', 'l', 'o'}), false, false},
};

class SniffedKind : public FakeConverter, public ::testing::WithParamInterface<SniffCase> {};

TEST_P(SniffedKind, DecidesWhetherTheConverterRuns) {
  const SniffCase& c = GetParam();
  const std::string path = folder.file(c.fileName);
  writeBytes(path, c.bytes);
  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(path), &error);
  EXPECT_EQ(reader != nullptr, c.opens);
  EXPECT_EQ(converterRan(), c.converterRuns);
  // A converted MPEG-4 file reports no error, although the MPEG-4 reader failed first.
  EXPECT_EQ(error, c.opens ? juce::String() : kUnsupported);
}

INSTANTIATE_TEST_SUITE_P(Headers, SniffedKind, ::testing::ValuesIn(kSniffCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

}  // namespace
}  // namespace corvane::test
