/*
 * Encodes synthetic WAV sources to MP3 and checks both what the encoder reports about its output
 * and what the written file holds. Each test works in its own folder, writes a source there, opens
 * it with JUCE's WAV reader and passes that reader to the encoder; the last test goes through the
 * whole converter instead. The results are then compared with outside tools and, for the tag and
 * the information frame, with the raw bytes. Folder entry counts and old file contents show what a
 * refused or failed export leaves behind. The retry rule is tested twice: as plain arithmetic on
 * made-up results, and end to end on a tone built to overshoot.
 */
#include "io/Mp3Encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "io/AudioFileConverter.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/io/ExternalTool.h"
#include "tests/io/LossyExportChecks.h"
#include "tests/support/AudioFileIo.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::io::ConvertResult;
using corvane::io::encodeMp3;
using corvane::test::ExportTestFolder;
using corvane::test::referenceTruePeakDbtp;
using corvane::test::runTool;
using corvane::test::shellQuote;
using corvane::test::TestAudio;

constexpr float kCeilingMinus2 = 0.79432815f;  // -2.0 dBFS, one float step below the exact level

// Gives channel c a tone at 330 x (c + 1) Hz with its own noise, so a swapped or duplicated
// channel would not match its source. The tone takes 80 % of the amplitude and the noise 20 %: the
// default 0.5 splits into 0.4 and 0.1.
TestAudio music(int channels, double rate, std::size_t frames, double amplitude = 0.5) {
  TestAudio audio;
  audio.sampleRate = rate;
  for (int c = 0; c < channels; ++c) {
    auto tone = corvane::test::sine(330.0 * (c + 1), rate, frames, amplitude * 0.8);
    const auto noise = corvane::test::whiteNoise(frames, amplitude * 0.2, 11u + static_cast<unsigned>(c));
    for (std::size_t i = 0; i < frames; ++i) tone[i] += noise[i];
    audio.channels.push_back(std::move(tone));
  }
  return audio;
}

// The reader takes over the stream that release() hands out; the `true` makes JUCE delete the
// stream when the data cannot be opened as WAV. In that case the result is null.
std::unique_ptr<juce::AudioFormatReader> openWav(const juce::File& file) {
  juce::WavAudioFormat wav;
  return std::unique_ptr<juce::AudioFormatReader>(wav.createReaderFor(file.createInputStream().release(), true));
}

// Binary mode keeps every byte as it is on disk, which the offset arithmetic on the result depends
// on. The bytes come back as plain char, which may be signed, so values above 0x7F need a cast
// before they are compared or shifted.
std::string bytesOf(const juce::File& f) {
  std::ifstream in(f.getFullPathName().toStdString(), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, most significant first: 00 00 01 02 gives 258. The inner cast to uint8_t stops
// a byte such as 0xFF from being sign-extended over the other three. The caller must make sure
// that at + 3 lies inside the string, as nothing is checked here.
std::uint32_t bigEndian(const std::string& b, std::size_t at) {
  return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at])) << 24) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 2])) << 8) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3]));
}

/** `music` of `frames` frames written as "in.wav" in `dir`, then encoded into `target` with the
    export's settings: a -2 dBFS ceiling and a -1 dBTP check of the decoded file. */
ConvertResult encodeMusic(const ExportTestFolder& dir, int channels, double rate, std::size_t frames, int bitrate,
                          const juce::File& target) {
  // The source stays in `dir` after the encoding, so a test that counts the folder's entries must
  // include it.
  if (!corvane::test::writeWav(dir.path("in.wav"), music(channels, rate, frames)))
    return {.error = "the source could not be written"};
  const auto reader = openWav(dir.file("in.wav"));
  if (reader == nullptr) return {.error = "the source could not be read back"};
  // The 0 and the empty renderer after the bitrate mean that no processing and no latency lie
  // between source and encoder, so the output length can be compared directly with `frames`.
  return encodeMp3(*reader, target, bitrate, 0, {}, {}, kCeilingMinus2, -1.0, 1.0, 10.0);
}

