#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <ostream>
#include <string>

#include "io/AudioFileReaderChain.h"
#include "io/AudioFileService.h"
#include "tests/io/IoTestFiles.h"
#include "tests/support/HostileFiles.h"

namespace corvane::test {
namespace {

using Service = io::AudioFileService;

constexpr std::size_t kFrames = 100000;  // several 8192-frame chunks, not a multiple of 1024 or 4096

struct Mpeg4File {
  explicit Mpeg4File(const char* codec, const char* container = "mp4", int rate = 44100, int channels = 2,
                     std::size_t frames = kFrames) {
    const std::string wav = folder.file("source.wav");
    EXPECT_TRUE(writeWav(wav, referenceAudio(rate, channels, frames), 16));
    path = folder.file(std::string("a.") + (std::string(container) == "mov" ? "mov" : "m4a"));
    std::vector<std::string> arguments{"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wav, "-c:a", codec};
    // Noise substitution fills bands from the decoder's random generator, which a seek does not
    // rewind: those bands differ between any two decodes, so the comparison leaves them out.
    if (std::string(codec) == "aac") arguments.insert(arguments.end(), {"-aac_pns", "0"});
    arguments.insert(arguments.end(), {"-f", container, path});
    EXPECT_TRUE(runTool(arguments));
  }
  ScratchFolder folder;
  std::string path;
};

Service::StreamFormat planarFloat(double rate, std::uint32_t channels) {
  Service::StreamFormat format;
  format.sampleRate = rate;
  format.formatId = Service::kFormatLinearPcm;
  format.formatFlags = Service::kFlagIsFloat | Service::kFlagIsPacked | Service::kFlagIsNonInterleaved;
  format.bytesPerPacket = 4;
  format.framesPerPacket = 1;
  format.bytesPerFrame = 4;
  format.channelsPerFrame = channels;
  format.bitsPerChannel = 32;
  return format;
}

/** Reads [start, start + count) through the framework's read call, as the transport does. */
std::vector<std::vector<float>> readSpan(juce::AudioFormatReader& reader, juce::int64 start, int count) {
  std::vector<std::vector<float>> out(reader.numChannels, std::vector<float>(static_cast<std::size_t>(count), 7.0f));
  std::vector<float*> pointers;
  for (auto& channel : out) pointers.push_back(channel.data());
  EXPECT_TRUE(reader.read(pointers.data(), static_cast<int>(pointers.size()), start, count));
  return out;
}

// Spans read after others in this order: forward in place, a backward jump, far jumps either way,
// across chunk boundaries, a span longer than one chunk, spans touching and crossing the end.
struct Span {
  juce::int64 start;
  int count;
};
const Span kSpans[] = {{0, 1000},      {1000, 9000}, {500, 300},    {90000, 5000}, {8192, 8192},
                       {12345, 20000}, {3, 1},       {99000, 1000}, {40000, 777},  {39000, 2000},
                       {99500, 2000},  {100000, 10}, {70000, 100},  {0, 100000}};

struct SeekCase {
  const char* label;
  const char* codec;
  const char* container;
  float tolerance;  // lossless codecs: the same samples wherever a read starts
};

void PrintTo(const SeekCase& c, std::ostream* os) { *os << c.label; }

// AAC frames after a seek are decoded from a preroll, so they settle to the sequential result;
// a little float noise of the transform remains, far below the codec's own error.
const SeekCase kSeekCases[] = {
    {"Alac", "alac", "mp4", 0.0f},
    {"PcmInMov", "pcm_s16le", "mov", 0.0f},
    {"Aac", "aac", "mp4", 1e-4f},
};

class Mpeg4Seeking : public ::testing::TestWithParam<SeekCase> {};

TEST_P(Mpeg4Seeking, AnySpanEqualsTheSameFramesOfASequentialRead) {
  const SeekCase& c = GetParam();
  Mpeg4File file(c.codec, c.container);
  auto sequentialReader = io::openAudioFileReader(juce::File(file.path));
  ASSERT_NE(sequentialReader, nullptr);
  std::vector<std::vector<float>> whole;
  ASSERT_TRUE(readAll(*sequentialReader, whole));
  // The container may state up to a millisecond less than was encoded (an edit list in ms).
  const std::size_t length = whole[0].size();
  ASSERT_GE(length, kFrames - 44);

  auto reader = io::openAudioFileReader(juce::File(file.path));
  ASSERT_NE(reader, nullptr);
  for (const Span& span : kSpans) {
    const auto got = readSpan(*reader, span.start, span.count);
    for (std::size_t ch = 0; ch < got.size(); ++ch) {
      float worst = 0.0f;
      for (int i = 0; i < span.count; ++i) {
        const auto frame = static_cast<std::size_t>(span.start + i);
        const float expected = frame < length ? whole[ch][frame] : 0.0f;  // past the end: silence
        worst = std::max(worst, std::abs(got[ch][static_cast<std::size_t>(i)] - expected));
      }
      EXPECT_LE(worst, c.tolerance) << "span " << span.start << "+" << span.count << " channel " << ch;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Codecs, Mpeg4Seeking, ::testing::ValuesIn(kSeekCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST(AudioFileService, LosslessContentEqualsTheSource) {
  Mpeg4File file("alac");
  auto reader = io::openAudioFileReader(juce::File(file.path));
  ASSERT_NE(reader, nullptr);
  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  TestAudio source;
  ASSERT_TRUE(readAudioFile(file.folder.file("source.wav"), source));
  EXPECT_EQ(decoded, source.channels);
}

TEST(AudioFileService, ReportsTheFilesFormatAndLength) {
  Mpeg4File file("aac", "mp4", 48000, 1);
  std::unique_ptr<Service> service;
  ASSERT_EQ(Service::open(file.path.c_str(), service), Service::Status::ok);
  Service::StreamFormat format;
  ASSERT_EQ(service->getFileDataFormat(format), Service::Status::ok);
  EXPECT_EQ(format.sampleRate, 48000.0);
  EXPECT_EQ(format.channelsPerFrame, 1u);
  std::int64_t length = 0;
  ASSERT_EQ(service->getFileLengthFrames(length), Service::Status::ok);
  // 100000 / 48000 s = 2083.33 ms, kept by the container as 2083 ms = 99984 frames.
  EXPECT_EQ(length, 99984);
}

TEST(AudioFileService, AcceptsOnlyPlanarFloatAtTheFilesRateAndChannels) {
  Mpeg4File file("alac");
  std::unique_ptr<Service> service;
  ASSERT_EQ(Service::open(file.path.c_str(), service), Service::Status::ok);

  // Reading before the client format is chosen is refused.
  std::vector<float> left(16), right(16);
  Service::BufferList buffers(2);
  buffers.buffers[0] = {1, 64, left.data()};
  buffers.buffers[1] = {1, 64, right.data()};
  std::uint32_t frames = 16;
  EXPECT_EQ(service->read(frames, buffers), Service::Status::notConfigured);
  EXPECT_EQ(frames, 0u);

  auto otherRate = planarFloat(48000, 2);
  auto otherChannels = planarFloat(44100, 1);
  auto interleaved = planarFloat(44100, 2);
  interleaved.formatFlags &= ~Service::kFlagIsNonInterleaved;
  auto integer = planarFloat(44100, 2);
  integer.formatFlags &= ~Service::kFlagIsFloat;
  for (const auto& wrong : {otherRate, otherChannels, interleaved, integer})
    EXPECT_EQ(service->setClientDataFormat(wrong), Service::Status::badClientFormat);
  ASSERT_EQ(service->setClientDataFormat(planarFloat(44100, 2)), Service::Status::ok);

  Service::BufferList tooFew(1);
  tooFew.buffers[0] = {1, 64, left.data()};
  frames = 16;
  EXPECT_EQ(service->read(frames, tooFew), Service::Status::badBufferList);
  frames = 17;  // more frames than the buffers hold
  EXPECT_EQ(service->read(frames, buffers), Service::Status::badBufferList);
  frames = 16;
  EXPECT_EQ(service->read(frames, buffers), Service::Status::ok);
  EXPECT_EQ(frames, 16u);

  // At and past the end nothing is delivered.
  ASSERT_EQ(service->seek(static_cast<std::int64_t>(kFrames)), Service::Status::ok);
  frames = 16;
  EXPECT_EQ(service->read(frames, buffers), Service::Status::ok);
  EXPECT_EQ(frames, 0u);
  EXPECT_EQ(service->seek(-1), Service::Status::seekFailed);
}

TEST(AudioFileService, RefusesWhatIsNotAPlayableMpeg4File) {
  ScratchFolder folder;
  const std::string wav = folder.file("source.wav");
  ASSERT_TRUE(writeWav(wav, referenceAudio(44100, 2, 4410), 16));
  const std::string videoOnly = folder.file("video.mp4");
  ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=1",
                       "-c:v", "mjpeg", "-f", "mp4", videoOnly}));
  const std::string playlist = folder.file("list.m4a");
  writeText(playlist, "#EXTM3U\n#EXTINF:1,\n" + wav + "\n");

  std::unique_ptr<Service> service;
  EXPECT_EQ(Service::open("relative/path.m4a", service), Service::Status::cannotOpen);
  EXPECT_EQ(Service::open(folder.file("missing.m4a").c_str(), service), Service::Status::cannotOpen);
  EXPECT_EQ(Service::open(videoOnly.c_str(), service), Service::Status::noAudioTrack);
  // Only the MPEG-4 demuxer is used: a WAV file or a playlist under an MPEG-4 name is not opened,
  // and the playlist does not lead the library to the files it names.
  EXPECT_EQ(Service::open(wav.c_str(), service), Service::Status::cannotOpen);
  EXPECT_EQ(Service::open(playlist.c_str(), service), Service::Status::cannotOpen);
  EXPECT_EQ(service, nullptr);

  juce::String error;
  EXPECT_EQ(io::openAudioFileReader(juce::File(videoOnly), &error), nullptr);
  EXPECT_EQ(error, "The MP4/M4A file contains no readable audio track.");
}

// A container whose stated length its decoded audio cannot reach is refused by the reader itself
// (the chain then converts it to what decodes); the claims FFmpeg's reader holds to the samples, and
// the sound file they were all made from, open. The files are rows of the hostile-file table.
struct TimingCase {
  const char* file;
  Service::Status status;
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.file; }

const TimingCase kTimingCases[] = {
    {"aac-3s.m4a", Service::Status::ok},
    {"mdhd-timescale-0.m4a", Service::Status::brokenTiming},
    {"mdhd-v1-timescale-0.m4a", Service::Status::brokenTiming},
    {"mdhd-timescale-0-no-edit-list.m4a", Service::Status::brokenTiming},
    {"edit-list-claims-10x.m4a", Service::Status::brokenTiming},
    {"stsz-cut-to-20.mp4", Service::Status::brokenTiming},
    {"mdhd-duration-10x.m4a", Service::Status::ok},
    {"sample-tables-cut-to-20.mp4", Service::Status::ok},
};

class Mpeg4Timing : public ::testing::TestWithParam<TimingCase> {};

TEST_P(Mpeg4Timing, ALengthTheAudioCannotReachIsRefusedNotPaddedWithSilence) {
  const TimingCase& c = GetParam();
  const auto& table = hostileFiles();
  const auto row = std::find_if(table.begin(), table.end(), [&c](const HostileFile& f) { return f.name == c.file; });
  ASSERT_NE(row, table.end());
  ScratchFolder folder;
  ASSERT_TRUE(makeHostileFile(*row, folder.path()));
  std::unique_ptr<Service> service;
  EXPECT_EQ(Service::open(folder.file(c.file).c_str(), service), c.status);
  EXPECT_EQ(service != nullptr, c.status == Service::Status::ok);
}

INSTANTIATE_TEST_SUITE_P(Table, Mpeg4Timing, ::testing::ValuesIn(kTimingCases), [](const auto& testInfo) {
  std::string name;
  for (const char ch : std::string(testInfo.param.file))
    name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// What FFmpeg muxes states a length its decoded audio reaches, give or take an edit list rounded up
// to the movie's millisecond: at this length an AC-3 track states 16 frames past its audio. Each
// opens in the program's reader.
constexpr std::size_t kRoundedUpFrames = 103441;

class Mpeg4Codecs : public ::testing::TestWithParam<const char*> {};

TEST_P(Mpeg4Codecs, OpenInTheProgramsReaderWithTheirStatedLength) {
  const std::string codec = GetParam();
  Mpeg4File file(codec.c_str(), codec.rfind("pcm", 0) == 0 ? "mov" : "mp4", codec == "libopus" ? 48000 : 44100, 2,
                 kRoundedUpFrames);
  std::unique_ptr<Service> service;
  ASSERT_EQ(Service::open(file.path.c_str(), service), Service::Status::ok);
  std::int64_t length = 0;
  ASSERT_EQ(service->getFileLengthFrames(length), Service::Status::ok);
  EXPECT_GE(length, static_cast<std::int64_t>(kRoundedUpFrames) - 44);
}

INSTANTIATE_TEST_SUITE_P(Codecs, Mpeg4Codecs,
                         ::testing::Values("aac", "alac", "pcm_s16le", "ac3", "eac3", "libmp3lame", "libopus"),
                         [](const auto& testInfo) { return std::string(testInfo.param); });

TEST(AudioFileService, ReadingPastTheEndGivesZerosAndTrue) {
  Mpeg4File file("aac");
  auto reader = io::openAudioFileReader(juce::File(file.path));
  ASSERT_NE(reader, nullptr);
  const auto beyond = readSpan(*reader, reader->lengthInSamples + 10, 500);
  for (const auto& channel : beyond)
    EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](float x) { return x == 0.0f; }));
  const auto across = readSpan(*reader, reader->lengthInSamples - 100, 300);
  for (const auto& channel : across) {
    EXPECT_TRUE(std::any_of(channel.begin(), channel.begin() + 100, [](float x) { return x != 0.0f; }));
    EXPECT_TRUE(std::all_of(channel.begin() + 100, channel.end(), [](float x) { return x == 0.0f; }));
  }
}

}  // namespace
}  // namespace corvane::test
