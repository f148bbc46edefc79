#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "io/AudioFileReaderChain.h"
#include "io/ExternalAudioConverter.h"
#include "tests/io/IoTestFiles.h"

namespace corvane::test {
namespace {

const juce::String kUnsupported(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt."));
const juce::String kNoAudioTrack("The MP4/M4A file contains no readable audio track.");

constexpr std::size_t kFrames = 66150;  // 1.5 s at 44.1 kHz: not a multiple of any codec's frame size

/** Every test of this program runs with the temporary folder inside a scratch folder of its own,
    so the converter's private folder can be inspected and nothing outside is touched. */
class TemporaryDirectoryEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string pattern = "/tmp/corvane-io-tmp-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    path = pattern;
    ::setenv("TMPDIR", path.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

auto* const temporaryDirectory =
    static_cast<TemporaryDirectoryEnvironment*>(::testing::AddGlobalTestEnvironment(new TemporaryDirectoryEnvironment));

/** Makes the files of one source signal on demand. */
class MediaFiles {
 public:
  MediaFiles(const ScratchFolder& folder, double rate, int channels)
      : folder_(folder), rate_(rate), channels_(channels) {}

  /** The source as 16-bit PCM WAV, sox writing it without dither so every format starts equal. */
  std::string pcm16() {
    const std::string path = folder_.file("source16.wav");
    if (!std::filesystem::exists(path)) {
      EXPECT_TRUE(writeWav(folder_.file("source.wav"), referenceAudio(rate_, channels_, kFrames), 32));
      EXPECT_TRUE(runTool({"sox", "-D", folder_.file("source.wav"), "-b", "16", path}));
    }
    return path;
  }

  std::string make(const std::string& recipe, const std::string& name) {
    const std::string in = pcm16();
    const std::string out = folder_.file(name);
    bool made = false;
    if (recipe == "copy")
      made = std::filesystem::copy_file(in, out);
    else if (recipe == "wav24")
      made = runTool({"sox", "-D", in, "-b", "24", out});
    else if (recipe == "wavfloat")
      made = runTool({"sox", "-D", in, "-e", "floating-point", "-b", "32", out});
    else if (recipe == "aiff")
      made = runTool({"sox", "-D", in, "-b", "16", out});
    else if (recipe == "flac")
      made = runTool({"flac", "-s", "-f", "-o", out, in});
    else if (recipe == "ogg")
      made = runTool({"oggenc", "-Q", "-q", "6", "-o", out, in});
    else if (recipe == "mp3")
      made = ffmpeg({"-i", in, "-c:a", "libmp3lame", "-b:a", "192k", out});
    else if (recipe == "aac")
      made = ffmpeg({"-i", in, "-c:a", "aac", "-b:a", "192k", "-f", "mp4", out});
    else if (recipe == "aacIndexFirst")
      made = ffmpeg({"-i", in, "-c:a", "aac", "-b:a", "192k", "-movflags", "+faststart", "-f", "mp4", out});
    else if (recipe == "alac")
      made = ffmpeg({"-i", in, "-c:a", "alac", "-f", "mp4", out});
    else if (recipe == "movpcm")
      made = ffmpeg({"-i", in, "-c:a", "pcm_s16le", "-f", "mov", out});
    else if (recipe == "adts")
      made = ffmpeg({"-i", in, "-c:a", "aac", "-b:a", "192k", "-f", "adts", out});
    else if (recipe == "video") {
      // Video first, so that the audio is not the container's first stream.
      made = ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x64:r=10:d=2", "-i", in, "-map", "0:v", "-map", "1:a",
                     "-c:v", "mjpeg", "-c:a", "aac", "-b:a", "192k", "-f", "mp4", out});
    }
    EXPECT_TRUE(made) << recipe;
    return out;
  }

  std::vector<std::vector<float>> reference() {
    TestAudio audio;
    EXPECT_TRUE(readAudioFile(pcm16(), audio));
    return audio.channels;
  }

 private:
  static bool ffmpeg(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), {"ffmpeg", "-nostdin", "-v", "error", "-y"});
    return runTool(arguments);
  }

  const ScratchFolder& folder_;
  double rate_;
  int channels_;
};