// Mixing down to one 32-bit float channel makes every frame four bytes whatever the channel count,
// so 66151 frames arrive as 264604 bytes. The "2>&1" that runTool appends applies to wc alone, so
// ffmpeg's messages do not get into the number. Text without a leading number makes stoll throw,
// which fails the test.
long long ffmpegDecodedFrames(const juce::File& file) {
  const auto out =
      runTool("ffmpeg -v error -i " + shellQuote(file.getFullPathName().toStdString()) + " -f f32le -ac 1 - | wc -c");
  return std::stoll(out.text) / 4;
}

// `bitrate` is the one asked for; at low sample rates the file holds a lower one, which the test
// works out for itself.
struct Mp3Case {
  int channels;
  int bitrate;
  double rate;
};

class Mp3Export : public testing::TestWithParam<Mp3Case> {};

TEST_P(Mp3Export, OpensCleanInTheTradeTools) {
  const auto [channels, bitrate, rate] = GetParam();
  ExportTestFolder dir;
  // The odd extra frame keeps the length off a whole number of MPEG frames: at 44100 Hz it is
  // 66151 samples, or 57.4 frames of 1152. The decoded length can then match only if the padding
  // is recorded correctly in the file.
  const auto frames = static_cast<std::size_t>(rate * 1.5) + 1;
  // The title carries a character outside the basic multilingual plane: U+1F3A4 MICROPHONE.
  const juce::String title = juce::String::fromUTF8("Vocal \xF0\x9F\x8E\xA4 take");
  const auto target = dir.file(title + ".mp3");
  const ConvertResult result = encodeMusic(dir, channels, rate, frames, bitrate, target);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(result.framesWritten, static_cast<std::int64_t>(frames));
  EXPECT_EQ(result.sampleRate, rate);
  EXPECT_EQ(result.numChannels, channels);
  EXPECT_TRUE(result.decodedTruePeakMeasured);
  EXPECT_LE(result.decodedTruePeakDbtp, -1.0);
  // The lower bound catches an encoding that passes the limit merely because it is nearly silent;
  // the source peaks somewhere around -6 dBFS.
  EXPECT_GT(result.decodedTruePeakDbtp, -12.0);
  // The source and the MP3; a temporary file left behind would make it three.
  EXPECT_EQ(dir.entries(), 2);

  const std::string path = shellQuote(target.getFullPathName().toStdString());
  // The exit code alone is not relied on: the printed text is searched for problems too, and it
  // also supplies the frame count used at the end of the test.
  const auto check = runTool("mp3val " + path);
  EXPECT_EQ(check.exitCode, 0);
  EXPECT_EQ(check.text.find("WARNING"), std::string::npos) << check.text;
  EXPECT_EQ(check.text.find("ERROR"), std::string::npos) << check.text;
  EXPECT_NE(check.text.find("CBR"), std::string::npos) << check.text;

  // Below 32 kHz the file is MPEG-2, whose layer III tops out at 160 kbit/s; below 16 kHz it is
  // MPEG-2.5, whose table in LAME ends at 64 kbit/s.
  const int fileBitrate = std::min(bitrate, rate < 16000.0 ? 64 : rate < 32000.0 ? 160 : 320);
  const auto probe = runTool(
      "ffprobe -v error -show_entries stream=codec_name,bit_rate,channels,sample_rate:"
      "format_tags=title -of default=noprint_wrappers=1 " +
      path);
  auto kv = corvane::test::keyValues(probe.text);
  SCOPED_TRACE(probe.text);
  EXPECT_EQ(kv["codec_name"], "mp3");
  EXPECT_EQ(kv["bit_rate"], std::to_string(fileBitrate * 1000));
  EXPECT_EQ(kv["channels"], std::to_string(channels));
  EXPECT_EQ(kv["sample_rate"], std::to_string(static_cast<int>(rate)));
  EXPECT_EQ(kv["TAG:title"], title.toStdString());
  const auto media = runTool("mediainfo --Inform='Audio;%BitRate_Mode%|%BitRate%|%Channel(s)%' " + path);
  EXPECT_EQ(media.text, "CBR|" + std::to_string(fileBitrate * 1000) + "|" + std::to_string(channels) + "\n");
  EXPECT_EQ(ffmpegDecodedFrames(target), static_cast<long long>(frames)) << "decoded length equals the source's";
  // libebur128's shorter interpolator reads noise near Nyquist up to about 0.2 dB lower.
  EXPECT_NEAR(result.decodedTruePeakDbtp, referenceTruePeakDbtp(target, channels, dir.file("decoded.raw")), 0.3)
      << "the check agrees with ffmpeg's decoder and libebur128's true-peak meter";

  // The ID3v2 tag: its TIT2 frame holds the title as UTF-16 with a byte-order mark.
  const std::string file = bytesOf(target);
  ASSERT_EQ(file.compare(0, 3, "ID3"), 0);
  // An ID3v2 size is stored as four bytes of seven bits each and leaves out the ten-byte header,
  // hence the 10. Size bytes 00 00 02 01 mean 2 x 128 + 1 = 257, so the audio would start at
  // offset 267. The masks also drop the bits that sign extension of a char could add.
  const std::size_t tagSize =
      10 + ((static_cast<std::size_t>(file[6]) & 0x7F) << 21) + ((static_cast<std::size_t>(file[7]) & 0x7F) << 14) +
      ((static_cast<std::size_t>(file[8]) & 0x7F) << 7) + (static_cast<std::size_t>(file[9]) & 0x7F);
  const std::size_t tit2 = file.find("TIT2");
  // The search runs over the whole file, so this rejects both a missing frame (npos) and a chance
  // match in the audio data.
  ASSERT_LT(tit2, tagSize);
  ASSERT_EQ(file[3], 3) << "ID3v2.3: frame sizes are plain big-endian";
  // A frame header is ten bytes: four of name, four of size and two of flags. The size is
  // therefore read at +4 and the payload starts at +10.
  const std::uint32_t frameSize = bigEndian(file, tit2 + 4);
  const std::string payload = file.substr(tit2 + 10, frameSize);
  ASSERT_GE(payload.size(), 3u);
  EXPECT_EQ(payload[0], 1) << "text encoding 1: UTF-16 with byte-order mark";
  const bool little = static_cast<std::uint8_t>(payload[1]) == 0xFF && static_cast<std::uint8_t>(payload[2]) == 0xFE;
  const bool big = static_cast<std::uint8_t>(payload[1]) == 0xFE && static_cast<std::uint8_t>(payload[2]) == 0xFF;
  ASSERT_TRUE(little || big);
  std::vector<unsigned> units;
  // Starts behind the encoding byte and the two bytes of the mark. The `i + 1` bound ignores an
  // odd last byte, and a zero unit ends the text, so a terminator is accepted but not required.
  for (std::size_t i = 3; i + 1 < payload.size(); i += 2) {
    const auto a = static_cast<std::uint8_t>(payload[i]);
    const auto b = static_cast<std::uint8_t>(payload[i + 1]);
    // With the little-endian mark, bytes 3C D8 give 0xD83C; with the big-endian one, the same unit
    // is stored as D8 3C.
    const unsigned unit = little ? (a | (b << 8)) : ((a << 8) | b);
    if (unit == 0) break;
    units.push_back(unit);
  }
  // The pair is worked out from 0x1F3A4 - 0x10000 = 0xF3A4: the upper ten bits, 0x3C, are added to
  // 0xD800 and the lower ten, 0x3A4, to 0xDC00.
  const std::vector<unsigned> expected = {'V', 'o', 'c', 'a', 'l', ' ', 0xD83C, 0xDFA4, ' ', 't', 'a', 'k', 'e'};
  EXPECT_EQ(units, expected) << "U+1F3A4 as the surrogate pair D83C DFA4";

  // The information frame sits right after the tag, rewritten with the final counts.
  ASSERT_EQ(static_cast<std::uint8_t>(file[tagSize]), 0xFF);
  ASSERT_EQ(static_cast<std::uint8_t>(file[tagSize + 1]) & 0xE0, 0xE0);
  const int mode = (static_cast<std::uint8_t>(file[tagSize + 3]) >> 6) & 3;
  // This bit is 1 for MPEG-1 and 0 for both MPEG-2 and MPEG-2.5, which share the same side
  // information sizes.
  const int mpeg1 = (static_cast<std::uint8_t>(file[tagSize + 1]) >> 3) & 1;
  EXPECT_EQ(mode, channels == 1 ? 3 : 1) << "mono as single channel, stereo as joint stereo";
  // The information block follows the four-byte header and the side information, whose size
  // depends on version and channel count. For MPEG-1 stereo it lies 4 + 32 = 36 bytes after the
  // tag, for mono 4 + 17 = 21.
  const std::size_t sideInfo = mpeg1 ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
  const std::size_t info = tagSize + 4 + sideInfo;
  ASSERT_EQ(file.substr(info, 4), "Info");
  // Both flags are required because the fields are packed: without the frame count, the byte count
  // would move up to +8 and the offsets below would read the wrong values.
  ASSERT_EQ(bigEndian(file, info + 4) & 3u, 3u) << "frame and byte counts present";
  // mp3val prints the quoted file name, a colon and then the number of MPEG frames; stoul stops at
  // the first character after the digits. That number includes the information frame, hence the
  // subtraction in the next check.
  const std::size_t mpegFrames = std::stoul(check.text.substr(check.text.find("\": ") + 3));
  EXPECT_EQ(bigEndian(file, info + 8), mpegFrames - 1) << "audio frames, the information frame excluded";
  // The 128 is the fixed size of the ID3v1 tag at the end of the file.
  EXPECT_EQ(bigEndian(file, info + 12), file.size() - tagSize - 128) << "bytes from the information frame to ID3v1";
  // The offset is the sum of the fields before it: name 4, flags 4, frame count 4, byte count 4,
  // seek table 100 and quality 4.
  EXPECT_EQ(file.substr(info + 120, 4), "LAME");
}

