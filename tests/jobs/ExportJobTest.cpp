#include "jobs/ExportJob.h"
#include "jobs/VocalTake.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "io/AudioFileConverter.h"
#include "io/AudioFileReaderChain.h"
#include "io/DecodedPeakCheck.h"
#include "processor/PluginProcessor.h"
#include "tests/io/ExportTestFolder.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/EveryStageOn.h"
#include "tests/support/TestSignals.h"

namespace corvane::io {

struct ExportJobTestAccess {
  static void leaveOutUnreadWork(ExportJob& job, bool leaveOut) { job.leaveOutUnreadWork_ = leaveOut; }
  static void pipelined(ExportJob& job, bool on) { job.pipelined_ = on; }
  /** Blocks the pipeline's sections ran over the job's runs. */
  static std::int64_t pipelinedBlocks(const ExportJob& job) { return job.pipelinedBlocks_; }
  static void keepVocalTake(ExportJob& job, bool on, std::size_t budgetBytes = ExportJob::kTakeBudgetBytes) {
    job.keepVocalTake_ = on;
    job.takeBudgetBytes_ = budgetBytes;
  }
  static std::size_t replayedBlocks(const ExportJob& job) {
    return job.take_ != nullptr ? job.take_->restoredCount() : 0;
  }
};

}  // namespace corvane::io

namespace {

using corvane::io::ConvertResult;
using corvane::io::ExportJob;
using corvane::io::ExportLoudnessReport;
using corvane::io::JobControl;
using corvane::io::OutputFormat;
using corvane::test::ExportTestFolder;

constexpr double kMinusOneDbfs = 0.89125093813374556;  // 10^(-1/20)

class ExportJobTest : public ::testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
  ExportTestFolder folder;

  /** Writes a music-like stereo source of `seconds` and returns it. */
  juce::File writeSource(const juce::String& name, double seconds, double rate = 48000.0) {
    const juce::File file = folder.file(name);
    corvane::test::writeWav(file.getFullPathName().toStdString(), corvane::test::musicLike(rate, seconds), 24);
    return file;
  }

  /** An export of `source` to `target` set up as the export command does it over a default live
      processor; `tweak` may change the private processor's parameters before the job takes it. */
  std::unique_ptr<ExportJob> makeJob(const juce::File& source, const juce::File& target, OutputFormat format,
                                     int bitrate = 320,
                                     const std::function<void(CorvaneMelodrixAudioProcessor&)>& tweak = {},
                                     std::optional<float> liveCeilingDb = {}) {
    CorvaneMelodrixAudioProcessor live;
    const auto reader = corvane::io::openAudioFileReader(source);
    const int channels = reader != nullptr ? static_cast<int>(reader->numChannels) : 2;
    const double rate = reader != nullptr ? reader->sampleRate : 48000.0;
    if (liveCeilingDb.has_value()) corvane::test::setPlainValue(live, "output_ceiling", *liveCeilingDb);
    const auto ceilings = ExportJob::ceilingsFor(format, live);
    auto processor = ExportJob::createPrivateProcessor(live, format, channels, rate);
    if (tweak) tweak(*processor);
    const int latency = processor->getLatencySamples();
    return std::make_unique<ExportJob>(std::move(processor), source, target, format, bitrate, latency, ceilings);
  }
};

/** Largest absolute sample of a decoded file. */
double peakOf(const corvane::test::Decoded& audio) {
  double peak = 0.0;
  for (const float x : audio.interleaved) peak = std::max(peak, std::abs(static_cast<double>(x)));
  return peak;
}

TEST_F(ExportJobTest, MenuChoicesMapToFormatBitRateAndExtension) {
  struct Row {
    int choice;
    OutputFormat format;
    int bitrate;
    const char* extension;
  };
  const Row rows[] = {{1, OutputFormat::wav, 320, "wav"},    {2, OutputFormat::flac, 320, "flac"},
                      {3, OutputFormat::mp3, 320, "mp3"},    {4, OutputFormat::mp3, 256, "mp3"},
                      {5, OutputFormat::aiff, 320, "aiff"},  {6, OutputFormat::oggVorbis, 320, "ogg"},
                      {7, OutputFormat::admBwf, 320, "wav"}, {0, OutputFormat::wav, 320, "wav"},
                      {8, OutputFormat::wav, 320, "wav"},    {-3, OutputFormat::wav, 320, "wav"}};
  for (const auto& row : rows) {
    const auto choice = ExportJob::choiceFor(row.choice);
    EXPECT_EQ(choice.format, row.format) << row.choice;
    EXPECT_EQ(choice.mp3BitrateKbps, row.bitrate) << row.choice;
    EXPECT_EQ(choice.extension, row.extension) << row.choice;
  }
  const juce::File source("/music/takes/lead vocal.v2.flac");
  EXPECT_EQ(ExportJob::defaultTargetFor(source, "mp3").getFullPathName(), "/music/takes/lead vocal.v2_processed.mp3");
}

// Lossy exports once verified against -1.0 dBTP and announced "PRE-ENCODE -2.0 | VERIFY -1.0"
// whatever ceiling the user had chosen, and the PCM notice always named -1.0. The PCM notice names
// its format too: a typed file name may choose another than the menu shows.
TEST_F(ExportJobTest, StartNoticeNamesTheCeilingsInForce) {
  struct Row {
    OutputFormat format;
    double userCeilingDb;
    double promised;
    double render;
    const char* notice;
  };
  const Row rows[] = {
      {OutputFormat::wav, -1.0, -1.0, -1.0, "EXPORTING WAV | TRUE-PEAK CEILING -1.0 dBTP"},
      {OutputFormat::wav, -0.5, -1.0, -1.0, "EXPORTING WAV | TRUE-PEAK CEILING -1.0 dBTP"},
      {OutputFormat::flac, -2.0, -2.0, -2.0, "EXPORTING FLAC | TRUE-PEAK CEILING -2.0 dBTP"},
      {OutputFormat::aiff, -3.0, -3.0, -3.0, "EXPORTING AIFF | TRUE-PEAK CEILING -3.0 dBTP"},
      {OutputFormat::mp3, -1.0, -1.0, -2.0, "EXPORTING MP3 | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP"},
      {OutputFormat::mp3, -0.1, -1.0, -2.0, "EXPORTING MP3 | PRE-ENCODE -2.0 dBTP | VERIFY -1.0 dBTP"},
      {OutputFormat::mp3, -2.0, -2.0, -3.0, "EXPORTING MP3 | PRE-ENCODE -3.0 dBTP | VERIFY -2.0 dBTP"},
      {OutputFormat::oggVorbis, -3.0, -3.0, -4.0, "EXPORTING OGG | PRE-ENCODE -4.0 dBTP | VERIFY -3.0 dBTP"},
      {OutputFormat::oggVorbis, -2.5, -2.5, -3.5, "EXPORTING OGG | PRE-ENCODE -3.5 dBTP | VERIFY -2.5 dBTP"},
      {OutputFormat::admBwf, -2.0, -2.0, -2.0, "EXPORTING ADM BWF | 48 KHZ | 24-BIT VOCAL OBJECT"},
      {OutputFormat::wav, std::nan(""), -1.0, -1.0, "EXPORTING WAV | TRUE-PEAK CEILING -1.0 dBTP"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(row.format) << " at " << row.userCeilingDb);
    const auto ceilings = ExportJob::ceilingsFor(row.format, row.userCeilingDb);
    EXPECT_DOUBLE_EQ(ceilings.promisedDbtp, row.promised);
    EXPECT_DOUBLE_EQ(ceilings.renderDbtp, row.render);
    EXPECT_EQ(ExportJob::startNotice(row.format, ceilings), row.notice);
  }
}

