// An MP3 file starts late by its encoder's delay and the decoder's, and ends with the last
// frame's padding. Both directions keep the source's timing: an MP3 made by another encoder
// opens with the source's length and its click on the source's sample, and the program's own MP3
// decodes so in an independent decoder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "io/AudioFileReaderChain.h"
#include "io/Mp3Encoder.h"
#include "io/Mp3GaplessHeader.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/io/ExternalTool.h"
#include "tests/support/AudioFileIo.h"

namespace {

using corvane::test::ExportTestFolder;
using corvane::test::runTool;
using corvane::test::shellQuote;
using corvane::test::TestAudio;

constexpr double kClickAmplitude = 0.5;

struct GaplessCase {
  double rate;
  int channels;
};

void PrintTo(const GaplessCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " ch"; }

/** Two seconds of silence with one click half-way: at sample 22050 at 44.1 kHz. */
TestAudio clickAtHalfway(const GaplessCase& c) {
  TestAudio audio;
  audio.sampleRate = c.rate;
  const auto frames = static_cast<std::size_t>(2.0 * c.rate);
  for (int ch = 0; ch < c.channels; ++ch) {
    std::vector<float> samples(frames, 0.0f);
    samples[frames / 2] = static_cast<float>(kClickAmplitude);
    audio.channels.push_back(std::move(samples));
  }
  return audio;
}

std::size_t loudestSample(const std::vector<float>& samples) {
  std::size_t at = 0;
  for (std::size_t i = 1; i < samples.size(); ++i)
    if (std::abs(samples[i]) > std::abs(samples[at])) at = i;
  return at;
}

/** How many samples from the source's click the decoded click lies. */
long long clickOffset(const std::vector<float>& decoded, const TestAudio& source) {
  const auto at = static_cast<long long>(loudestSample(decoded));
  const auto expected = static_cast<long long>(source.frames() / 2);
  return at > expected ? at - expected : expected - at;
}

/** The first channel of `file` as FFmpeg decodes it (FFmpeg honours the gapless header). */
std::vector<float> ffmpegDecoded(const std::string& file, const std::string& raw) {
  const auto decoded = runTool("ffmpeg -nostdin -v error -y -i " + shellQuote(file) + " -af " +
                               shellQuote("pan=mono|c0=c0") + " -f f32le " + shellQuote(raw));
  EXPECT_EQ(decoded.exitCode, 0) << decoded.text;
  const juce::File rawFile(raw);
  juce::MemoryBlock bytes;
  EXPECT_TRUE(rawFile.loadFileAsData(bytes));
  std::vector<float> samples(bytes.getSize() / sizeof(float));
  std::memcpy(samples.data(), bytes.getData(), samples.size() * sizeof(float));
  return samples;
}

/** The first channel of `file` as the reader chain opens it. */
std::vector<float> readerChainDecoded(const std::string& file, juce::int64& frames) {
  juce::String error;
  const auto reader = corvane::io::openAudioFileReader(juce::File(file), &error);
  EXPECT_NE(reader, nullptr) << error;
  if (reader == nullptr) return {};
  frames = reader->lengthInSamples;
  juce::AudioBuffer<float> all(static_cast<int>(reader->numChannels), static_cast<int>(frames));
  EXPECT_TRUE(reader->read(&all, 0, all.getNumSamples(), 0, true, true));
  return {all.getReadPointer(0), all.getReadPointer(0) + all.getNumSamples()};
}

class Mp3Gapless : public testing::TestWithParam<GaplessCase> {
 protected:
  void SetUp() override {
    source = clickAtHalfway(GetParam());
    ASSERT_TRUE(corvane::test::writeWav(wav, source, 16));
  }

  ExportTestFolder dir;
  TestAudio source;  // written to `wav` as 16-bit PCM; each test puts its MP3 at `mp3`
  const std::string wav = dir.file("click.wav").getFullPathName().toStdString();
  const std::string mp3 = dir.file("click.mp3").getFullPathName().toStdString();
};

// The framework's decoder opened an MP3 of 88,200 frames as 89,856, its click 1,105 samples late;
// below 32 kHz FFmpeg's duration kept the padding.
TEST_P(Mp3Gapless, AnImportedMp3HasTheSourcesLengthAndItsClickInPlace) {
  const auto encoded =
      runTool("ffmpeg -nostdin -v error -y -i " + shellQuote(wav) + " -c:a libmp3lame -b:a 320k " + shellQuote(mp3));
  ASSERT_EQ(encoded.exitCode, 0) << encoded.text;

  const auto header = corvane::io::Mp3GaplessHeader::read(juce::File(mp3));
  ASSERT_TRUE(header.has_value()) << "FFmpeg's encoder writes the information frame";
  EXPECT_EQ(header->sourceFrames(), static_cast<std::int64_t>(source.frames()));

  juce::int64 frames = 0;
  const auto decoded = readerChainDecoded(mp3, frames);
  EXPECT_EQ(frames, static_cast<juce::int64>(source.frames()));
  ASSERT_FALSE(decoded.empty());
  EXPECT_LE(clickOffset(decoded, source), 1);
}

TEST_P(Mp3Gapless, TheProgramsOwnMp3DecodesElsewhereAndHereWithItsClickInPlace) {
  juce::WavAudioFormat format;
  std::unique_ptr<juce::AudioFormatReader> reader(
      format.createReaderFor(juce::File(wav).createInputStream().release(), true));
  ASSERT_NE(reader, nullptr);
  const auto result =
      corvane::io::encodeMp3(*reader, juce::File(mp3), 320, 0, {}, {}, std::nullopt, std::nullopt, 1.0, 0.0);
  ASSERT_TRUE(result.success) << result.error;

  const auto elsewhere = ffmpegDecoded(mp3, dir.file("decoded.f32").getFullPathName().toStdString());
  EXPECT_EQ(elsewhere.size(), source.frames());
  ASSERT_FALSE(elsewhere.empty());
  EXPECT_LE(clickOffset(elsewhere, source), 1);

  juce::int64 frames = 0;
  const auto here = readerChainDecoded(mp3, frames);
  EXPECT_EQ(frames, static_cast<juce::int64>(source.frames()));
  ASSERT_FALSE(here.empty());
  EXPECT_LE(clickOffset(here, source), 1);
}

INSTANTIATE_TEST_SUITE_P(Rates, Mp3Gapless,
                         testing::Values(GaplessCase{44100, 2}, GaplessCase{48000, 2}, GaplessCase{22050, 1},
                                         GaplessCase{16000, 2}),
                         [](const auto& testInfo) {
                           return std::to_string(static_cast<int>(testInfo.param.rate)) + "Hz_" +
                                  std::to_string(testInfo.param.channels) + "ch";
                         });

}  // namespace
