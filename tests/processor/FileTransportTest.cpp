#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "tests/processor/ProcessorInternals.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/AudioFileIo.h"

namespace {

using Processor = CorvaneMelodrixAudioProcessor;
using corvane::test::prepareStereo;

constexpr double kRate = 48000.0;
constexpr int kBlock = 480;

class FileTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = juce::File::createTempFile("transport");
    ASSERT_TRUE(folder.createDirectory());
  }
  void TearDown() override { folder.deleteRecursively(); }

  /** A file of `seconds` whose channel c is a 440 Hz sine of amplitude 0.5 / (c + 1). */
  juce::File writeFile(const char* name, int channels, double seconds) {
    corvane::test::TestAudio audio;
    audio.sampleRate = kRate;
    const auto frames = static_cast<std::size_t>(seconds * kRate);
    for (int c = 0; c < channels; ++c) {
      std::vector<float> samples(frames);
      for (std::size_t i = 0; i < frames; ++i)
        samples[i] = 0.5f / static_cast<float>(c + 1) *
                     static_cast<float>(
                         std::sin(2.0 * juce::MathConstants<double>::pi * 440.0 * static_cast<double>(i) / kRate));
      audio.channels.push_back(std::move(samples));
    }
    const auto file = folder.getChildFile(name);
    EXPECT_TRUE(corvane::test::writeWav(file.getFullPathName().toStdString(), audio));
    return file;
  }

  /** Runs one block of live input (a loud 1 kHz sine) and returns the measured input peak. */
  float runLiveBlock(Processor& p) {
    juce::AudioBuffer<float> block(2, kBlock);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kBlock; ++i)
        block.setSample(
            ch, i, 0.9f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kRate)));
    p.processBlock(block, midi);
    return p.inputPeakDb.load();
  }

  static void letTheReadAheadFill() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

  juce::ScopedJuceInitialiser_GUI juce;
  juce::MidiBuffer midi;
  juce::File folder;
};