// An Ogg-Vorbis export once announced a -1.0 dBTP ceiling and decoded at +2.3 dBFS from full-scale
// white noise: a lossy file keeps the promise only when it is checked after decoding.
TEST_F(ExportJobTest, OggExportKeepsTheCeilingItAnnounces) {
  corvane::test::TestAudio noise;
  noise.sampleRate = 48000.0;
  for (std::uint32_t c = 0; c < 2; ++c) {
    std::mt19937 rng(40u + c);
    std::uniform_real_distribution<float> full(-1.0f, 1.0f);
    std::vector<float> channel(48000 * 5);
    for (auto& x : channel) x = full(rng);
    noise.channels.push_back(std::move(channel));
  }
  const juce::File source = folder.file("noise.wav");
  ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), noise, 24));
  const auto choice = ExportJob::choiceFor(6);
  const juce::File target = ExportJob::defaultTargetFor(source, choice.extension);
  auto job = makeJob(source, target, choice.format, choice.mp3BitrateKbps);
  EXPECT_NEAR(job->privateProcessor().parameterValues.value(ParameterId::outputCeiling), -2.0f, 1e-4f);
  job->run({});
  ASSERT_TRUE(job->result().success) << job->result().error;
  EXPECT_TRUE(job->result().decodedTruePeakMeasured);
  EXPECT_LE(job->result().decodedTruePeakDbtp, -1.0);
  const auto decoded = corvane::test::decodeWithFfmpeg(target, folder.file("decoded.f32"));
  ASSERT_EQ(decoded.channels, 2);
  EXPECT_LE(peakOf(decoded), kMinusOneDbfs);
  EXPECT_LE(corvane::test::measureLoudness(decoded).truePeakDbtp, -1.0);
  EXPECT_TRUE(ExportJob::successNotice(job->result(), job->report(), target, choice.format).contains(" | VERIFIED "));
}

/** True peak in dBTP by ffmpeg's own EBU R128 meter over the decoded file (its summary gives one
    decimal place); nothing when ffmpeg prints none. */
std::optional<double> ffmpegTruePeakDbtp(const juce::File& file) {
  const auto out = corvane::test::runTool("ffmpeg -nostats -hide_banner -i " +
                                          corvane::test::shellQuote(file.getFullPathName().toStdString()) +
                                          " -af ebur128=peak=true -f null -");
  const auto at = out.text.rfind("Peak:");
  if (at == std::string::npos) return std::nullopt;
  const std::string value = out.text.substr(at + 5, out.text.find("dBFS", at) - at - 5);
  if (value.find("inf") != std::string::npos) return -HUGE_VAL;
  return std::stod(value);
}

/** Two channels of `seconds` at 48 kHz: full-scale white noise, or pink noise (Kellet's filter over
    white, the channels sharing most of it as a mix does) scaled so its peak sits at 0 dBFS. */
corvane::test::TestAudio hotNoise(bool pink, double seconds) {
  corvane::test::TestAudio audio;
  audio.sampleRate = 48000.0;
  const auto frames = static_cast<std::size_t>(audio.sampleRate * seconds);
  audio.channels.assign(2, std::vector<float>(frames));
  std::mt19937 rng(44u);
  std::uniform_real_distribution<double> white(-1.0, 1.0);
  std::array<std::array<double, 7>, 3> b{};  // the shared part and each channel's own
  const auto pinkStep = [&](std::array<double, 7>& s) {
    const double w = white(rng);
    s[0] = 0.99886 * s[0] + w * 0.0555179;
    s[1] = 0.99332 * s[1] + w * 0.0750759;
    s[2] = 0.96900 * s[2] + w * 0.1538520;
    s[3] = 0.86650 * s[3] + w * 0.3104856;
    s[4] = 0.55000 * s[4] + w * 0.5329522;
    s[5] = -0.7616 * s[5] - w * 0.0168980;
    const double out = s[0] + s[1] + s[2] + s[3] + s[4] + s[5] + s[6] + w * 0.5362;
    s[6] = w * 0.115926;
    return out;
  };
  double peak = 0.0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double shared = pink ? pinkStep(b[0]) : 0.0;
    for (std::size_t c = 0; c < 2; ++c) {
      const double x = pink ? 0.8 * shared + 0.2 * pinkStep(b[c + 1]) : white(rng);
      audio.channels[c][n] = static_cast<float>(x);
      peak = std::max(peak, std::abs(x));
    }
  }
  for (auto& channel : audio.channels)
    for (auto& x : channel) x = static_cast<float>(x / peak);
  return audio;
}

struct LossyCase {
  const char* signal;
  bool pink;
  OutputFormat format;
};

class LossyExportCeiling : public ExportJobTest, public testing::WithParamInterface<LossyCase> {};

// A lossy export once verified every file against -1.0 dBTP whatever ceiling the user had chosen:
// Ogg-Vorbis from white noise decoded at -1.76 dBTP under a -2 ceiling and at -2.60 under -3, and
// both were reported VERIFIED.
TEST_P(LossyExportCeiling, HoldsTheCeilingTheUserChose) {
  const auto& c = GetParam();
  const juce::File source = folder.file(juce::String(c.signal) + ".wav");
  ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), hotNoise(c.pink, 1.0), 24));
  const juce::File target = folder.file("out." + corvane::io::AudioFileConverter::extensionFor(c.format));
  for (const float ceiling : {-1.0f, -2.0f, -3.0f}) {
    SCOPED_TRACE(testing::Message() << "ceiling " << ceiling);
    auto job = makeJob(source, target, c.format, 320, {}, ceiling);
    EXPECT_DOUBLE_EQ(job->ceilings().promisedDbtp, ceiling);
    EXPECT_DOUBLE_EQ(job->ceilings().renderDbtp, ceiling - 1.0);
    job->run({});
    if (!job->result().success) {
      ADD_FAILURE() << job->result().error;
      continue;
    }
    ASSERT_TRUE(job->result().decodedTruePeakMeasured);
    EXPECT_LE(job->result().decodedTruePeakDbtp, ceiling);
    // The project's detector on the file as written, and two meters of others: libebur128 over
    // ffmpeg's decode, and ffmpeg's own meter.
    const auto ours = corvane::io::measureDecodedTruePeakDbtp(target);
    ASSERT_TRUE(ours.has_value());
    EXPECT_LE(*ours, ceiling);
    const auto decoded = corvane::test::decodeWithFfmpeg(target, folder.file("decoded.f32"));
    ASSERT_EQ(decoded.channels, 2);
    EXPECT_LE(corvane::test::measureLoudness(decoded).truePeakDbtp, ceiling);
    const auto theirs = ffmpegTruePeakDbtp(target);
    ASSERT_TRUE(theirs.has_value());
    EXPECT_LE(*theirs, ceiling);
    // Held no lower than the retries can take it: the encoder's error is what the margin is for.
    EXPECT_GT(*ours, ceiling - 4.1);
    const auto notice = ExportJob::successNotice(job->result(), job->report(), target, c.format);
    EXPECT_TRUE(notice.contains(" | VERIFIED " + juce::String(job->result().decodedTruePeakDbtp, 2) + " dBTP"))
        << notice;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, LossyExportCeiling,
    testing::Values(LossyCase{"white", false, OutputFormat::mp3}, LossyCase{"white", false, OutputFormat::oggVorbis},
                    LossyCase{"pink", true, OutputFormat::mp3}, LossyCase{"pink", true, OutputFormat::oggVorbis}),
    [](const testing::TestParamInfo<LossyCase>& param) {
      return std::string(param.param.signal) + (param.param.format == OutputFormat::mp3 ? "_mp3" : "_ogg");
    });

