/*
 * Runs capture jobs on generated WAV files and checks both halves of a capture: the analysis,
 * which turns a file and a profile number into a result, and applyResult, which moves that result
 * into a processor. The fixture writes each signal into a scratch folder, runs a job on it and
 * hands the result back. The first tests look at the result alone, for failures, cancelling, each
 * profile's findings and extra channels. The last two apply results to fresh processors and check
 * what changes, or that a refused result leaves the measured state alone.
 */
#include "jobs/CaptureJob.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <utility>

#include "tests/io/ExportTestFolder.h"
#include "tests/jobs/JobTestSupport.h"
#include "tests/support/TestSignals.h"

namespace {

using corvane::io::CaptureJob;
using corvane::io::JobControl;
using corvane::test::ExportTestFolder;
using corvane::test::TestAudio;
using Mode = CorvaneMelodrixAudioProcessor::CaptureProfileMode;

// Jobs and results carry the profile as a plain int, and the capture_source parameter is set to
// the same number as a float.
constexpr int kVocal = static_cast<int>(Mode::vocal);
constexpr int kFullMix = static_cast<int>(Mode::fullMix);
constexpr int kHiHat = static_cast<int>(Mode::hiHat);
constexpr int kInstrument = static_cast<int>(Mode::instrument);

/** A sung phrase: syllables of a voice-like harmonic tone (a glide around A3 with vibrato) with
    short gaps, mono. */
TestAudio vocalTake(double rate, double seconds) {
  TestAudio audio;
  audio.sampleRate = rate;
  const auto frames = static_cast<std::size_t>(rate * seconds);
  audio.channels.assign(1, std::vector<float>(frames));
  double phase = 0.0;
  for (std::size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / rate;
    // Each 0.6 s holds a 0.5 s syllable under a half-sine envelope, then 0.1 s of exact silence.
    const double syllable = std::fmod(t, 0.6);
    const double envelope = syllable < 0.5 ? std::sin(std::numbers::pi * syllable / 0.5) : 0.0;
    // Each syllable starts two semitones above the last and the sixth returns to 220 Hz. At t =
    // 1.3 s, floor(1.3 / 0.6) = 2 gives four semitones, about 277 Hz before the vibrato of 1 %
    // either way.
    const double f0 = 220.0 * std::pow(2.0, (std::fmod(std::floor(t / 0.6), 5.0) * 2.0) / 12.0) *
                      (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.5 * t));
    // The phase is summed sample by sample because f0 changes all the time; computing it as f0
    // times t would make it jump at every change of pitch.
    phase += 2.0 * std::numbers::pi * f0 / rate;
    double voice = 0.0;
    // The weights fall as 1, 0.4, 0.2 and so on. All eight add up to about 1.92, so with the
    // factor 0.3 the peak stays below 0.58 and the file does not clip.
    for (int h = 1; h <= 8; ++h) voice += std::sin(h * phase) / (h * h * 0.5 + 0.5);
    audio.channels[0][n] = static_cast<float>(0.3 * envelope * voice);
  }
  return audio;
}

class CaptureJobTest : public ::testing::Test {
 protected:
  // Declared before the folder, so JUCE is set up first and shut down only after the folder has
  // been destroyed.
  juce::ScopedJuceInitialiser_GUI juce;
  ExportTestFolder folder;

  juce::File write(const juce::String& name, const TestAudio& audio, int bits = 24) {
    const juce::File file = folder.file(name);
    corvane::test::writeWav(file.getFullPathName().toStdString(), audio, bits);
    return file;
  }

  // Every call makes its own job, so nothing carries over between captures. The result is moved
  // out because the job ends with this function. The default control neither cancels nor listens
  // for progress.
  static CaptureJob::Result capture(const juce::File& file, int profile, const JobControl& control = {}) {
    CaptureJob job(file, profile);
    job.run(control);
    return std::move(job.result());
  }
};

// The limit is inclusive: 48 kHz halves to exactly 24 kHz and stays at factor 2, while 88.2 kHz
// needs 4 to come down to 22.05 kHz. Rates already below the limit keep factor 1.
TEST_F(CaptureJobTest, PitchAnalysisRunsAtMost24kHz) {
  const std::pair<double, int> rows[] = {{22050.0, 1}, {44100.0, 2},  {48000.0, 2}, {88200.0, 4},
                                         {96000.0, 4}, {192000.0, 8}, {8000.0, 1}};
  for (const auto& [rate, factor] : rows) EXPECT_EQ(CaptureJob::decimationFor(rate), factor) << rate;
}