/** The lag (0 … maxLag) at which channel 0 of `decoded` best matches the reference. */
std::size_t bestLag(const std::vector<float>& reference, const std::vector<float>& decoded, std::size_t maxLag) {
  std::size_t best = 0;
  double bestScore = -1e300;
  const std::size_t span = reference.size() - 4096;
  for (std::size_t lag = 0; lag <= maxLag && lag + span <= decoded.size(); ++lag) {
    double score = 0.0;
    for (std::size_t n = 0; n < span; n += 2) score += double(reference[n]) * double(decoded[n + lag]);
    if (score > bestScore) bestScore = score, best = lag;
  }
  return best;
}

/** Signal-to-error ratio in dB of `decoded` (shifted by lag) against the reference, all channels. */
double snrDb(const std::vector<std::vector<float>>& reference, const std::vector<std::vector<float>>& decoded,
             std::size_t lag) {
  double signal = 0.0;
  double error = 0.0;
  for (std::size_t c = 0; c < reference.size(); ++c) {
    // The edges hold the codecs' fade-in and end padding; the body tells whether the audio is right.
    for (std::size_t n = 2048; n + 2048 < reference[c].size(); ++n) {
      const double d = n + lag < decoded[c].size() ? decoded[c][n + lag] : 0.0;
      signal += double(reference[c][n]) * reference[c][n];
      error += (d - reference[c][n]) * (d - reference[c][n]);
    }
  }
  return 10.0 * std::log10(signal / std::max(error, 1e-30));
}

struct OpenCase {
  const char* label;
  const char* recipe;
  const char* fileName;
  double rate;
  int channels;
  const char* readerKind;   // the format name the chain reports
  std::size_t extraFrames;  // the most padding the codec adds to the length
  std::size_t shortFrames;  // the most the container's stated length may fall short
  std::size_t maxLag;       // the most leading delay the decoded audio may carry
  double minSnrDb;          // 150: equal to the 16-bit source up to float rounding
};

/** Failure messages name the case, not its bytes. */
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.label; }

// Expected values: rate and channels are the source's; lengths are the source's 66150 frames,
// exact for PCM, FLAC, ALAC and Vorbis (granule positions), and for AAC in MPEG-4 (the edit list
// hides the encoder delay); ADTS carries no edit list (1024 priming frames and the last frame
// rounded up: 66150 -> 65 x 1024 + 1024 = 67584). MP3 drops the encoder delay and padding its
// information frame states, so it keeps the source's length and timing too.
// MPEG-4 states the length through an edit list counted in milliseconds: up to one millisecond
// less (48 frames at 48 kHz: 66150 / 48000 s = 1378.125 ms is kept as 1378 ms = 66144 frames).
// Lossless formats must match the 16-bit source to within float rounding.
const OpenCase kOpenCases[] = {
    {"Wav16", "copy", "a.wav", 44100, 2, "WAV file", 0, 0, 0, 150},
    {"Wav24", "wav24", "a.wav", 44100, 2, "WAV file", 0, 0, 0, 150},
    {"WavFloat", "wavfloat", "a.wav", 44100, 2, "WAV file", 0, 0, 0, 150},
    {"WavCapitalExtension", "copy", "LOUD.WAV", 44100, 2, "WAV file", 0, 0, 0, 150},
    {"Aiff", "aiff", "a.aiff", 44100, 2, "AIFF file", 0, 0, 0, 150},
    {"Flac", "flac", "a.flac", 44100, 2, "FLAC file", 0, 0, 0, 150},
    {"FlacMono48k", "flac", "a.flac", 48000, 1, "FLAC file", 0, 0, 0, 150},
    {"Ogg", "ogg", "a.ogg", 44100, 2, "Ogg-Vorbis file", 0, 0, 0, 25},
    {"Mp3", "mp3", "a.mp3", 44100, 2, "MP3 file", 0, 0, 1, 25},
    {"M4aAac", "aac", "a.m4a", 44100, 2, "Core Audio URL", 0, 48, 0, 25},
    {"M4aAacMono48k", "aac", "a.m4a", 48000, 1, "Core Audio URL", 0, 48, 0, 25},
    {"M4aAlac", "alac", "a.m4a", 44100, 2, "Core Audio URL", 0, 48, 0, 150},
    {"Mp4WithVideo", "video", "a.mp4", 44100, 2, "Core Audio URL", 0, 48, 0, 25},
    {"MovPcm", "movpcm", "a.mov", 44100, 2, "Core Audio URL", 0, 48, 0, 150},
    {"M4b", "aac", "a.m4b", 44100, 2, "Core Audio URL", 0, 48, 0, 25},
    {"M4aWithoutExtension", "aac", "noextension", 44100, 2, "Core Audio URL", 0, 48, 0, 25},
    {"Adts", "adts", "a.aac", 44100, 2, "WAV file", 1434, 0, 1024, 25},
};