// Under a -3.0 ceiling a lossy render is lowered 1 dB past the chain's own ceiling, and its loudness
// with it: the report gives the loudness the file is planned at, not the one before the lowering.
TEST_F(ExportJobTest, LossyLoudnessReportCountsTheLoweringBelowTheChainsCeiling) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const juce::File source = writeSource("mix.wav", 4.0);
  const juce::File target = folder.file("mix.mp3");
  auto job = makeJob(
      source, target, OutputFormat::mp3, 320,
      [](CorvaneMelodrixAudioProcessor& p) {
        corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
        corvane::test::setPlainValue(p, "loudness_target_lufs", -16.0f);
      },
      -3.0f);
  job->run({});
  ASSERT_TRUE(job->result().success) << job->result().error;
  const auto& report = job->report();
  ASSERT_TRUE(report.loudnessMeasured);
  const auto decoded = corvane::test::decodeWithFfmpeg(target, folder.file("d.f32"));
  EXPECT_NEAR(corvane::test::measureLoudness(decoded).integratedLufs, report.plannedLufs, 0.5);
  EXPECT_NEAR(report.requestedLufs - report.plannedLufs, report.targetReached ? 0.0 : report.shortfallLu, 0.011);
  EXPECT_FALSE(report.targetReached);
  EXPECT_TRUE(ExportJob::successNotice(job->result(), report, target, OutputFormat::mp3).contains(" | TARGET SHORT "));
}

// A source louder than its target by more than the 12 dB cut limit was reported "TARGET SHORT
// 0.0 LU": the plan's remaining difference was clamped at zero. It is over the target, and a boost
// stopped by its 6 dB limit is short of it; either way the figure is what the file measures.
TEST_F(ExportJobTest, TargetMissedByTheCutLimitReadsOverAndByTheBoostLimitShort) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const auto frames = static_cast<std::size_t>(48000.0 * 10.0);
  corvane::test::TestAudio hot;  // full-scale uniform white noise, two independent channels: about +1 LUFS
  hot.sampleRate = 48000.0;
  hot.channels = {corvane::test::whiteNoise(frames, 1.0, 21), corvane::test::whiteNoise(frames, 1.0, 22)};
  corvane::test::TestAudio quiet = corvane::test::musicLike(48000.0, 10.0);  // about -35 LUFS
  for (auto& channel : quiet.channels)
    for (auto& x : channel) x *= 0.02f;
  struct Row {
    const char* name;
    const corvane::test::TestAudio& audio;
    bool over;  // else short
  };
  const Row rows[] = {{"hot", hot, true}, {"quiet", quiet, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const juce::File source = folder.file(juce::String(row.name) + ".wav");
    ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), row.audio, 24));
    const juce::File target = folder.file(juce::String(row.name) + "_processed.wav");
    auto job = makeJob(source, target, OutputFormat::wav, 320, [](CorvaneMelodrixAudioProcessor& p) {
      corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
      corvane::test::setPlainValue(p, "loudness_target_lufs", -14.0f);
    });
    job->run({});
    ASSERT_TRUE(job->result().success) << job->result().error;
    const auto& report = job->report();
    ASSERT_TRUE(report.loudnessMeasured);
    EXPECT_FALSE(report.targetReached);
    // By how much the written file misses -14 LUFS, measured by libebur128: positive is over.
    const auto measured =
        corvane::test::measureLoudness(corvane::test::decodeWithFfmpeg(target, folder.file("d.f32"))).integratedLufs;
    const double missedBy = measured - -14.0;
    const auto notice = ExportJob::successNotice(job->result(), report, target, OutputFormat::wav);
    if (row.over) {
      EXPECT_NEAR(report.overshootLu, missedBy, 0.2);
      EXPECT_GT(report.overshootLu, 2.5f);
      EXPECT_EQ(report.shortfallLu, 0.0f);
      EXPECT_EQ(notice, "EXPORT COMPLETE | " + target.getFileName() + " | TARGET OVER " +
                            juce::String(report.overshootLu, 1) + " LU");
      RecordProperty("over_lu", std::to_string(report.overshootLu));
      RecordProperty("measured_lufs", std::to_string(measured));
    } else {
      EXPECT_NEAR(report.shortfallLu, -missedBy, 0.2);
      EXPECT_GT(report.shortfallLu, 10.0f);
      EXPECT_EQ(report.overshootLu, 0.0f);
      EXPECT_NEAR(report.gainDb, 6.0f, 1e-4f);
      EXPECT_EQ(notice, "EXPORT COMPLETE | " + target.getFileName() + " | TARGET SHORT " +
                            juce::String(report.shortfallLu, 1) + " LU");
    }
  }
}