TEST_F(CaptureJobTest, UnusableSourcesFailWithTheirTexts) {
  const juce::File garbage = folder.file("garbage.wav");
  garbage.replaceWithText("no audio in here");
  TestAudio empty;
  // One channel without a single frame gives a file that exists but holds no audio, which has to
  // fail with the same text as the garbage file.
  empty.channels.assign(1, {});
  const juce::File emptyFile = write("empty.wav", empty);
  // 1801 s of 16-bit mono at 8 kHz, the lowest rate the reader chain takes: a real file just past
  // what the leveller can hold.
  TestAudio longSource;
  longSource.sampleRate = 8000.0;
  longSource.channels.assign(1, std::vector<float>(1801 * 8000, 0.25f));
  // Written at 16 bits, the 14,408,000 samples take about 29 MB instead of the 43 MB that 24 bits
  // would need.
  const juce::File tooLong = write("long.wav", longSource, 16);

  const std::pair<juce::File, const char*> rows[] = {
      {folder.file("missing.wav"), "Capture source file does not exist."},
      {folder.file(""), "Capture source is a folder."},
      {garbage, "Capture source is unsupported, corrupt, or empty."},
      {emptyFile, "Capture source is unsupported, corrupt, or empty."},
      {tooLong, "Capture source is too long."},
  };
  for (const auto& [file, text] : rows) {
    // A vocal and a full mix are analysed differently but must refuse a source alike, and even a
    // failed result names the profile it was asked for.
    for (const int profile : {kVocal, kFullMix}) {
      const auto result = capture(file, profile);
      EXPECT_FALSE(result.success) << file.getFileName();
      EXPECT_FALSE(result.cancelled);
      EXPECT_EQ(result.errorText, text) << file.getFileName();
      EXPECT_EQ(result.captureProfile, profile);
    }
  }
}

TEST_F(CaptureJobTest, CancelStopsAtTheNextBlock) {
  const juce::File take = write("take.wav", vocalTake(48000.0, 4.0));
  int asked = 0;
  double lastProgress = -1.0;
  // The callback answers no three times and yes on the fourth call. A count of exactly 4
  // afterwards shows that the job stops at the first yes and does not ask again.
  const auto result = capture(take, kVocal, {[&asked] { return ++asked > 3; }, [&](double p) { lastProgress = p; }});
  EXPECT_TRUE(result.cancelled);
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.errorText, "Capture cancelled.");
  EXPECT_EQ(asked, 4);
  EXPECT_LT(lastProgress, 1.0);
}

TEST_F(CaptureJobTest, EachProfileDerivesItsResults) {
  const juce::File take = write("take.wav", vocalTake(48000.0, 12.0));
  const juce::File mix = write("mix.wav", corvane::test::musicLike(44100.0, 30.0));
  TestAudio silence;
  silence.channels.assign(2, std::vector<float>(48000 * 3, 0.0f));
  const juce::File quiet = write("quiet.wav", silence);

  // A vocal take: source class, levelling curve and the event gain plan.
  const auto vocal = capture(take, kVocal);
  ASSERT_TRUE(vocal.success) << vocal.errorText;
  EXPECT_TRUE(vocal.sourceProfile.valid);
  EXPECT_NE(vocal.sourceProfile.profile, corvane::analysis::SourceProfile::Unknown);
  EXPECT_TRUE(vocal.levelerReady);
  EXPECT_FALSE(vocal.leveler.curve().empty());
  // Whether this take yields a plan is left open; the ready flag only has to agree with what the
  // plan's summary says.
  EXPECT_EQ(vocal.mixPlanReady, vocal.mixPlanSummary.built);
  EXPECT_EQ(vocal.sourceSampleRate, 48000.0);
  EXPECT_EQ(vocal.sourceLengthSamples, 48000 * 12);
  EXPECT_FALSE(vocal.masteringProfile.valid);

  // A full mix: its mastering measurement, key and tempo and its bass hits.
  const auto full = capture(mix, kFullMix);
  ASSERT_TRUE(full.success) << full.errorText;
  EXPECT_TRUE(full.masteringProfile.valid);
  EXPECT_NEAR(full.masteringProfile.durationSeconds, 30.0, 0.5);
  EXPECT_TRUE(full.hitMapReady);
  EXPECT_GT(full.tempoBpm, 0.0);
  // The result reports the file's own rate, not the 22.05 kHz that decimation by 2 leaves for the
  // pitch analysis.
  EXPECT_EQ(full.sourceSampleRate, 44100.0);
  EXPECT_FALSE(full.mixPlanReady);

  // An instrument: settings for its kind and a levelling curve, no mastering measurement.
  const auto instrument = capture(mix, kInstrument);
  ASSERT_TRUE(instrument.success) << instrument.errorText;
  EXPECT_TRUE(instrument.sourceProfile.valid);
  EXPECT_TRUE(instrument.levelerReady);
  EXPECT_FALSE(instrument.masteringProfile.valid);

  // Silence classifies as nothing: the neutral profile stands in.
  const auto silent = capture(quiet, kVocal);
  EXPECT_TRUE(silent.sourceProfile.valid);
  EXPECT_EQ(silent.sourceProfile.profile, corvane::analysis::SourceProfile::BalancedVocal);
  EXPECT_EQ(silent.sourceProfile.recommendedStudioCharacter, 24.0);
  EXPECT_EQ(silent.sourceProfile.recommendedOptoAmount, 20.0);
  EXPECT_EQ(silent.sourceProfile.recommendedHighPassHz, 65.0);
}