class ReaderChainOpens : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ReaderChainOpens, WithTheRightRateChannelsLengthAndContent) {
  const OpenCase& c = GetParam();
  ScratchFolder folder;
  MediaFiles media(folder, c.rate, c.channels);
  const std::string path = media.make(c.recipe, c.fileName);

  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(path), &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(reader->getFormatName(), juce::String(c.readerKind));
  EXPECT_EQ(reader->sampleRate, c.rate);
  EXPECT_EQ(reader->numChannels, static_cast<unsigned>(c.channels));
  EXPECT_GE(reader->lengthInSamples, static_cast<juce::int64>(kFrames - c.shortFrames));
  EXPECT_LE(reader->lengthInSamples, static_cast<juce::int64>(kFrames + c.extraFrames));

  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  const auto reference = media.reference();
  const std::size_t lag = bestLag(reference[0], decoded[0], c.maxLag + 64);
  EXPECT_LE(lag, c.maxLag);
  EXPECT_GE(snrDb(reference, decoded, lag), c.minSnrDb);

  reader.reset();
  EXPECT_TRUE(temporaryFilesLeft().empty());
  EXPECT_TRUE(hasNoChildProcess());
}

INSTANTIATE_TEST_SUITE_P(Formats, ReaderChainOpens, ::testing::ValuesIn(kOpenCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

struct FailCase {
  const char* label;
  const char* fileName;
  const char* content;  // "garbage", "empty", "text", "truncatedFlac", "truncatedM4a"
  bool mpeg4Text;
};

void PrintTo(const FailCase& c, std::ostream* os) { *os << c.label; }

const FailCase kFailCases[] = {
    {"Garbage", "noise.bin", "garbage", false},
    {"GarbageWithoutExtension", "noise", "garbage", false},
    {"EmptyFile", "empty", "empty", false},
    {"EmptyWav", "empty.wav", "empty", false},
    {"EmptyMp3", "empty.mp3", "empty", false},
    {"WavHeaderWithoutSamples", "cut.wav", "wavHeaderOnly", false},
    {"TruncatedFlac", "cut.flac", "truncatedFlac", false},
    {"FlacCutInItsLastFrame", "cut.flac", "flacLastFrameCut", false},
    {"TextRenamedMp3", "notes.mp3", "text", false},
    {"TextRenamedAac", "notes.aac", "text", false},
    {"GarbageRenamedM4a", "noise.m4a", "garbage", true},
    {"TruncatedM4a", "cut.m4a", "truncatedM4a", true},
};

class ReaderChainRefuses : public ::testing::TestWithParam<FailCase> {};

TEST_P(ReaderChainRefuses, WithTheTextAndLeavesNothingBehind) {
  const FailCase& c = GetParam();
  ScratchFolder folder;
  MediaFiles media(folder, 44100, 2);
  const std::string path = folder.file(c.fileName);
  const std::string content = c.content;
  if (content == "garbage") {
    std::vector<unsigned char> bytes(5000);
    unsigned state = 12345;
    for (auto& b : bytes) b = static_cast<unsigned char>((state = state * 1103515245u + 12345u) >> 24);
    bytes[0] = 0x13;  // not a sync byte, so the sniff cannot take it for MPEG audio
    writeBytes(path, bytes);
  } else if (content == "empty") {
    writeBytes(path, {});
  } else if (content == "text") {
    writeText(path, "These are the lyrics of the second verse, not audio.\n");
  } else if (content == "truncatedFlac") {
    const std::string flac = media.make("flac", "whole.flac");
    truncateCopy(flac, path, std::filesystem::file_size(flac) / 2);
  } else if (content == "flacLastFrameCut") {
    const std::string flac = media.make("flac", "whole.flac");
    truncateCopy(flac, path, std::filesystem::file_size(flac) - 40);
  } else if (content == "wavHeaderOnly") {
    const std::string wav = media.pcm16();
    truncateCopy(wav, path, 44);  // sox writes a plain 44-byte header for 16-bit PCM
  } else if (content == "truncatedM4a") {
    // ffmpeg writes the index at the end: cutting the file loses it.
    const std::string m4a = media.make("aac", "whole.m4a");
    truncateCopy(m4a, path, std::filesystem::file_size(m4a) * 3 / 4);
  }

  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(path), &error);
  EXPECT_EQ(reader, nullptr);
  EXPECT_EQ(error, c.mpeg4Text ? kNoAudioTrack : kUnsupported);
  EXPECT_TRUE(temporaryFilesLeft().empty());
  EXPECT_TRUE(hasNoChildProcess());

  // Without an error pointer the outcome is the same, and nothing is written anywhere.
  EXPECT_EQ(io::openAudioFileReader(juce::File(path)), nullptr);
}

INSTANTIATE_TEST_SUITE_P(BadFiles, ReaderChainRefuses, ::testing::ValuesIn(kFailCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

struct CutPcmCase {
  const char* label;
  const char* recipe;
  const char* fileName;
  int bytesPerFrame;
  const char* readerKind;
};

void PrintTo(const CutPcmCase& c, std::ostream* os) { *os << c.label; }

const CutPcmCase kCutPcmCases[] = {
    {"Wav16", "copy", "a.wav", 4, "WAV file"},
    {"Wav24", "wav24", "a.wav", 6, "WAV file"},
    {"WavFloat", "wavfloat", "a.wav", 8, "WAV file"},
    {"Aiff16", "aiff", "a.aiff", 4, "AIFF file"},
};

class CutPcmFile : public ::testing::TestWithParam<CutPcmCase> {};

TEST_P(CutPcmFile, KeepsTheFramesItHoldsInsteadOfPlayingSilence) {
  // 1000 whole frames and one byte of the frame before them are cut off the end: the file holds
  // 66150 - 1001 whole frames, whatever its header says.
  const CutPcmCase& c = GetParam();
  ScratchFolder folder;
  MediaFiles media(folder, 44100, 2);
  const std::string whole = media.make(c.recipe, c.fileName);
  const std::string cut = folder.file(std::string("cut-") + c.fileName);
  truncateCopy(whole, cut, std::filesystem::file_size(whole) - 1000 * static_cast<std::uintmax_t>(c.bytesPerFrame) - 1);

  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(cut), &error);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(reader->getFormatName(), juce::String(c.readerKind));
  EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(kFrames - 1001));
  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  auto reference = media.reference();
  for (auto& channel : reference) channel.resize(kFrames - 1001);
  EXPECT_EQ(decoded, reference);
}

INSTANTIATE_TEST_SUITE_P(Formats, CutPcmFile, ::testing::ValuesIn(kCutPcmCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

TEST(ReaderChain, CutM4aOpensWithTheAudioItStillHoldsNotWithSilence) {
  // With its index at the front, a cut M4A still opens; its index promises packets the file no
  // longer holds, so the MPEG-4 reader refuses it and the converter decodes what is there.
  ScratchFolder folder;
  MediaFiles media(folder, 44100, 2);
  const std::string whole = media.make("aacIndexFirst", "whole.m4a");
  const std::string cut = folder.file("cut.m4a");
  truncateCopy(whole, cut, std::filesystem::file_size(whole) / 2);
  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader = io::openAudioFileReader(juce::File(cut), &error);
  ASSERT_NE(reader, nullptr);
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(reader->getFormatName(), "WAV file");
  EXPECT_GT(reader->lengthInSamples, static_cast<juce::int64>(kFrames / 4));
  EXPECT_LT(reader->lengthInSamples, static_cast<juce::int64>(kFrames * 3 / 4));
  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  const auto reference = media.reference();
  // The part that is there is the source's beginning.
  double signal = 0.0, noise = 0.0;
  for (std::size_t n = 2048; n < decoded[0].size() - 2048; ++n) {
    signal += double(reference[0][n]) * reference[0][n];
    noise += (double(decoded[0][n]) - reference[0][n]) * (double(decoded[0][n]) - reference[0][n]);
  }
  EXPECT_GT(10.0 * std::log10(signal / noise), 25.0);
  reader.reset();
  EXPECT_TRUE(temporaryFilesLeft().empty());
}

struct Mp3RateCase {
  double rate;
  int channels;
};

void PrintTo(const Mp3RateCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " ch"; }

class Mp3AtEveryRate : public ::testing::TestWithParam<Mp3RateCase> {};

// Below 32 kHz an MP3 holds MPEG-2 or 2.5 frames of 576 samples, which the framework's decoder
// counts as 1152: it reported twice the length and failed half-way ("Reading failed at frame
// 32768"). Every rate from 8 to 48 kHz opens with its rate, its length and its sound.
TEST_P(Mp3AtEveryRate, OpensWithItsRateLengthAndSound) {
  const auto [rate, channels] = GetParam();
  ScratchFolder folder;
  const auto frames = static_cast<std::size_t>(rate * 1.5);
  TestAudio tone;
  tone.sampleRate = rate;
  for (int c = 0; c < channels; ++c) tone.channels.push_back(chirp(300.0 + 200.0 * c, 1500.0, rate, frames, 0.4));
  ASSERT_TRUE(writeWav(folder.file("tone.wav"), tone, 16));
  // An independent encoder: FFmpeg's LAME at the quality a player's library typically holds.
  ASSERT_TRUE(runTool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", folder.file("tone.wav"), "-c:a", "libmp3lame",
                       "-q:a", "2", folder.file("tone.mp3")}));

  juce::String error("stale text");
  std::unique_ptr<juce::AudioFormatReader> reader =
      io::openAudioFileReader(juce::File(folder.file("tone.mp3")), &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_TRUE(error.isEmpty());
  EXPECT_EQ(reader->sampleRate, rate);
  EXPECT_EQ(reader->numChannels, static_cast<unsigned>(channels));
  // The encoder's delay and padding are dropped, as its information frame states them.
  EXPECT_EQ(reader->lengthInSamples, static_cast<juce::int64>(frames));

  std::vector<std::vector<float>> decoded;
  ASSERT_TRUE(readAll(*reader, decoded));
  const std::size_t lag = bestLag(tone.channels[0], decoded[0], 64);
  EXPECT_LE(lag, 1u);
  EXPECT_GE(snrDb(tone.channels, decoded, lag), 20.0);
  reader.reset();
  EXPECT_TRUE(temporaryFilesLeft().empty());
  EXPECT_TRUE(hasNoChildProcess());
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp3AtEveryRate,
                         ::testing::Values(Mp3RateCase{8000, 1}, Mp3RateCase{16000, 2}, Mp3RateCase{22050, 2},
                                           Mp3RateCase{24000, 1}, Mp3RateCase{32000, 2}, Mp3RateCase{44100, 1},
                                           Mp3RateCase{48000, 2}),
                         [](const auto& testInfo) {
                           return std::to_string(static_cast<int>(testInfo.param.rate)) + "Hz_" +
                                  std::to_string(testInfo.param.channels) + "ch";
                         });

/** "M:SS.mmm" for a sample at a rate: whole milliseconds, rounded down. */
std::string minutesSecondsMillis(long long sample, long long rate) {
  const long long ms = sample * 1000 / rate;
  char text[32];
  std::snprintf(text, sizeof(text), "%lld:%02lld.%03lld", ms / 60000, ms / 1000 % 60, ms % 1000);
  return text;
}

struct FrameSpan {
  std::uintmax_t offset;  // of the frame's first byte in the file
  long long firstSample;
};

/** The frames of a FLAC file as the reference encoder's analysis mode lists them. */
std::vector<FrameSpan> analysedFrames(const ScratchFolder& folder, const std::string& flac) {
  const std::string analysis = folder.file("analysis.ana");
  EXPECT_TRUE(runTool({"flac", "-s", "-f", "-a", "-o", analysis, flac}));
  std::ifstream in(analysis);
  std::vector<FrameSpan> frames;
  long long sample = 0;
  for (std::string line; std::getline(in, line);) {
    unsigned long long offset = 0;
    int frame = 0;
    long long blocksize = 0;
    if (std::sscanf(line.c_str(), "frame=%d\toffset=%llu\tbits=%*d\tblocksize=%lld", &frame, &offset, &blocksize) != 3)
      continue;
    frames.push_back({offset, sample});
    sample += blocksize;
  }
  return frames;
}

class DamagedFlacFrames : public ::testing::TestWithParam<unsigned> {};

// The framework's FLAC reader hands on what decodes one frame after another: a frame lost to
// damage moved everything after it thousands of frames earlier, with silence padded at the end,
// and the export reported success. As the fault was found: three seconds of stereo pink noise made
// by sox, five bits flipped at seeded places past the first 4 KB. The file is refused with the time
// of the frame holding the first flipped byte, from the reference encoder's own list of frames; a
// first frame that is damaged is refused as corrupt, as before.
TEST_P(DamagedFlacFrames, AreRefusedWithTheTimeOfTheFirst) {
  const unsigned seed = GetParam();
  ScratchFolder folder;
  const std::string clean = folder.file("clean.flac");
  ASSERT_TRUE(runTool({"sox", "-R", "-n", "-r", "48000", "-c", "2", "-b", "16", clean, "synth", "3", "pinknoise"}));
  const auto frames = analysedFrames(folder, clean);
  ASSERT_GT(frames.size(), 30u);

  std::ifstream in(clean, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::uint32_t state = seed;
  const auto next = [&state] { return (state = state * 1103515245u + 12345u) >> 8; };
  std::size_t firstFlipped = bytes.size();
  for (int i = 0; i < 5; ++i) {
    const std::size_t at = 4096 + next() % (bytes.size() - 4096);
    bytes[at] ^= static_cast<unsigned char>(1u << (next() % 8));
    firstFlipped = std::min(firstFlipped, at);
  }
  const std::string damaged = folder.file("damaged.flac");
  writeBytes(damaged, bytes);
  // The reference decoder finds the damage too.
  EXPECT_FALSE(runTool({"flac", "-s", "-t", damaged}));

  std::size_t hit = 0;
  while (hit + 1 < frames.size() && frames[hit + 1].offset <= firstFlipped) ++hit;
  ASSERT_GE(firstFlipped, frames[0].offset) << "the seed damaged the metadata, not the frames";
  const juce::String expected =
      hit == 0
          ? kUnsupported
          : juce::String(juce::CharPointer_UTF8(("Could not read the file \xe2\x80\x94 its FLAC audio is damaged at " +
                                                 minutesSecondsMillis(frames[hit].firstSample, 48000) + ".")
                                                    .c_str()));

  juce::String error("stale text");
  EXPECT_EQ(io::openAudioFileReader(juce::File(damaged), &error), nullptr);
  EXPECT_EQ(error, expected) << "first flipped byte " << firstFlipped << ", in frame " << hit;
  // The clean file beside it opens whole.
  const auto reader = io::openAudioFileReader(juce::File(clean), &error);
  ASSERT_NE(reader, nullptr) << error;
  EXPECT_EQ(reader->lengthInSamples, 144000);
}

INSTANTIATE_TEST_SUITE_P(Seeds, DamagedFlacFrames, ::testing::Range(1u, 9u));

struct DamageTimeCase {
  long long sample;
  double rate;
  const char* time;
};

// Worked by hand: 65536 / 48000 s = 1.365333 s; 47 / 48000 s = 0.98 ms, shown as 0 ms, never
// later than the damage; 61.5 s; an hour at 44.1 kHz is 60 minutes, not wrapped; 143360 / 48000 s.
TEST(ReaderChain, DamageTimeReadsAsMinutesSecondsAndMilliseconds) {
  const DamageTimeCase cases[] = {
      {0, 44100, "0:00.000"},          {47, 48000, "0:00.000"},        {48, 48000, "0:00.001"},
      {65536, 48000, "0:01.365"},      {143360, 48000, "0:02.986"},    {2952000, 48000, "1:01.500"},
      {158760000, 44100, "60:00.000"}, {26460000, 44100, "10:00.000"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        io::damagedAudioText("FLAC", c.sample, c.rate),
        juce::String(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 its FLAC audio is damaged at ")) +
            c.time + ".")
        << c.sample << " at " << c.rate;
}

TEST(ReaderChain, MissingFileSaysItDoesNotExist) {
  juce::String error;
  EXPECT_EQ(io::openAudioFileReader(juce::File("/nonexistent/corvane/take.wav"), &error), nullptr);
  EXPECT_EQ(error, juce::String(juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 it does not exist.")));
}

TEST(ReaderChain, OpenReaderWithACallersManagerOutlivesTheManager) {
  ScratchFolder folder;
  MediaFiles media(folder, 44100, 2);
  const std::string path = media.make("aac", "a.m4a");
  std::unique_ptr<juce::AudioFormatReader> reader;
  {
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    juce::String error;
    reader = io::openReader(manager, juce::File(path), &error);
    ASSERT_NE(reader, nullptr);
  }
  std::vector<std::vector<float>> decoded;
  EXPECT_TRUE(readAll(*reader, decoded));
}

TEST(ReaderChain, TemporaryFolderIsPrivateAndInsideTheTemporaryDirectory) {
  const juce::File folder = io::ExternalAudioConverter::temporaryFolder();
  ASSERT_TRUE(folder.isDirectory());
  EXPECT_EQ(folder.getParentDirectory().getFullPathName().toStdString(), temporaryDirectory->path);
  struct stat info {};
  ASSERT_EQ(::stat(folder.getFullPathName().toRawUTF8(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace corvane::test