// A silent stem decoded fine and measured minus infinity, which the check took for a failed
// decode: the export failed with "could not decode" and removed the file.
TEST_F(ExportJobTest, SilentSourcesExportToLossyFormatsAsVerifiedSilent) {
  struct Source {
    const char* name;
    std::size_t frames;
    float value;
    int bits;
  };
  const Source sources[] = {
      {"silent", 96000, 0.0f, 24},
      {"denormal", 96000, 1.0e-40f, 32},  // every sample below the smallest normal float
      {"one-sample", 1, 0.5f, 24},
  };
  for (const auto& src : sources) {
    corvane::test::TestAudio audio;
    audio.sampleRate = 48000.0;
    audio.channels.assign(2, std::vector<float>(src.frames));
    for (auto& channel : audio.channels)
      for (std::size_t n = 0; n < channel.size(); ++n) channel[n] = (n % 2 == 0 ? 1.0f : -1.0f) * src.value;
    const juce::File source = folder.file(juce::String(src.name) + ".wav");
    ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), audio, src.bits));
    for (const auto format : {OutputFormat::mp3, OutputFormat::oggVorbis}) {
      const juce::File target =
          folder.file(juce::String(src.name) + "." + corvane::io::AudioFileConverter::extensionFor(format));
      SCOPED_TRACE(target.getFileName());
      auto job = makeJob(source, target, format);
      job->run({});
      ASSERT_TRUE(job->result().success) << job->result().error;
      EXPECT_TRUE(target.existsAsFile());
      EXPECT_EQ(job->result().framesWritten, static_cast<std::int64_t>(src.frames));
      EXPECT_TRUE(job->result().decodedTruePeakMeasured);
      EXPECT_EQ(ExportJob::successNotice(job->result(), job->report(), target, format),
                "EXPORT COMPLETE | " + target.getFileName() + " | VERIFIED SILENT");
    }
  }
  // A file that does not decode still fails as one.
  const juce::File garbage = folder.file("garbage.mp3");
  garbage.replaceWithText("not an mp3 at all");
  ConvertResult checked;
  EXPECT_EQ(corvane::io::checkDecodedTruePeak(garbage, -1.0, "MP3", checked),
            "MP3 safety verification could not decode the completed file.");
  EXPECT_FALSE(checked.decodedTruePeakMeasured);
}

// A 6-channel source went through both passes and the whole render before the MP3 encoder refused
// it with "MP3 encoder rejected its settings."; a 768 kHz one ended "Could not create a OGG writer.".
TEST_F(ExportJobTest, AFormatThatCannotTakeTheSourceIsRefusedBeforeAnyPass) {
  corvane::test::TestAudio audio;
  audio.sampleRate = 256000.0;
  audio.channels.assign(2, std::vector<float>(25600, 0.25f));
  const juce::File source = folder.file("ultrasonic.wav");
  ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), audio, 24));
  const juce::File target = folder.file("ultrasonic.ogg");
  auto job = makeJob(source, target, OutputFormat::oggVorbis, 320, [](CorvaneMelodrixAudioProcessor& p) {
    corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
  });
  int progressReports = 0;
  job->run({{}, [&](double) { ++progressReports; }});
  EXPECT_FALSE(job->result().success);
  EXPECT_EQ(job->result().error, "Ogg-Vorbis takes sample rates up to 200 kHz; this source is 256 kHz.");
  EXPECT_EQ(ExportJob::failureNotice(job->result()),
            "EXPORT FAILED | Ogg-Vorbis takes sample rates up to 200 kHz; this source is 256 kHz.");
  EXPECT_EQ(progressReports, 0);
  EXPECT_FALSE(job->report().loudnessMeasured);
  EXPECT_FALSE(target.exists());
}

// A source of three or more channels exported as silence in every format but MP3 ("EXPORT COMPLETE",
// every sample 0; ADM BW64 six silent objects): the chain clears every block of more than two
// channels. Every format refuses it before any pass, with the chain's text, which comes before a
// format's own (MP3 said "MP3 takes mono or stereo; ..."); mono and stereo still export, audibly.
TEST_F(ExportJobTest, ASourceOfMoreChannelsThanTheChainProcessesIsRefusedNotRenderedSilent) {
  for (const int channels : {1, 2, 3, 6, 8, 64}) {
    corvane::test::TestAudio audio;
    audio.sampleRate = 48000.0;
    for (int c = 0; c < channels; ++c)
      audio.channels.push_back(corvane::test::sine(220.0 * (c + 1), 48000.0, 48000, 0.25));
    const juce::File source = folder.file("c" + juce::String(channels) + ".wav");
    ASSERT_TRUE(corvane::test::writeWav(source.getFullPathName().toStdString(), audio, 24));
    for (int menuChoice = 1; menuChoice <= 7; ++menuChoice) {
      const auto choice = ExportJob::choiceFor(menuChoice);
      const juce::File target = folder.file("out." + choice.extension);
      SCOPED_TRACE(testing::Message() << channels << " channels to menu choice " << menuChoice);
      auto job = makeJob(source, target, choice.format, choice.mp3BitrateKbps, [](CorvaneMelodrixAudioProcessor& p) {
        corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
      });
      int progressReports = 0;
      job->run({{}, [&](double) { ++progressReports; }});
      if (channels > 2) {
        const juce::String text =
            "The chain processes mono or stereo sources; this source has " + juce::String(channels) + " channels.";
        EXPECT_EQ(ExportJob::sourceRefusal(choice.format, channels, 48000.0), text);
        EXPECT_FALSE(job->result().success);
        EXPECT_EQ(job->result().error, text);
        EXPECT_EQ(ExportJob::failureNotice(job->result()), "EXPORT FAILED | " + text);
        EXPECT_EQ(progressReports, 0);
        EXPECT_FALSE(job->report().loudnessMeasured);
        EXPECT_FALSE(target.exists());
        continue;
      }
      EXPECT_EQ(ExportJob::sourceRefusal(choice.format, channels, 48000.0), "");
      ASSERT_TRUE(job->result().success) << job->result().error;
      const auto decoded = corvane::test::decodeWithFfmpeg(target, folder.file("decoded.f32"));
      EXPECT_EQ(decoded.channels, channels);
      EXPECT_GT(peakOf(decoded), 0.1);
      ASSERT_TRUE(target.deleteFile());
    }
    ASSERT_TRUE(source.deleteFile());
    EXPECT_EQ(folder.entries(), 1);  // the mono export's decode scratch, and no target or temporary file
  }
}

TEST_F(ExportJobTest, PrivateProcessorIsForcedSafeAndBelongsToTheExportThreadAlone) {
  CorvaneMelodrixAudioProcessor live;
  for (const auto format : {OutputFormat::wav, OutputFormat::mp3}) {
    auto p = ExportJob::createPrivateProcessor(live, format, 2, 44100.0);
    EXPECT_GE(p->parameterValues.value(ParameterId::outputProtect), 0.5f);
    EXPECT_LE(p->parameterValues.value(ParameterId::outputCeiling),
              ExportJob::ceilingsFor(format, live).renderDbtp + 1e-4);
    EXPECT_TRUE(p->isNonRealtime());
    EXPECT_EQ(p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p->getTotalNumInputChannels(), 2);
    EXPECT_EQ(p->getSampleRate(), 44100.0);
    EXPECT_EQ(p->getBlockSize(), ExportJob::kBlockFrames);
    // Nothing but the export thread may act on it: no housekeeping timer, no reference thread.
    EXPECT_FALSE(p->housekeepingTimerRunning());
    EXPECT_FALSE(p->referenceThread.isThreadRunning());
  }
  EXPECT_TRUE(live.housekeepingTimerRunning());
  EXPECT_LT(live.parameterValues.value(ParameterId::outputProtect), 0.5f);
}