// A source of more channels than the chain processes is measured on its first two, as it plays:
// the other channels (loud noise here) change nothing of what a capture derives.
TEST_F(CaptureJobTest, AMultichannelSourceIsMeasuredOnItsFirstTwoChannels) {
  const auto stereo = corvane::test::musicLike(48000.0, 10.0);
  auto six = stereo;
  // Four noise channels follow the two of music. They are far from silent, so mixing them into the
  // measurement would shift its figures.
  for (std::uint32_t c = 2; c < 6; ++c) six.channels.push_back(corvane::test::whiteNoise(stereo.frames(), 0.9, c));
  const auto two = capture(write("two.wav", stereo), kFullMix);
  const auto many = capture(write("six.wav", six), kFullMix);
  ASSERT_TRUE(two.success) << two.errorText;
  ASSERT_TRUE(many.success) << many.errorText;
  EXPECT_TRUE(many.masteringProfile.valid);
  // Compared exactly and not within a tolerance, so that even a slight influence of the extra
  // channels shows.
  EXPECT_EQ(many.masteringProfile, two.masteringProfile);
  EXPECT_EQ(many.tempoBpm, two.tempoBpm);
  EXPECT_EQ(many.keyTonic, two.keyTonic);
  EXPECT_EQ(many.hitMapReady, two.hitMapReady);
  EXPECT_EQ(many.sourceProfile.profile, two.sourceProfile.profile);
}

// One full mix and one hi-hat capture of the same file cover the two ways a result is installed:
// through the mastering profile, or through the settings and levelling curve for a single source.
TEST_F(CaptureJobTest, ApplyInstallsTheResultAndPlaysTheFileFromItsStart) {
  const juce::File mix = write("mix.wav", corvane::test::musicLike(48000.0, 20.0));
  for (const int profile : {kFullMix, kHiHat}) {
    SCOPED_TRACE(profile);
    auto result = capture(mix, profile);
    ASSERT_TRUE(result.success) << result.errorText;
    // These flags are copied now because the result is moved into applyResult below and must not
    // be read after that.
    const bool hitMapReady = result.hitMapReady;
    const bool levelerReady = result.levelerReady;
    const bool mixPlanReady = result.mixPlanReady;

    CorvaneMelodrixAudioProcessor processor;
    // The live parameter has to match the result's profile, or applyResult refuses the result as
    // made for a changed profile.
    corvane::test::setPlainValue(processor, "capture_source", static_cast<float>(profile));
    const bool fileLoaded = processor.loadPlaybackFile(mix);
    // Puts the processor in the state of a running capture, so that the later checks for state 2
    // and a cleared armed flag show real changes.
    processor.captureState.store(1);
    processor.captureArmed.store(true);
    // Read after the playback file is loaded, so the expected step of one counts only what
    // applyResult requests.
    const int generation = processor.captureGeneration.requested.load();

    const auto outcome = CaptureJob::applyResult(processor, std::move(result), false);
    EXPECT_TRUE(outcome.applied);
    EXPECT_TRUE(outcome.showNotice);
    EXPECT_FALSE(outcome.isError);
    EXPECT_EQ(outcome.notice, "CAPTURE READY | AUDITIONING PROCESSED RESULT");
    EXPECT_EQ(processor.captureState.load(), 2);
    EXPECT_EQ(processor.captureProgress.load(), 1.0f);
    EXPECT_FALSE(processor.captureArmed.load());
    EXPECT_EQ(processor.captureGeneration.requested.load(), generation + 1);
    EXPECT_EQ(processor.captureProfile.load(), profile);
    EXPECT_EQ(processor.capturedSampleCount.load(), 48000 * 20);
    EXPECT_NEAR(processor.capturedSeconds.load(), 20.0f, 1e-4f);
    EXPECT_TRUE(processor.stageResetRequest.load());
    // The hit map itself follows the result for either profile, but it is offered as available
    // only for a full mix.
    EXPECT_EQ(processor.profileHitMapAvailable.load(), profile == kFullMix && hitMapReady);
    EXPECT_EQ(processor.bassHitMap.ready(), hitMapReady);
    if (profile != kFullMix && levelerReady) {
      EXPECT_FALSE(processor.performanceLeveler.curve().empty());
      EXPECT_EQ(processor.captureResultReady.load(), mixPlanReady);
    }
    if (profile == kFullMix) {
      EXPECT_TRUE(processor.masteringProfileActive.load());
      EXPECT_GE(processor.parameterValues.value(ParameterId::outputProtect), 0.5f);
    } else {
      // A hi-hat keeps no clean-up and cuts below 160 Hz whatever was measured.
      EXPECT_EQ(processor.parameterValues.value(ParameterId::cleanup), 0.0f);
      EXPECT_NEAR(processor.parameterValues.value(ParameterId::highPass), 160.0f, 0.5f);
    }
    EXPECT_NEAR(processor.parameterValues.value(ParameterId::captureSource), static_cast<float>(profile), 1e-4f);
    EXPECT_EQ(processor.musicLearnProgress.load(), 1.0f);
    EXPECT_TRUE(processor.musicLearnState.load() == 3 || processor.musicLearnState.load() == 4);
    // A tempo is not guaranteed for this material; the overall tempo has to follow the detected
    // one only where one was found.
    if (processor.detectedBpm.load() > 0.0f) {
      EXPECT_EQ(processor.overallBpm.load(), processor.detectedBpm.load());
    }
    // The transport is checked only if the processor could load the file. Playback may already
    // have moved on when the position is read, so the check allows up to one second, 48000
    // samples, instead of demanding zero.
    if (fileLoaded) {
      EXPECT_TRUE(processor.transportSource.isPlaying());
      EXPECT_LT(processor.transportSource.getNextReadPosition(), 48000);
    }
  }
}