INSTANTIATE_TEST_SUITE_P(Modes, Mp3Export,
                         // Every rate from 8 to 48 kHz: below 32 kHz the encoder writes MPEG-2 and 2.5
                         // frames, which the decode-back check once could not read at all.
                         testing::Values(Mp3Case{1, 320, 44100.0}, Mp3Case{2, 320, 48000.0}, Mp3Case{2, 256, 44100.0},
                                         Mp3Case{1, 256, 48000.0}, Mp3Case{1, 320, 8000.0}, Mp3Case{2, 320, 16000.0},
                                         Mp3Case{2, 256, 22050.0}, Mp3Case{1, 320, 24000.0}, Mp3Case{2, 320, 32000.0}),
                         [](const testing::TestParamInfo<Mp3Case>& param) {
                           // Test names must be unique and hold only letters, digits and
                           // underscores, so the rate is cut to an integer: "2ch_256k_22050". Two
                           // cases equal in all three values would clash.
                           return std::to_string(param.param.channels) + "ch_" + std::to_string(param.param.bitrate) +
                                  "k_" + std::to_string(static_cast<int>(param.param.rate));
                         });

struct ResampledCase {
  int channels;
  double sourceRate;
  int fileRate;
};

// GoogleTest finds this overload by argument type and uses it to describe the parameter in its
// output, in place of a dump of the raw bytes.
void PrintTo(const ResampledCase& c, std::ostream* os) {
  *os << c.channels << " ch at " << c.sourceRate << " Hz into " << c.fileRate << " Hz";
}