TEST_F(ExportJobTest, PrivateProcessorCopiesTheLiveStateAndCapsItsCeiling) {
  if (!corvane::test::processorStateSaves()) GTEST_SKIP() << "needs the processor's saved state";
  struct Row {
    float liveCeiling;
    OutputFormat format;
    float expected;
  };
  const Row rows[] = {{-0.5f, OutputFormat::wav, -1.0f}, {-0.5f, OutputFormat::mp3, -2.0f},
                      {-3.0f, OutputFormat::wav, -3.0f}, {-3.0f, OutputFormat::mp3, -3.0f},
                      {-2.0f, OutputFormat::mp3, -3.0f}, {-2.0f, OutputFormat::flac, -2.0f}};
  for (const auto& row : rows) {
    CorvaneMelodrixAudioProcessor live;
    corvane::test::setPlainValue(live, "output_ceiling", row.liveCeiling);
    corvane::test::setPlainValue(live, "loudness_target_lufs", -14.0f);
    auto p = ExportJob::createPrivateProcessor(live, row.format, 2, 48000.0);
    EXPECT_NEAR(p->parameterValues.value(ParameterId::outputCeiling), row.expected, 1e-4f);
    EXPECT_NEAR(p->parameterValues.value(ParameterId::loudnessTargetLufs), -14.0f, 1e-4f);
    EXPECT_NEAR(live.parameterValues.value(ParameterId::outputCeiling), row.liveCeiling, 1e-4f);
  }
}

TEST_F(ExportJobTest, EveryFormatIsWrittenUnderItsCeilingWithAFadedEndBesideTheSource) {
  const juce::File source = writeSource("groove.wav", 30.0);
  const auto sourceLength = static_cast<std::int64_t>(48000 * 30);
  for (const int menuChoice : {1, 2, 3, 5, 6, 7}) {
    const auto choice = ExportJob::choiceFor(menuChoice);
    const juce::File target = ExportJob::defaultTargetFor(source, choice.extension);
    SCOPED_TRACE(target.getFileName());
    double lastProgress = 0.0;
    bool progressMonotonic = true;
    auto job = makeJob(source, target, choice.format, choice.mp3BitrateKbps);
    job->run({{}, [&](double p) {
                progressMonotonic = progressMonotonic && (p >= lastProgress || choice.format == OutputFormat::mp3);
                lastProgress = p;
              }});
    ASSERT_TRUE(job->result().success) << job->result().error;
    EXPECT_EQ(job->result().framesWritten, sourceLength);
    EXPECT_TRUE(progressMonotonic);
    EXPECT_DOUBLE_EQ(lastProgress, 1.0);
    EXPECT_EQ(target.getFileName(), "groove_processed." + choice.extension);
    ASSERT_TRUE(target.existsAsFile());

    const auto decoded = corvane::test::decodeWithFfmpeg(target, folder.file("decoded.f32"));
    ASSERT_EQ(decoded.channels, 2);
    if (choice.format == OutputFormat::mp3) {
      EXPECT_TRUE(job->result().decodedTruePeakMeasured);
      EXPECT_LE(corvane::test::measureLoudness(decoded).truePeakDbtp, -1.0);
      continue;
    }
    ASSERT_EQ(static_cast<std::int64_t>(decoded.frames()), sourceLength);
    if (choice.format != OutputFormat::oggVorbis) {
      // 24-bit PCM: the held level plus at most half a step of quantisation.
      EXPECT_LE(peakOf(decoded), kMinusOneDbfs + 0.5 / 8388608.0);
      // The last 10 ms fall to silence along a raised cosine.
      const std::size_t fade = 480;
      const std::size_t frames = decoded.frames();
      for (int c = 0; c < 2; ++c) EXPECT_EQ(decoded.interleaved[(frames - 1) * 2 + static_cast<std::size_t>(c)], 0.0f);
      for (std::size_t i = frames - fade; i < frames; ++i) {
        const double envelope =
            0.5 * (1.0 + std::cos(std::numbers::pi * static_cast<double>(i - (frames - fade)) / (fade - 1)));
        for (int c = 0; c < 2; ++c)
          ASSERT_LE(std::abs(decoded.interleaved[i * 2 + static_cast<std::size_t>(c)]), envelope + 2.0 / 8388608.0)
              << "frame " << i;
      }
    }
  }
  EXPECT_EQ(folder.entries(), 1 + 5 + 1);  // the source, five names (WAV and ADM share one), the decode scratch
}

TEST_F(ExportJobTest, LoudnessTargetReachesItsLevelUnderTheTruePeakCeiling) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const juce::File source = writeSource("mix.wav", 30.0);
  for (const auto format : {OutputFormat::wav, OutputFormat::mp3}) {
    const juce::File target = folder.file(format == OutputFormat::mp3 ? "loud.mp3" : "loud.wav");
    auto job = makeJob(source, target, format, 320, [](CorvaneMelodrixAudioProcessor& p) {
      corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
      corvane::test::setPlainValue(p, "loudness_target_lufs", -14.0f);
    });
    job->run({});
    ASSERT_TRUE(job->result().success) << job->result().error;
    const auto& report = job->report();
    EXPECT_TRUE(report.loudnessEnabled);
    EXPECT_TRUE(report.loudnessMeasured);
    EXPECT_NEAR(report.requestedLufs, -14.0f, 1e-4f);
    const auto loudness = corvane::test::measureLoudness(corvane::test::decodeWithFfmpeg(target, folder.file("d.f32")));
    EXPECT_NEAR(loudness.integratedLufs, -14.0, 0.5);
    EXPECT_LE(loudness.truePeakDbtp, -1.0);
  }
}

TEST_F(ExportJobTest, SpectralMatchRendersWithTheFrozenCorrection) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const juce::File source = writeSource("mix.wav", 20.0);
  std::vector<std::vector<float>> renders;
  for (const bool spectral : {false, true}) {
    const juce::File target = folder.file(spectral ? "on.wav" : "off.wav");
    double progressAfterPass = -1.0;
    auto job = makeJob(source, target, OutputFormat::wav, 320, [spectral](CorvaneMelodrixAudioProcessor& p) {
      corvane::test::setPlainValue(p, "spectral_match_enable", spectral ? 1.0f : 0.0f);
    });
    job->run({{}, [&](double p) {
                if (p <= 0.6) progressAfterPass = p;
              }});
    ASSERT_TRUE(job->result().success) << job->result().error;
    EXPECT_EQ(job->report().spectralMeasured, spectral);
    if (spectral) {
      EXPECT_DOUBLE_EQ(progressAfterPass, 0.6);
      EXPECT_GT(job->report().maxCorrectionDb, 0.0f);
      EXPECT_TRUE(job->privateProcessor().spectralMatch.isFrozen());
    }
    renders.push_back(corvane::test::decodeWithFfmpeg(target, folder.file("d.f32")).interleaved);
  }
  ASSERT_EQ(renders[0].size(), renders[1].size());
  double difference = 0.0;
  for (std::size_t i = 0; i < renders[0].size(); ++i)
    difference = std::max(difference, std::abs(static_cast<double>(renders[0][i] - renders[1][i])));
  EXPECT_GT(difference, 1e-3);
}