TEST_F(CaptureJobTest, ApplyChangesNothingForAFailedOutdatedOrCancelledResult) {
  // Builds a result by hand without running a job. Everything not set here keeps its default, so a
  // full mix made this way has no valid mastering measurement.
  const auto fresh = [](bool success, int profile, const char* error) {
    CaptureJob::Result result;
    result.success = success;
    result.captureProfile = profile;
    result.errorText = error;
    result.sourceLengthSamples = 1000;
    result.sourceSampleRate = 48000.0;
    return result;
  };
  // One refused result with the profile the processor is set to when it arrives. The array is not
  // const because each result is moved into applyResult.
  struct Row {
    CaptureJob::Result result;
    int liveProfile;
    bool cancelled;
    bool noticeShown;
    juce::String notice;
    int stateAfter;
  };
  Row rows[] = {
      {fresh(false, kVocal, "Capture source is too long."), kVocal, false, true,
       "CAPTURE FAILED | Capture source is too long.", 1},
      {fresh(true, kVocal, ""), kFullMix, false, true,
       juce::CharPointer_UTF8("CAPTURE FAILED | PROFILE CHANGED \xe2\x80\x94 TRY AGAIN"), 1},
      {fresh(true, kVocal, ""), kVocal, true, false, "", 1},
      // A full mix whose measurement yields no plan: its own text, and the capture state reset.
      {fresh(true, kFullMix, ""), kFullMix, false, true,
       "CAPTURE FAILED | No mastering plan could be made from this source.", 0},
  };
  // Each row gets a new processor, so a change made by one result cannot hide in the next. Only
  // the cancelled row is refused without a notice.
  for (auto& row : rows) {
    SCOPED_TRACE(row.notice);
    CorvaneMelodrixAudioProcessor processor;
    corvane::test::setPlainValue(processor, "capture_source", static_cast<float>(row.liveProfile));
    processor.captureState.store(1);
    // An arbitrary key set beforehand; finding 5 again afterwards shows that the refused result
    // did not overwrite it.
    processor.detectedKey.store(5);
    const auto outcome = CaptureJob::applyResult(processor, std::move(row.result), row.cancelled);
    EXPECT_FALSE(outcome.applied);
    EXPECT_EQ(outcome.showNotice, row.noticeShown);
    // Every notice shown in these rows reports a failure, so one column serves both flags.
    EXPECT_EQ(outcome.isError, row.noticeShown);
    EXPECT_EQ(outcome.notice, row.notice);
    // State 1 is the value stored above, left as it was. Only the full mix without a plan goes
    // back to 0.
    EXPECT_EQ(processor.captureState.load(), row.stateAfter);
    EXPECT_EQ(processor.detectedKey.load(), 5);
    EXPECT_FALSE(processor.stageResetRequest.load());
    EXPECT_FALSE(processor.masteringProfileActive.load());
  }
}

}  // namespace