TEST_F(FileTransportTest, AnImportedFileReplacesTheLiveInputStoppedAtItsStart) {
  const struct {
    int fileChannels;
    int usedChannels;
    double rightPeakDb;  // the right channel carries the file's second channel, or its only one
  } cases[] = {{1, 1, 20.0 * std::log10(0.5)},
               {2, 2, 20.0 * std::log10(0.25)},
               {3, 2, 20.0 * std::log10(0.25)},
               {6, 2, 20.0 * std::log10(0.25)}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.fileChannels);
    Processor p;
    prepareStereo(p, kRate, kBlock);
    const auto file = writeFile("take.wav", row.fileChannels, 1.0);
    juce::String error = "untouched";
    ASSERT_TRUE(p.loadPlaybackFile(file, &error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_TRUE(p.fileLoaded.load());
    EXPECT_EQ(p.importedFilePath, file.getFullPathName());
    EXPECT_EQ(p.fileChannelCount.load(), row.usedChannels);
    EXPECT_TRUE(p.fileReadThread.isThreadRunning());
    EXPECT_FALSE(p.transportSource.isPlaying());
    EXPECT_EQ(p.transportSource.getCurrentPosition(), 0.0);

    // Stopped: silence, never the live input.
    EXPECT_EQ(runLiveBlock(p), -72.0f);
    EXPECT_FALSE(p.audioRunning.load());

    letTheReadAheadFill();
    p.setFilePlaying(true);
    EXPECT_TRUE(p.transportSource.isPlaying());
    juce::AudioBuffer<float> block(2, kBlock);
    block.clear();
    p.processBlock(block, midi);
    EXPECT_TRUE(p.audioRunning.load());
    EXPECT_NEAR(p.inputPeakDb.load(), 20.0 * std::log10(0.5), 0.1);
    // The repair copies nothing here: both sides carry signal, so the RMS is that of the two file
    // channels the block holds.
    const double leftPower = 0.125, rightPower = 0.5 * std::pow(10.0, row.rightPeakDb / 10.0);
    EXPECT_NEAR(p.inputRmsDb, 10.0 * std::log10(0.5 * (leftPower + rightPower)), 0.1);
    p.setFilePlaying(false);
  }
}

TEST_F(FileTransportTest, PlayPauseEndAndCloseFollowTheTransportRules) {
  Processor p;
  prepareStereo(p, kRate, kBlock);
  ASSERT_TRUE(p.loadPlaybackFile(writeFile("song.wav", 2, 1.0)));
  letTheReadAheadFill();

  // Play, then pause: the position is kept, and Play resumes there.
  p.setFilePlaying(true);
  juce::AudioBuffer<float> block(2, kBlock);
  for (int b = 0; b < 10; ++b) p.processBlock(block, midi);
  // The transport reads a few samples ahead of what it plays for its resampler.
  EXPECT_NEAR(p.transportSource.getCurrentPosition(), 0.1, 0.001);
  std::thread audio([&] {
    // The stop waits for the audio side to confirm it; keep blocks coming meanwhile.
    juce::AudioBuffer<float> b(2, kBlock);
    for (int i = 0; i < 20; ++i) {
      p.processBlock(b, midi);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  p.setFilePlaying(false);
  audio.join();
  EXPECT_FALSE(p.transportSource.isPlaying());
  const double paused = p.transportSource.getCurrentPosition();
  EXPECT_GT(paused, 0.1);
  for (int b = 0; b < 5; ++b) p.processBlock(block, midi);
  EXPECT_EQ(p.transportSource.getCurrentPosition(), paused);
  EXPECT_FALSE(p.audioRunning.load());
  p.setFilePlaying(true);
  EXPECT_EQ(p.transportSource.getCurrentPosition(), paused);

  // Play while playing and not at the end changes nothing.
  p.setFilePlaying(true);
  EXPECT_TRUE(p.transportSource.isPlaying());
  EXPECT_EQ(p.transportSource.getCurrentPosition(), paused);

  // Played to its end, the transport stops by itself; Play starts again from 0.
  p.transportSource.setPosition(0.95);
  for (int b = 0; b < 12; ++b) p.processBlock(block, midi);
  EXPECT_FALSE(p.transportSource.isPlaying());
  p.setFilePlaying(true);
  EXPECT_TRUE(p.transportSource.isPlaying());
  EXPECT_EQ(p.transportSource.getCurrentPosition(), 0.0);

  // Close while playing: back to the live input, capture state and tempo cleared, the mastering
  // profile and an installed capture result kept.
  p.masteringProfileActive.store(true);
  p.captureResultReady.store(true);
  p.captureState.store(1);
  p.overallBpm.store(96.0f);
  p.profileHitMapAvailable.store(true);
  const int generation = p.captureGeneration.requested.load();
  p.clearPlaybackFile();
  EXPECT_FALSE(p.fileLoaded.load());
  EXPECT_TRUE(p.importedFilePath.isEmpty());
  EXPECT_EQ(p.fileChannelCount.load(), 0);
  EXPECT_EQ(p.fileReaderSource, nullptr);
  EXPECT_FALSE(p.transportSource.isPlaying());
  EXPECT_EQ(p.captureState.load(), 0);
  EXPECT_EQ(p.captureGeneration.requested.load(), generation + 1);
  EXPECT_EQ(p.overallBpm.load(), 0.0f);
  EXPECT_FALSE(p.profileHitMapAvailable.load());
  EXPECT_TRUE(p.masteringProfileActive.load());
  EXPECT_TRUE(p.captureResultReady.load());
  EXPECT_TRUE(p.fileReadThread.isThreadRunning());
  EXPECT_NEAR(runLiveBlock(p), 20.0 * std::log10(0.9), 0.01);

  // Without a file Play and Stop do nothing, also after a close.
  p.setFilePlaying(true);
  EXPECT_FALSE(p.transportSource.isPlaying());
  p.clearPlaybackFile();
  EXPECT_FALSE(p.fileLoaded.load());
}

TEST_F(FileTransportTest, AFailedImportLeavesThePreviousFileInPlace) {
  Processor p;
  prepareStereo(p, kRate, kBlock);
  const auto good = writeFile("good.wav", 2, 0.5);
  ASSERT_TRUE(p.loadPlaybackFile(good));
  p.masteringProfileActive.store(true);
  p.overallBpm.store(120.0f);

  const auto broken = folder.getChildFile("broken.wav");
  ASSERT_TRUE(broken.replaceWithText("this is not audio"));
  for (const auto& file : {broken, folder.getChildFile("missing.wav")}) {
    juce::String error;
    EXPECT_FALSE(p.loadPlaybackFile(file, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.endsWithChar('.'));
    EXPECT_TRUE(p.fileLoaded.load());
    EXPECT_EQ(p.importedFilePath, good.getFullPathName());
    EXPECT_EQ(p.fileChannelCount.load(), 2);
    EXPECT_NE(p.fileReaderSource, nullptr);
    EXPECT_TRUE(p.masteringProfileActive.load());
    EXPECT_EQ(p.overallBpm.load(), 120.0f);
  }
}

TEST_F(FileTransportTest, ANewImportClearsTheStateOfThePreviousSource) {
  Processor p;
  prepareStereo(p, kRate, kBlock);
  p.masteringProfileActive.store(true);
  p.masteringProfileRelease.store(200.0f);
  p.appliedPremixEnergyDb.store(2.0f);
  p.loudnessTargetReadouts.valid.store(true);
  p.loudnessTargetReadouts.resultingLufs.store(-9.0f);
  p.overallBpm.store(120.0f);
  p.captureState.store(2);
  ASSERT_TRUE(p.loadPlaybackFile(writeFile("next.wav", 1, 0.5)));
  EXPECT_FALSE(p.masteringProfileActive.load());
  EXPECT_EQ(p.masteringProfileRelease.load(), 120.0f);
  EXPECT_EQ(p.appliedPremixEnergyDb.load(), 0.0f);
  EXPECT_FALSE(p.loudnessTargetReadouts.valid.load());
  EXPECT_EQ(p.loudnessTargetReadouts.resultingLufs.load(), -120.0f);
  EXPECT_TRUE(p.loudnessMeasurementResetRequest.load());
  EXPECT_EQ(p.overallBpm.load(), 0.0f);
  EXPECT_EQ(p.captureState.load(), 0);
}

// Regression: with the main input mono (as the standalone application opens it) the chain copied
// channel 0 over channel 1 after the file had replaced the input, so a stereo file played as mono.
TEST_F(FileTransportTest, AStereoFileKeepsItsTwoSidesWhenTheMainInputIsMono) {
  const struct {
    int fileChannels;
    double rightToLeft;  // the file's right side is half its left, a mono file feeds both alike
  } cases[] = {{2, 0.5}, {1, 1.0}};
  for (const auto& row : cases) {
    SCOPED_TRACE(row.fileChannels);
    Processor p;
    p.setPlayConfigDetails(1, 2, kRate, kBlock);
    p.prepareToPlay(kRate, kBlock);
    ASSERT_EQ(p.getMainBusNumInputChannels(), 1);
    ASSERT_TRUE(p.loadPlaybackFile(writeFile("take.wav", row.fileChannels, 1.0)));
    letTheReadAheadFill();
    p.setFilePlaying(true);
    juce::AudioBuffer<float> block(2, kBlock);
    for (int b = 0; b < 20; ++b) {
      block.clear();
      p.processBlock(block, midi);
    }
    EXPECT_NEAR(block.getMagnitude(1, 0, kBlock) / block.getMagnitude(0, 0, kBlock), row.rightToLeft, 0.02);
    p.setFilePlaying(false);

    // Without the file the live mono input fills both channels again.
    p.clearPlaybackFile();
    for (int b = 0; b < 20; ++b) runLiveBlock(p);
    juce::AudioBuffer<float> live(2, kBlock);
    for (int i = 0; i < kBlock; ++i) {
      live.setSample(0, i, 0.5f * static_cast<float>(std::sin(0.1 * i)));
      live.setSample(1, i, 0.0f);
    }
    p.processBlock(live, midi);
    for (int i = 0; i < kBlock; ++i) ASSERT_EQ(live.getSample(1, i), live.getSample(0, i)) << i;
  }
}

TEST_F(FileTransportTest, PlayingAFileAllocatesNothingOnTheAudioThread) {
  Processor p;
  prepareStereo(p, kRate, kBlock);
  ASSERT_TRUE(p.loadPlaybackFile(writeFile("long.wav", 2, 2.0)));
  letTheReadAheadFill();
  p.setFilePlaying(true);
  juce::AudioBuffer<float> block(2, kBlock);
  p.processBlock(block, midi);
  for (int b = 0; b < 20; ++b) {
    corvane::test::AllocationTrap trap;
    p.processBlock(block, midi);
    EXPECT_EQ(trap.count(), 0u);
  }
}

}  // namespace