TEST_F(ExportJobTest, SpectralAnalysisModeMeasuresWithoutCorrecting) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const auto music = corvane::test::musicLike(48000.0, 4.0);
  std::vector<std::vector<float>> outputs;
  for (const bool analysing : {false, true}) {
    CorvaneMelodrixAudioProcessor live;
    auto p = ExportJob::createPrivateProcessor(live, OutputFormat::wav, 2, 48000.0);
    corvane::test::setPlainValue(*p, "spectral_match_enable", analysing ? 1.0f : 0.0f);
    p->reset();
    p->spectralMatchAnalysisMode = analysing;
    std::vector<float> out;
    juce::AudioBuffer<float> block(2, ExportJob::kBlockFrames);
    juce::MidiBuffer midi;
    for (std::size_t start = 0; start < music.frames(); start += ExportJob::kBlockFrames) {
      const int n = static_cast<int>(std::min<std::size_t>(ExportJob::kBlockFrames, music.frames() - start));
      juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), 2, n);
      for (int c = 0; c < 2; ++c) view.copyFrom(c, 0, music.channels[static_cast<std::size_t>(c)].data() + start, n);
      p->processAudioBlock(view, midi, false);
      for (int i = 0; i < n; ++i) out.push_back(view.getSample(0, i));
    }
    if (analysing) {
      EXPECT_TRUE(p->spectralMatch.hasMeasurement());
    }
    outputs.push_back(std::move(out));
  }
  // The measuring pass hears the source as the render will, but changes nothing of it.
  EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(ExportJobTest, LeavingOutWhatNoPassReadsWritesTheSameBytes) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  // Longer than the 12 s reference buffer: the inline reference measurement runs in every pass and
  // its targets reach the stages that follow it.
  const juce::File source = writeSource("mix.wav", 14.0);
  struct Case {
    OutputFormat format;
    const char* extension;
  };
  for (const Case c : {Case{OutputFormat::wav, "wav"}, Case{OutputFormat::flac, "flac"}}) {
    std::vector<juce::MemoryBlock> written;
    for (const bool leaveOut : {false, true}) {
      const juce::File target = folder.file(juce::String(leaveOut ? "lean." : "whole.") + c.extension);
      auto job = makeJob(source, target, c.format, 320,
                         [](CorvaneMelodrixAudioProcessor& p) { corvane::test::switchEveryStageOn(p, true); });
      corvane::io::ExportJobTestAccess::leaveOutUnreadWork(*job, leaveOut);
      job->run({});
      ASSERT_TRUE(job->result().success) << job->result().error;
      EXPECT_TRUE(job->report().spectralMeasured && job->report().loudnessMeasured) << c.extension;
      const auto& p = job->privateProcessor();
      EXPECT_GT(p.referenceAnalysisCount.load(), 0u) << c.extension;
      // The display feeds ran only in the export that did not leave them out.
      EXPECT_EQ(p.analysisRingWritePosition.load() == 0, leaveOut) << c.extension;
      juce::MemoryBlock bytes;
      ASSERT_TRUE(target.loadFileAsData(bytes));
      written.push_back(std::move(bytes));
    }
    EXPECT_GT(written[0].getSize(), 14u * 48000u * 2u) << c.extension;
    EXPECT_TRUE(written[0] == written[1]) << c.extension;
  }
}

TEST_F(ExportJobTest, PipelinedAndReplayedRunsWriteTheSameBytesAsOneBlockAtATime) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  // Every stage on. The long sources are no whole number of blocks and outlast the 12 s reference
  // buffer, the 25 s one twice, so the inline reference measurement replaces the widener's targets
  // mid-pass and mid-render; the short ones are less than one block, their latency carried out by
  // silent blocks. Oversampled, the whole studio chain runs in one section (and the dry reference
  // is held back apart from the input copy); at the base rate its last two stages run in the next
  // one. With the passes on, the first pass records the vocal sections and the second pass and the
  // render replay them; a take over its budget gives up and everything is computed.
  struct Case {
    OutputFormat format;
    const char* extension;
    double seconds;
    bool passes;
    std::uint64_t referenceMeasurements;  // over both passes and the render
    int oversampling = 1;
  };
  const Case cases[] = {
      {OutputFormat::wav, "wav", 25.0, true, 6},      {OutputFormat::flac, "flac", 13.0, true, 3},
      {OutputFormat::wav, "wav", 0.1, false, 0},      {OutputFormat::flac, "flac", 0.1, false, 0},
      {OutputFormat::wav, "wav", 3.0, true, 0},       {OutputFormat::wav, "wav", 13.0, true, 3, 2},
      {OutputFormat::flac, "flac", 0.1, false, 0, 4},
  };
  struct Run {
    const char* name;
    bool pipelined;
    bool take;
    std::size_t takeBudgetBytes = std::size_t{256} << 20;
  };
  const Run runs[] = {{"serial", false, false},
                      {"serial-replayed", false, true},
                      {"pipelined-replayed", true, true},
                      {"pipelined-over-budget", true, true, std::size_t{1} << 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.extension << " " << c.seconds << " s, oversampling " << c.oversampling);
    const juce::File source = writeSource("mix" + juce::String(c.seconds) + ".wav", c.seconds);
    std::vector<juce::MemoryBlock> written;
    for (const Run& run : runs) {
      SCOPED_TRACE(run.name);
      const juce::File target = folder.file(juce::String(run.name) + "." + c.extension);
      auto job = makeJob(source, target, c.format, 320, [&c](CorvaneMelodrixAudioProcessor& p) {
        corvane::test::switchEveryStageOn(p, c.passes);
        // The factor is taken at preparation, which the private processor has been through.
        p.writeParameterWithoutGesture(ParameterId::oversample, c.oversampling == 4   ? 2.0f
                                                                : c.oversampling == 2 ? 1.0f
                                                                                      : 0.0f);
        p.applyOversamplingLatency(c.oversampling);
      });
      corvane::io::ExportJobTestAccess::pipelined(*job, run.pipelined);
      corvane::io::ExportJobTestAccess::keepVocalTake(*job, run.take, run.takeBudgetBytes);
      job->run({});
      ASSERT_TRUE(job->result().success) << job->result().error;
      EXPECT_EQ(job->report().spectralMeasured && job->report().loudnessMeasured, c.passes);
      EXPECT_EQ(job->privateProcessor().referenceAnalysisCount.load(), c.referenceMeasurements);
      EXPECT_EQ(corvane::io::ExportJobTestAccess::pipelinedBlocks(*job) > 0, run.pipelined);
      // The second pass and the render replay every block: the source's, and the render's
      // silent tail.
      const auto sourceBlocks =
          static_cast<std::size_t>(std::ceil(c.seconds * 48000.0 / static_cast<double>(ExportJob::kBlockFrames)));
      const std::size_t replayed = corvane::io::ExportJobTestAccess::replayedBlocks(*job);
      if (c.passes && run.take && run.takeBudgetBytes > (std::size_t{1} << 20))
        EXPECT_GT(replayed, 2 * sourceBlocks);
      else
        EXPECT_EQ(replayed, 0u);
      juce::MemoryBlock bytes;
      ASSERT_TRUE(target.loadFileAsData(bytes));
      written.push_back(std::move(bytes));
    }
    EXPECT_GT(written[0].getSize(), static_cast<std::size_t>(c.seconds * 48000.0 * 2.0));
    for (std::size_t i = 1; i < written.size(); ++i) EXPECT_TRUE(written[0] == written[i]) << runs[i].name;
  }
}