class Mp3Resampled : public testing::TestWithParam<ResampledCase> {};

// Beyond 48 kHz the encoder resamples: what the result reports is what the file holds, as FFmpeg
// reads it, and no longer the source's rate and length.
TEST_P(Mp3Resampled, ReportsTheFilesRateAndFrames) {
  const auto [channels, sourceRate, fileRate] = GetParam();
  ExportTestFolder dir;
  // The extra 3 frames make the converted length uneven: 144003 frames at 96 kHz correspond to
  // 72001.5 at 48 kHz.
  const auto frames = static_cast<std::size_t>(sourceRate * 1.5) + 3;
  const auto target = dir.file("out.mp3");
  const ConvertResult result = encodeMusic(dir, channels, sourceRate, frames, 320, target);
  ASSERT_TRUE(result.success) << result.error;

  const auto probe = runTool("ffprobe -v error -show_entries stream=sample_rate -of default=noprint_wrappers=1 " +
                             shellQuote(target.getFullPathName().toStdString()));
  EXPECT_EQ(probe.text, "sample_rate=" + std::to_string(fileRate) + "\n");
  EXPECT_EQ(result.sampleRate, static_cast<double>(fileRate));
  EXPECT_EQ(result.numChannels, channels);
  // An exact match, unlike the duration below: whatever rounding the resampler applies, the
  // reported count must be what a decoder gets back.
  EXPECT_EQ(result.framesWritten, ffmpegDecodedFrames(target));
  // The tolerance of 2 frames leaves room for fractional results such as 72000.75 for 288003
  // frames at 192 kHz.
  const double sameDuration = static_cast<double>(frames) * fileRate / sourceRate;
  EXPECT_NEAR(static_cast<double>(result.framesWritten), sameDuration, 2.0) << "the source's duration at the file's rate";
}

