#include "io/OutputFormat.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "io/AudioFileConverter.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/support/AudioFileIo.h"

namespace {

using corvane::io::AudioFileConverter;
using corvane::io::formatLimitRefusal;
using corvane::io::OutputFormat;

struct LimitRow {
  OutputFormat format;
  int channels;
  double rate;
  const char* text;  // empty: the format takes it
};

// Each boundary from both sides. The limits are those of the libraries as built here: libFLAC (8
// channels; streamable subset rates), libvorbis (255 channels, 200 kHz), LAME (mono or stereo, any
// rate resampled), the WAV and AIFF header fields, the ADM writer's 118 objects at 48 kHz.
const LimitRow kLimitRows[] = {
    {OutputFormat::mp3, 1, 44100.0, ""},
    {OutputFormat::mp3, 2, 96000.0, ""},
    {OutputFormat::mp3, 3, 48000.0, "MP3 takes mono or stereo; this source has 3 channels."},
    {OutputFormat::mp3, 6, 48000.0, "MP3 takes mono or stereo; this source has 6 channels."},
    {OutputFormat::flac, 8, 384000.0, ""},
    {OutputFormat::flac, 9, 48000.0, "FLAC takes 1 to 8 channels; this source has 9 channels."},
    {OutputFormat::flac, 32, 48000.0, "FLAC takes 1 to 8 channels; this source has 32 channels."},
    {OutputFormat::flac, 2, 65535.0, ""},
    {OutputFormat::flac, 2, 655350.0, ""},
    {OutputFormat::flac, 2, 200001.0,
     "FLAC takes sample rates up to 655.35 kHz, above 65.535 kHz only in whole tens of hertz; this source is "
     "200.001 kHz."},
    {OutputFormat::flac, 2, 768000.0,
     "FLAC takes sample rates up to 655.35 kHz, above 65.535 kHz only in whole tens of hertz; this source is 768 kHz."},
    {OutputFormat::oggVorbis, 255, 48000.0, ""},
    {OutputFormat::oggVorbis, 256, 48000.0, "Ogg-Vorbis takes 1 to 255 channels; this source has 256 channels."},
    {OutputFormat::oggVorbis, 1, 200000.0, ""},
    {OutputFormat::oggVorbis, 2, 200001.0, "Ogg-Vorbis takes sample rates up to 200 kHz; this source is 200.001 kHz."},
    {OutputFormat::oggVorbis, 2, 768000.0, "Ogg-Vorbis takes sample rates up to 200 kHz; this source is 768 kHz."},
    {OutputFormat::wav, 64, 768000.0, ""},
    {OutputFormat::wav, 21846, 8000.0, "WAV takes 1 to 21845 channels; this source has 21846 channels."},
    {OutputFormat::wav, 2, 357913941.0, ""},
    {OutputFormat::wav, 2, 357913942.0,
     "WAV takes sample rates up to 357913.941 kHz with 2 channels; this source is 357913.942 kHz."},
    {OutputFormat::aiff, 32767, 48000.0, ""},
    {OutputFormat::aiff, 32768, 48000.0, "AIFF takes 1 to 32767 channels; this source has 32768 channels."},
    {OutputFormat::admBwf, 118, 48000.0, ""},
    {OutputFormat::admBwf, 119, 48000.0,
     "ADM BWF takes 1 to 118 channels, one object each; this source has 119 channels."},
    {OutputFormat::admBwf, 1, 44100.0, "ADM BWF export requires a 48 kHz source. Convert the source to 48 kHz first."},
    // No audio at all is the reader's to report.
    {OutputFormat::mp3, 0, 48000.0, ""},
};

TEST(OutputFormatTest, EachFormatSaysWhatItTakesAndWhatTheSourceHas) {
  for (const auto& row : kLimitRows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.format) << ", " << row.channels << " ch, " << row.rate);
    EXPECT_EQ(formatLimitRefusal(row.format, row.channels, row.rate), row.text);
  }
}

// The framework writers themselves agree at each boundary they enforce: a refused row is one whose
// writer cannot be created, an accepted row one whose writer can.
TEST(OutputFormatTest, TheWritersRefuseExactlyWhatTheLimitsRefuse) {
  for (const auto& row : kLimitRows) {
    if (row.format != OutputFormat::flac && row.format != OutputFormat::oggVorbis) continue;
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.format) << ", " << row.channels << " ch, " << row.rate);
    const auto format = corvane::io::makeOutputFormat(row.format);
    auto* stream = new juce::MemoryOutputStream();
    const std::unique_ptr<juce::AudioFormatWriter> writer(
        format->createWriterFor(stream, row.rate, static_cast<unsigned>(row.channels), 24, {}, 0));
    if (writer == nullptr) delete stream;
    EXPECT_EQ(writer != nullptr, std::string(row.text).empty());
  }
}

// A 6-channel source to MP3 ended "MP3 encoder rejected its settings.", 9 channels to FLAC "Could
// not create a FLAC writer.", 768 kHz to Ogg-Vorbis "Could not create a OGG writer.".
TEST(OutputFormatTest, TheConverterRefusesWhatAFormatCannotTakeBeforeWriting) {
  const corvane::test::ExportTestFolder folder;
  struct Row {
    OutputFormat format;
    int channels;
    double rate;
    const char* text;
  };
  const Row rows[] = {
      {OutputFormat::mp3, 6, 48000.0, "MP3 takes mono or stereo; this source has 6 channels."},
      {OutputFormat::flac, 9, 48000.0, "FLAC takes 1 to 8 channels; this source has 9 channels."},
      {OutputFormat::oggVorbis, 2, 768000.0, "Ogg-Vorbis takes sample rates up to 200 kHz; this source is 768 kHz."},
  };
  for (const auto& row : rows) {
    corvane::test::TestAudio audio;
    audio.sampleRate = row.rate;
    audio.channels.assign(static_cast<std::size_t>(row.channels), std::vector<float>(4800, 0.25f));
    const auto source = folder.file("source.wav");
    ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), audio, 24));
    const auto target = folder.file("out." + AudioFileConverter::extensionFor(row.format));
    corvane::io::ConvertOptions options;
    options.format = row.format;
    options.ceilingDbfs = -2.0;
    const auto result = AudioFileConverter::convert(source, target, options);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error, row.text);
    EXPECT_FALSE(target.exists());
  }
}

}  // namespace