TEST_F(ExportJobTest, CancelStopsThePipelineInEitherPassAndInTheRender) {
  // Both passes and the render run the pipeline with every stage on; each asks for an exit once
  // per block it reads (the passes) or writes (the render). A cancel in a pass ends without a
  // text; in the render it ends "Cancelled.". No file is left either way.
  const juce::File source = writeSource("take.wav", 3.0);
  const int blocksPerPass = (3 * 48000 + ExportJob::kBlockFrames - 1) / ExportJob::kBlockFrames;
  const struct {
    int answersBeforeCancel;
    const char* expectedError;
  } rows[] = {{8, ""}, {blocksPerPass + 8, ""}, {2 * blocksPerPass + 4, "Cancelled."}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.answersBeforeCancel);
    const juce::File target = folder.file("out.wav");
    auto job = makeJob(source, target, OutputFormat::wav, 320,
                       [](CorvaneMelodrixAudioProcessor& p) { corvane::test::switchEveryStageOn(p, true); });
    corvane::io::ExportJobTestAccess::pipelined(*job, true);
    int answers = 0;
    job->run({[&] { return answers++ >= row.answersBeforeCancel; }, {}});
    EXPECT_EQ(answers, row.answersBeforeCancel + 1);
    EXPECT_FALSE(job->result().success);
    if (corvane::test::processorChainReady()) {
      EXPECT_EQ(job->result().error, row.expectedError);
      EXPECT_GT(corvane::io::ExportJobTestAccess::pipelinedBlocks(*job), 0);
    }
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(folder.entries(), 1);
  }
}

TEST_F(ExportJobTest, BothPassesFillTheFirstSixTenthsOfTheBarInEqualShares) {
  if (!corvane::test::processorChainReady()) GTEST_SKIP() << "needs the processor's chain";
  const juce::File source = writeSource("mix.wav", 8.0);
  std::vector<double> seen;
  auto job = makeJob(source, folder.file("both.wav"), OutputFormat::wav, 320, [](CorvaneMelodrixAudioProcessor& p) {
    corvane::test::setPlainValue(p, "spectral_match_enable", 1.0f);
    corvane::test::setPlainValue(p, "loudness_target_enable", 1.0f);
  });
  job->run({{}, [&](double p) { seen.push_back(p); }});
  ASSERT_TRUE(job->result().success) << job->result().error;
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0.3), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0.6), seen.end());
  EXPECT_DOUBLE_EQ(seen.back(), 1.0);
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST_F(ExportJobTest, CancelAnywhereLeavesNoTargetAndNoTemporaryFile) {
  const juce::File source = writeSource("take.wav", 3.0);
  struct Row {
    OutputFormat format;
    const char* passParameter;  // a pass that is on, or none
    int blocksBeforeCancel;     // exit requests answered "no" before the first "yes"
    const char* expectedError;
  };
  const Row rows[] = {
      {OutputFormat::wav, nullptr, 2, "Cancelled."},        {OutputFormat::aiff, nullptr, 2, "Cancelled."},
      {OutputFormat::flac, nullptr, 2, "Cancelled."},       {OutputFormat::oggVorbis, nullptr, 2, "Cancelled."},
      {OutputFormat::mp3, nullptr, 2, "Cancelled."},        {OutputFormat::admBwf, nullptr, 2, "Cancelled."},
      {OutputFormat::wav, "spectral_match_enable", 0, ""},  {OutputFormat::wav, "loudness_target_enable", 0, ""},
      {OutputFormat::flac, "spectral_match_enable", 1, ""},
  };
  for (const auto& row : rows) {
    const juce::File target = folder.file("out." + corvane::io::AudioFileConverter::extensionFor(row.format));
    SCOPED_TRACE(target.getFileName() + (row.passParameter != nullptr ? juce::String(" ") + row.passParameter : ""));
    auto job = makeJob(source, target, row.format, 320, [&row](CorvaneMelodrixAudioProcessor& p) {
      if (row.passParameter != nullptr) corvane::test::setPlainValue(p, row.passParameter, 1.0f);
    });
    int answers = 0;
    job->run({[&] { return answers++ >= row.blocksBeforeCancel; }, {}});
    if (row.passParameter != nullptr && std::string(row.expectedError).empty() && !job->result().error.isEmpty()) {
      // A pass that ran a block before the cancel needs the chain's measurement to go on; without
      // the chain it ends with its own text instead.
      EXPECT_FALSE(corvane::test::processorChainReady()) << job->result().error;
    } else {
      EXPECT_EQ(job->result().error, row.expectedError);
    }
    EXPECT_FALSE(job->result().success);
    EXPECT_FALSE(target.exists());
    EXPECT_EQ(folder.entries(), 1);
  }
}

TEST_F(ExportJobTest, RefusedRequestsFailWithTheirTextsAndChangeNothingOnDisk) {
  const juce::File source = writeSource("take.wav", 1.0);
  const auto sourceBytes = source.getSize();
  const juce::File linkedFolder = folder.file("linked");
  ASSERT_EQ(::symlink(folder.file("").getFullPathName().toRawUTF8(), linkedFolder.getFullPathName().toRawUTF8()), 0);
  const juce::File hardLink = folder.file("hard.wav");
  ASSERT_EQ(::link(source.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
  const juce::File garbage = folder.file("garbage.wav");
  garbage.replaceWithText("this is not audio at all, not even a little");
  const juce::File existing = folder.file("existing.wav");
  existing.replaceWithText("keep me");
  const juce::File loop = folder.file("loop.wav");
  ASSERT_EQ(::symlink(loop.getFullPathName().toRawUTF8(), loop.getFullPathName().toRawUTF8()), 0);

  struct Row {
    juce::File source;
    juce::File target;
    juce::String error;
  };
  const Row rows[] = {
      {source, source, "Output must be a different file from the source."},
      {source, folder.file("TAKE.wav"), "Output must be a different file from the source."},
      {source, linkedFolder.getChildFile("take.wav"), "Output must be a different file from the source."},
      {source, hardLink, "Output must be a different file from the source."},
      {folder.file("missing.wav"), folder.file("out.wav"), "Input file does not exist."},
      {linkedFolder, folder.file("out.wav"), "Input file is a folder."},
      {loop, folder.file("out.wav"), "Input file is a link that loops back on itself."},
      {garbage, existing, juce::CharPointer_UTF8("Could not read the file \xe2\x80\x94 unsupported or corrupt.")},
      {source, folder.file("no such folder").getChildFile("out.wav"), "Could not open the output file for writing."},
      {source, juce::File("/proc/corvane_export.wav"), "Could not open the output file for writing."},
  };
  const int entriesBefore = folder.entries();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.target.getFullPathName());
    auto job = makeJob(row.source, row.target, OutputFormat::wav);
    job->run({});
    EXPECT_FALSE(job->result().success);
    EXPECT_EQ(job->result().error, row.error);
    EXPECT_EQ(folder.entries(), entriesBefore);
    EXPECT_EQ(source.getSize(), sourceBytes);
    EXPECT_EQ(existing.loadFileAsString(), "keep me");
  }
}