INSTANTIATE_TEST_SUITE_P(AboveMpegRates, Mp3Resampled,
                         testing::Values(ResampledCase{2, 96000.0, 48000}, ResampledCase{1, 88200.0, 48000},
                                         ResampledCase{2, 192000.0, 48000}),
                         [](const testing::TestParamInfo<ResampledCase>& param) {
                           // The file's rate is left out of the name, so the channel count and
                           // source rate together must differ between cases.
                           return std::to_string(param.param.channels) + "ch_" +
                                  std::to_string(static_cast<int>(param.param.sourceRate));
                         });

TEST(Mp3Failures, MoreThanTwoChannelsAreRefusedNotDropped) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), music(3, 48000.0, 4800)));
  // An older file stands at the target beforehand, so the test can tell a refusal that leaves it
  // alone from one that empties or deletes it.
  ASSERT_TRUE(dir.file("out.mp3").replaceWithText("old"));
  auto reader = openWav(dir.file("in.wav"));
  const auto result = encodeMp3(*reader, dir.file("out.mp3"), 320, 0, {}, {}, kCeilingMinus2, -1.0, 1.0, 10.0);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "MP3 encoder rejected its settings.");
  EXPECT_EQ(dir.file("out.mp3").loadFileAsString(), "old");
  // The source and the old target, with nothing added by the refused encoding.
  EXPECT_EQ(dir.entries(), 2);
}

// A silent file decoded fine and measured minus infinity, which the check took for a failed decode.
TEST(Mp3Check, SilenceDecodesBelowEveryLimit) {
  ExportTestFolder dir;
  TestAudio silence;
  silence.sampleRate = 44100.0;
  silence.channels.assign(2, std::vector<float>(44100, 0.0f));
  ASSERT_TRUE(corvane::test::writeWav(dir.path("silence.wav"), silence));
  auto reader = openWav(dir.file("silence.wav"));
  const auto result = encodeMp3(*reader, dir.file("out.mp3"), 320, 0, {}, {}, kCeilingMinus2, -3.0, 1.0, 10.0);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_TRUE(result.decodedTruePeakMeasured);
  // A peak of zero is 20 x log10(0), which is minus infinity. It lies under the -3 dBTP limit, so
  // the export must succeed and still count as measured.
  EXPECT_EQ(result.decodedTruePeakDbtp, -std::numeric_limits<double>::infinity());
  EXPECT_TRUE(dir.file("out.mp3").existsAsFile());
}

// A limit above 0 dBTP, NaN and infinity must each be reported as an invalid ceiling and not as an
// exceeded one. NaN needs its own row because every ordered comparison with it is false, so a
// plain "peak > limit" test would let it pass.
TEST(Mp3Failures, InvalidLimitsFailTheCheckAndLeaveNoFile) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("music.wav"), music(2, 44100.0, 44100)));
  const struct {
    const char* source;
    double limit;
    const char* error;
  } table[] = {
      {"music.wav", 0.5, "Decoded MP3 true-peak ceiling is invalid."},
      {"music.wav", std::numeric_limits<double>::quiet_NaN(), "Decoded MP3 true-peak ceiling is invalid."},
      {"music.wav", std::numeric_limits<double>::infinity(), "Decoded MP3 true-peak ceiling is invalid."},
  };
  for (const auto& row : table) {
    auto reader = openWav(dir.file(row.source));
    const auto result = encodeMp3(*reader, dir.file("out.mp3"), 320, 0, {}, {}, kCeilingMinus2, row.limit, 1.0, 10.0);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, row.error);
    EXPECT_FALSE(result.decodedTruePeakMeasured);
    // Only the source remains. The folder is shared by all rows, so a leftover from one row would
    // also fail the rows after it.
    EXPECT_EQ(dir.entries(), 1) << "no MP3 and no temporary file left";
  }
}

// The limit cannot be chosen in advance, since the decoded peak depends on the encoder. The test
// therefore encodes once without a limit, measures that file and uses the result as the limit. The
// same reader serves all three encodings, so each must read the source from its first frame for
// the peaks to agree.
TEST(Mp3Check, APeakExactlyAtTheLimitPassesAndJustAboveFailsWithTheMeasuredValue) {
  ExportTestFolder dir;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), music(2, 48000.0, 48000, 0.9)));
  auto reader = openWav(dir.file("in.wav"));
  const auto target = dir.file("out.mp3");
  ASSERT_TRUE(encodeMp3(*reader, target, 320, 0, {}, {}, kCeilingMinus2, std::nullopt, 1.0, 10.0).success);
  const auto measured = corvane::io::measureDecodedTruePeakDbtp(target);
  ASSERT_TRUE(measured.has_value());
  ASSERT_TRUE(std::isfinite(*measured));

  // LAME is deterministic: the same input encodes to the same file and measures the same peak.
  const auto atLimit = encodeMp3(*reader, target, 320, 0, {}, {}, kCeilingMinus2, *measured, 1.0, 10.0);
  EXPECT_TRUE(atLimit.success) << atLimit.error;
  // Compared without a tolerance: the limit is inclusive, and the check inside the encoder must
  // arrive at the same number as the separate measurement.
  EXPECT_EQ(atLimit.decodedTruePeakDbtp, *measured);

  const double limit = *measured - 0.01;
  // Replaces the MP3 from the run before, so that the final check can recognise the old content.
  ASSERT_TRUE(target.replaceWithText("previous"));
  const auto above = encodeMp3(*reader, target, 320, 0, {}, {}, kCeilingMinus2, limit, 1.0, 10.0);
  EXPECT_FALSE(above.success);
  EXPECT_TRUE(above.decodedTruePeakMeasured);
  EXPECT_EQ(above.decodedTruePeakDbtp, *measured);
  char text[160];
  // Repeats the encoder's wording and rounding: the limit has one decimal and the measured peak
  // two, so a limit of -1.51 appears as -1.5.
  std::snprintf(text, sizeof text, "Decoded MP3 exceeded the %.1f dBTP safety ceiling (measured %.2f dBTP).", limit,
                *measured);
  EXPECT_EQ(above.error, juce::String(text));
  EXPECT_EQ(target.loadFileAsString(), "previous") << "a refused file never replaces the old one";
}