TEST_F(ExportJobTest, PassesRefuseWhatTheyCannotMeasure) {
  // A source shorter than one analysis window: the Spectral Match pass ends with no measurement.
  const juce::File brief = folder.file("brief.wav");
  corvane::test::TestAudio silence;
  silence.channels.assign(2, std::vector<float>(100, 0.0f));
  corvane::test::writeWav(brief.getFullPathName().toStdString(), silence, 24);
  auto job = makeJob(brief, folder.file("out.wav"), OutputFormat::wav, 320, [](CorvaneMelodrixAudioProcessor& p) {
    corvane::test::setPlainValue(p, "spectral_match_enable", 1.0f);
  });
  job->run({});
  EXPECT_EQ(job->result().error, "Spectral Match could not measure this source.");
  EXPECT_FALSE(folder.file("out.wav").exists());

  // A realtime processor refuses both passes.
  const juce::File source = writeSource("take.wav", 1.0);
  for (const char* id : {"spectral_match_enable", "loudness_target_enable"}) {
    auto realtime =
        makeJob(source, folder.file("out.wav"), OutputFormat::wav, 320, [id](CorvaneMelodrixAudioProcessor& p) {
          corvane::test::setPlainValue(p, id, 1.0f);
          p.setNonRealtime(false);
        });
    realtime->run({});
    EXPECT_EQ(realtime->result().error, std::string(id) == "spectral_match_enable"
                                            ? "Could not start Spectral Match analysis."
                                            : "Could not start Loudness Target analysis.");
  }
}

// The loudness part of the completion's notice and message: reached, short of the target (a boost
// stopped by a limit) or over it (a cut stopped by its limit), never "short by 0.0" when over.
TEST_F(ExportJobTest, CompletionTextsSayWhichWayALoudnessTargetWasMissed) {
  struct Row {
    bool reached;
    float planned, shortfall, overshoot;
    const char* notice;
    const char* message;
  };
  const Row rows[] = {
      {true, -14.0f, 0.0f, 0.0f, " | TARGET -14.0 LUFS", " with -1.50 dB gain."},
      {false, -14.85f, 0.85f, 0.0f, " | TARGET SHORT 0.9 LU",
       " with -1.50 dB gain. Honest shortfall: 0.85 LU; the existing ceiling was not driven harder."},
      {false, -10.94f, 0.0f, 3.06f, " | TARGET OVER 3.1 LU",
       " with -1.50 dB gain. Still over the target by 3.06 LU; the cut stops at 12 dB."},
      {false, -31.0f, 17.0f, 0.0f, " | TARGET SHORT 17.0 LU",
       " with -1.50 dB gain. Honest shortfall: 17.00 LU; the existing ceiling was not driven harder."},
  };
  const juce::File wav("/out/take_processed.wav");
  for (const auto& row : rows) {
    ExportLoudnessReport report;
    report.loudnessEnabled = report.loudnessMeasured = true;
    report.targetReached = row.reached;
    report.requestedLufs = -14.0f;
    report.plannedLufs = row.planned;
    report.gainDb = -1.5f;
    report.shortfallLu = row.shortfall;
    report.overshootLu = row.overshoot;
    EXPECT_EQ(ExportJob::successNotice({}, report, wav, OutputFormat::wav),
              juce::String("EXPORT COMPLETE | take_processed.wav") + row.notice);
    EXPECT_EQ(ExportJob::successMessage(report, wav),
              "Wrote \"take_processed.wav\".\n\nLoudness Target: requested -14.0 LUFS, planned " +
                  juce::String(row.planned, 1) + " LUFS" + row.message);
  }
}

TEST_F(ExportJobTest, CompletionTextsFollowTheOutcome) {
  ConvertResult mp3;
  mp3.success = true;
  mp3.decodedTruePeakMeasured = true;
  mp3.decodedTruePeakDbtp = -1.2345;
  ExportLoudnessReport report;
  report.loudnessEnabled = report.loudnessMeasured = report.targetReached = true;
  report.requestedLufs = -10.4f;
  report.plannedLufs = -10.4f;
  report.gainDb = 3.456f;
  report.spectralEnabled = report.spectralMeasured = report.spectralClamped = true;
  report.clampedBandCount = 2;
  report.maxCorrectionDb = 3.0f;
  const juce::File target("/out/name_processed.mp3");
  EXPECT_EQ(
      ExportJob::successNotice(mp3, report, target, OutputFormat::mp3),
      "EXPORT COMPLETE | name_processed.mp3 | VERIFIED -1.23 dBTP | TARGET -10.4 LUFS | SPECTRAL CLAMPED 2 BANDS");
  EXPECT_EQ(ExportJob::successMessage(report, target),
            "Wrote \"name_processed.mp3\".\n\nLoudness Target: requested -10.4 LUFS, planned -10.4 LUFS with 3.46 dB "
            "gain.\n\nSpectral Match: maximum applied correction 3.00 dB. Requested correction was clamped in 2 "
            "band(s) by the 4 dB cut / 3 dB boost safety bounds.");

  report.targetReached = false;
  report.plannedLufs = -11.26f;
  report.shortfallLu = 0.85f;
  report.spectralClamped = false;
  report.clampedBandCount = 0;
  const juce::File wav("/out/name_processed.wav");
  EXPECT_EQ(ExportJob::successNotice(mp3, report, wav, OutputFormat::wav),
            "EXPORT COMPLETE | name_processed.wav | TARGET SHORT 0.9 LU | SPECTRAL MATCHED");
  EXPECT_EQ(ExportJob::successMessage(report, wav),
            "Wrote \"name_processed.wav\".\n\nLoudness Target: requested -10.4 LUFS, planned -11.3 LUFS with 3.46 dB "
            "gain. Honest shortfall: 0.85 LU; the existing ceiling was not driven harder.\n\nSpectral Match: maximum "
            "applied correction 3.00 dB. No band required safety clamping.");

  ExportLoudnessReport quiet;  // passes off: only the file is named
  EXPECT_EQ(ExportJob::successNotice(mp3, quiet, wav, OutputFormat::wav), "EXPORT COMPLETE | name_processed.wav");
  EXPECT_EQ(ExportJob::successMessage(quiet, wav), "Wrote \"name_processed.wav\".");

  ConvertResult failed;
  failed.error = "Input file does not exist.";
  EXPECT_EQ(ExportJob::failureNotice(failed), "EXPORT FAILED | Input file does not exist.");
}

}  // namespace