TEST(Mp3Check, LatencySkipKeepsTheSourceLength) {
  ExportTestFolder dir;
  constexpr int kFrames = 30001;
  constexpr int kLatency = 1234;
  ASSERT_TRUE(corvane::test::writeWav(dir.path("in.wav"), music(1, 44100.0, kFrames)));
  auto reader = openWav(dir.file("in.wav"));
  // The delay line starts with zeros, so the first 1234 samples that come out are silence and
  // source frame 0 leaves at position 1234. The encoder is told this latency and has to drop that
  // start and fetch the missing end.
  std::vector<float> line(kLatency, 0.0f);
  std::size_t at = 0;
  int blocks = 0;
  const corvane::io::BlockRenderer delay = [&](juce::AudioBuffer<float>& block, int n) {
    ++blocks;
    for (int i = 0; i < n; ++i) {
      // One swap hands out the sample stored kLatency frames earlier and stores the current one in
      // its place. `at` lives outside the lambda, so the delay runs on across block borders; only
      // channel 0 is handled, which suits the mono source.
      std::swap(line[at], *block.getWritePointer(0, i));
      at = (at + 1) % kLatency;
    }
  };
  const auto result =
      encodeMp3(*reader, dir.file("out.mp3"), 256, kLatency, delay, {}, kCeilingMinus2, -1.0, 1.0, 10.0);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(result.framesWritten, kFrames);
  // Ties the test to the encoder's block size: a different size changes this count even when the
  // length stays right.
  EXPECT_EQ(blocks, 5) << "four blocks of source and one silent block for the held-back tail";
  EXPECT_EQ(ffmpegDecodedFrames(dir.file("out.mp3")), kFrames);
}

TEST(Mp3Retry, NextGainFollowsTheRule) {
  const double inf = std::numeric_limits<double>::infinity();
  // Builds a failed result by default, because only a failed encoding with a measured peak can
  // call for another attempt.
  auto measuredAt = [](double dbtp, bool success = false) {
    ConvertResult r;
    r.success = success;
    r.decodedTruePeakMeasured = true;
    r.decodedTruePeakDbtp = dbtp;
    return r;
  };
  // Each row gives the gain of the attempt just made, its result and the limit; an empty `next`
  // means no further attempt. The last two rows show that a peak of minus or plus infinity leads
  // to no retry, as no step in dB can be worked out from it.
  const struct {
    double gain;
    ConvertResult result;
    std::optional<double> limit;
    std::optional<double> next;  // worked out by hand: gain x 10^(-(excess + margin) / 20)
  } table[] = {
      {1.0, measuredAt(-0.6), -1.0, 0.9440608762859234},  // the first retry: 0.4 + 0.1 dB lower
      {0.8, measuredAt(-0.9), -1.0, 0.7466034406375929},  // a later one: 0.1 + 0.5 dB lower
      // White noise through Ogg-Vorbis at -2 dBTP decoded -1.95 at gain 0.8907, and again -1.95 and
      // then -1.83 after steps of 0.15 dB: the export failed after four encodings. A later step
      // leaves room for the encoder's spread.
      {0.8907, measuredAt(-1.948), -2.0, 0.8358559769528118},
      // An Ogg-Vorbis encoding of white noise overshot by 4 dB and was given up at once; the step
      // that would go under 0.708 now goes to 0.708, once.
      {1.0, measuredAt(2.0), -1.0, 0.708},                // 3.1 dB lower is 0.6998, under 0.708
      {0.75, measuredAt(-0.5), -1.0, 0.708},              // 0.7000, under 0.708
      {0.708, measuredAt(-0.5), -1.0, std::nullopt},      // already there
      {1.0, measuredAt(-1.0), -1.0, std::nullopt},        // no excess
      {1.0, measuredAt(-0.6, true), -1.0, std::nullopt},  // succeeded
      {1.0, ConvertResult{}, -1.0, std::nullopt},         // nothing measured
      {1.0, measuredAt(-0.6), std::nullopt, std::nullopt},
      {1.0, measuredAt(-inf), -1.0, std::nullopt},
      {1.0, measuredAt(inf), -1.0, std::nullopt},
  };
  for (const auto& row : table) {
    const auto next = corvane::io::nextLossyAttemptGain(row.gain, row.result, row.limit);
    // Both must agree on whether there is a next gain before either is read. A mismatch ends the
    // test here, so the rows after it are not tried.
    ASSERT_EQ(next.has_value(), row.next.has_value()) << row.gain << " " << row.result.decodedTruePeakDbtp;
    if (next) {
      EXPECT_NEAR(*next, *row.next, 1e-12);
    }
  }
}

TEST(Mp3Retry, AnOvershootingFirstEncodingIsEncodedAgainLower) {
  // A quarter-rate sine 45 degrees off its crests: every sample sits at 0.707 (-3 dBFS, under the
  // -2 dBFS sample ceiling, so nothing holds it down) while the wave between them reaches 0 dBTP,
  // 1 dB over the limit. The second encoding, 1.1 dB lower, lands near -1.1 dBTP.
  ExportTestFolder dir;
  // At 11025 Hz and 44100 samples per second a period has exactly four samples, at 45, 135, 225
  // and 315 degrees, and the sine of each is plus or minus 0.707. Another frequency or phase would
  // move samples towards the crests and into the sample ceiling.
  TestAudio tone;
  tone.sampleRate = 44100.0;
  for (int c = 0; c < 2; ++c)
    tone.channels.push_back(corvane::test::sine(11025.0, 44100.0, 44100, 1.0, std::numbers::pi / 4));
  ASSERT_TRUE(corvane::test::writeWav(dir.path("tone.wav"), tone));

  auto reader = openWav(dir.file("tone.wav"));
  // This direct call makes a single attempt, which gives the overshoot that the converter's first
  // encoding will meet.
  const auto first = encodeMp3(*reader, dir.file("first.mp3"), 320, 0, {}, {}, kCeilingMinus2, -1.0, 1.0, 10.0);
  ASSERT_FALSE(first.success) << "the first encoding must overshoot";
  ASSERT_TRUE(first.decodedTruePeakMeasured);
  EXPECT_NEAR(first.decodedTruePeakDbtp, 0.0, 0.3);
  EXPECT_FALSE(dir.file("first.mp3").exists());

  corvane::io::ConvertOptions options;
  options.format = corvane::io::OutputFormat::mp3;
  options.ceilingDbfs = -2.0;
  options.verifyCeilingDbtp = -1.0;
  int encodings = 0;
  // Installs the progress callback, so it has to run before convert(). The callback keeps a
  // reference to `encodings`, which must outlive the conversion.
  corvane::test::countEncodings(options, encodings);
  const auto result = corvane::io::AudioFileConverter::convert(dir.file("tone.wav"), dir.file("out.mp3"), options);
  ASSERT_TRUE(result.success) << result.error;
  EXPECT_EQ(encodings, 2);
  ASSERT_TRUE(result.decodedTruePeakMeasured);
  EXPECT_LE(result.decodedTruePeakDbtp, -1.0);
  // The step is the measured excess over -1 plus the 0.1 dB margin of a first retry. A first peak
  // of 0.05 is lowered by 1.15 dB, which gives -1.1; the first peak cancels out, so the target is
  // -1.1 whatever it was.
  const double expected = first.decodedTruePeakDbtp - (first.decodedTruePeakDbtp + 1.0 + 0.1);
  EXPECT_NEAR(result.decodedTruePeakDbtp, expected, 0.1);
  EXPECT_EQ(ffmpegDecodedFrames(dir.file("out.mp3")), 44100);
}

}  // namespace
