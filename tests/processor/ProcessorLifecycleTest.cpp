/*
 * Exercises the processor through preparation, reset, release and destruction, partly while its
 * reference worker thread is running. The reference tests share one hand-over: the buffer is
 * filled, a flag marks it full, and an analysis, on the worker or inline, consumes it, clears the
 * flag and restarts the collection. Other tests compare the reported latency with the delay
 * measured on real audio, and check that two runs after a reset match bit for bit. Tests that need
 * a certain oversampling set it before preparing, since preparation builds the latency from it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include "tests/processor/ProcessorInternals.h"

namespace {

using Processor = CorvaneMelodrixAudioProcessor;
using corvane::test::prepareStereo;
using corvane::test::setParameter;

class ProcessorLifecycleTest : public ::testing::Test {
 protected:
  juce::ScopedJuceInitialiser_GUI juce;
};

// The fixed seed makes each run repeat exactly. One generator serves all channels in turn, so the
// channels get different noise, not copies.
void fillNoise(juce::AudioBuffer<float>& buffer, float amplitude, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    for (int i = 0; i < buffer.getNumSamples(); ++i) buffer.setSample(ch, i, uniform(random));
}

// Polls a condition that another thread brings about, for up to 1500 × 10 ms = 15 s, and returns
// as soon as it holds.
template <typename Condition>
bool waitFor(Condition condition) {
  // Generous: the machine may be busy; the worker polls every 200 ms.
  for (int i = 0; i < 1500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, so a change during the final sleep still counts.
  return condition();
}

// Covers odd host values as well as common ones. What the processor sizes must follow the
// corrected rate and block, not the ones asked for.
TEST_F(ProcessorLifecycleTest, PreparationClampsRateAndBlockAndSizesTheFeeds) {
  const struct {
    double rate;
    int block;
    // NaN becomes 48000; other rates are limited to 8000 to 768000, so 4000 is raised and 1.0e6
    // lowered.
    double preparedRate;
    // Never below 16: requests of 1 and 8 both become 16, while 17 is kept.
    int preparedBlock;
    // The rows fit the rate divided by 24000, rounded, and at least 1: 44100 / 24000 = 1.84 gives
    // 2, and 8000 / 24000 = 0.33 gives 1.
    int decimation;
    // The rows fit a column of 1/240 s, cut to whole samples and at least 64: 44100 / 240 = 183.75
    // gives 183, while 8000 / 240 = 33 is raised to 64.
    int columnLength;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 512, 48000.0, 512, 2, 200},
      {4000.0, 1, 8000.0, 16, 1, 64},
      {1.0e6, 8, 768000.0, 16, 32, 3200},
      {44100.0, 16, 44100.0, 16, 2, 183},
      {48000.0, 17, 48000.0, 17, 2, 200},
      {22050.0, 256, 22050.0, 256, 1, 91},
      {96000.0, 256, 96000.0, 256, 4, 400},
      {192000.0, 256, 192000.0, 256, 8, 800},
  };
  for (const auto& row : cases) {
    Processor p;
    p.prepareToPlay(row.rate, row.block);
    SCOPED_TRACE(row.rate);
    EXPECT_EQ(p.currentSampleRate, row.preparedRate);
    EXPECT_EQ(p.maxBlockSize, row.preparedBlock);
    EXPECT_EQ(p.pitchFeed.decimation(), row.decimation);
    // The analyser has to be told the reduced rate, or the pitches it reports would be off by the
    // decimation factor.
    EXPECT_DOUBLE_EQ(p.vocalAnalyzer.sampleRate(), row.preparedRate / row.decimation);
    EXPECT_EQ(p.waveformColumnLength, row.columnLength);
    EXPECT_EQ(p.referenceBuffer.getNumChannels(), 2);
    // Twelve seconds at the corrected rate, 576000 samples at 48000 Hz.
    EXPECT_EQ(p.referenceBuffer.getNumSamples(), static_cast<int>(row.preparedRate * 12.0));
    EXPECT_EQ(p.dryReferenceBuffer.getNumSamples(), row.preparedBlock);
    EXPECT_EQ(p.fileBlockBuffer.getNumChannels(), 2);
    EXPECT_EQ(p.fileBlockBuffer.getNumSamples(), row.preparedBlock);
    EXPECT_EQ(p.hitMapGainDb.size(), static_cast<std::size_t>(row.preparedBlock));
    EXPECT_EQ(p.analysisRingSampleRate.load(), row.preparedRate);
    EXPECT_TRUE(p.prepared.load());
    EXPECT_EQ(p.inputMeterDb.load(), -72.0f);
    // A gain of 1 leaves the level alone until a match has been measured.
    EXPECT_EQ(p.levelMatchGain.getCurrentValue(), 1.0f);
  }
}

TEST_F(ProcessorLifecycleTest, LatencyIsTheProtectorLookaheadPlusTheOversamplers) {
  const struct {
    double rate;
    // The rows fit 1.5 ms rounded up: 48000 × 0.0015 = 72, and 44100 × 0.0015 = 66.15 gives 67.
    int lookahead;
  } rates[] = {{48000.0, 72}, {44100.0, 67}, {96000.0, 144}, {192000.0, 288}};
  for (const auto& row : rates) {
    for (int choice = 0; choice < 3; ++choice) {
      Processor p;
      setParameter(p, "oversample", static_cast<float>(choice));
      p.prepareToPlay(row.rate, 512);
      SCOPED_TRACE(testing::Message() << row.rate << " Hz, choice " << choice);
      EXPECT_EQ(p.protectorLookaheadSamples.load(), row.lookahead);
      ASSERT_GT(p.oversampler2xLatency, 0);
      EXPECT_GT(p.oversampler4xLatency, p.oversampler2xLatency);
      // Both oversamplers exist whichever choice is set; the choice only decides whose latency is
      // added.
      EXPECT_EQ(p.oversampler2x->getOversamplingFactor(), 2u);
      EXPECT_EQ(p.oversampler4x->getOversamplingFactor(), 4u);
      const int factor = choice == 0 ? 1 : choice == 1 ? 2 : 4;
      const int added = factor == 2 ? p.oversampler2xLatency : factor == 4 ? p.oversampler4xLatency : 0;
      EXPECT_EQ(p.oversamplingFactor.load(), factor);
      // The host delays other tracks by this number, so it has to hold the lookahead plus the
      // delay of the active oversampler, if there is one.
      EXPECT_EQ(p.getLatencySamples(), row.lookahead + added);
      // With oversampling off at 48000 Hz this is 72 × 1000 / 48000 = 1.5 ms.
      EXPECT_FLOAT_EQ(p.latencyMs.load(), static_cast<float>((row.lookahead + added) * 1000.0 / row.rate));
    }
  }
}

TEST_F(ProcessorLifecycleTest, ASecondPreparationKeepsOneReferenceThreadAndRestartsTheCollection) {
  Processor p;
  p.prepareToPlay(48000.0, 512);
  ASSERT_TRUE(p.referenceThread.isThreadRunning());
  EXPECT_EQ(p.referenceThread.getNumClients(), 1);
  // Remembered to show below that an unchanged rate reuses the same memory.
  const float* before = p.referenceBuffer.getReadPointer(0);
  p.referenceBuffer.setSample(0, 10, 0.5f);
  // An arbitrary mark, as if a collection were under way; together with the sample set above it
  // shows whether the restart really clears things.
  p.referenceFillPosition = 1234;

  // Only the block size changes, and the reference buffer's length depends on the rate alone, so
  // it keeps its storage and loses its contents.
  p.prepareToPlay(48000.0, 256);
  EXPECT_EQ(p.referenceThread.getNumClients(), 1);
  EXPECT_EQ(p.referenceBuffer.getReadPointer(0), before);
  EXPECT_EQ(p.referenceBuffer.getSample(0, 10), 0.0f);
  EXPECT_EQ(p.referenceFillPosition, 0);
  EXPECT_FALSE(p.referenceBufferFull.load());

  // A new rate changes the length to 44100 × 12 = 529200, but the worker must still have a single
  // client.
  p.prepareToPlay(44100.0, 256);
  EXPECT_EQ(p.referenceBuffer.getNumSamples(), 529200);
  EXPECT_EQ(p.referenceThread.getNumClients(), 1);
}

// States 1 and 2 are an armed and a running learn; both go back to 1 with progress 0, since audio
// from before the break must not be mixed with audio after it. States 0, 3 and 4 have to survive
// untouched.
TEST_F(ProcessorLifecycleTest, PreparationAndResetRestartArmedOrLearningLearnsOnly) {
  const struct {
    int state;
    bool restarted;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, false}, {4, false}};
  for (const bool viaReset : {false, true}) {
    for (const auto& row : cases) {
      Processor p;
      // Prepared before the states are set, so the call under test is a second preparation or a
      // reset of a processor already in use.
      p.prepareToPlay(48000.0, 512);
      p.sourceLearnState.store(row.state);
      p.sourceLearnProgress.store(0.5f);
      // Set to the opposite of what a restart leaves, so that a restart is visible.
      p.sourceLearnArmed.store(false);
      p.musicLearnState.store(row.state);
      p.musicLearnProgress.store(0.5f);
      // A stop request left from before must be dropped on a restart, or it would end the new
      // learn; without a restart it stays.
      p.musicLearnStopRequest.store(true);
      // Taken after the first preparation, so the difference measured later comes from the second
      // call alone.
      const int sourceGeneration = p.sourceLearnGeneration.requested.load();
      const int musicGeneration = p.musicLearnGeneration.requested.load();
      if (viaReset)
        p.reset();
      else
        p.prepareToPlay(48000.0, 512);
      SCOPED_TRACE(testing::Message() << "state " << row.state << (viaReset ? " reset" : " prepare"));
      EXPECT_EQ(p.sourceLearnState.load(), row.restarted ? 1 : row.state);
      EXPECT_EQ(p.sourceLearnProgress.load(), row.restarted ? 0.0f : 0.5f);
      EXPECT_EQ(p.sourceLearnArmed.load(), row.restarted);
      EXPECT_EQ(p.sourceLearnGeneration.requested.load(), sourceGeneration + (row.restarted ? 1 : 0));
      EXPECT_EQ(p.musicLearnState.load(), row.restarted ? 1 : row.state);
      EXPECT_EQ(p.musicLearnArmed.load(), row.restarted);
      EXPECT_EQ(p.musicLearnStopRequest.load(), !row.restarted);
      EXPECT_EQ(p.musicLearnGeneration.requested.load(), musicGeneration + (row.restarted ? 1 : 0));
    }
  }
}

// Only source 1, Full Mix, together with an active mastering profile is published as a finished
// capture, state 2 with progress 1. Any other row starts at state 0, even with an active profile.
TEST_F(ProcessorLifecycleTest, PreparationPublishesACapturedFullMixProfile) {
  const struct {
    float captureSource;
    bool profileActive;
    int state;
    float progress;
  } cases[] = {{1.0f, true, 2, 1.0f}, {1.0f, false, 0, 0.0f}, {0.0f, true, 0, 0.0f}, {7.0f, true, 0, 0.0f}};
  for (const auto& row : cases) {
    Processor p;
    setParameter(p, "capture_source", row.captureSource);
    p.masteringProfileActive.store(row.profileActive);
    // Leftovers of an earlier capture; preparation has to clear both in all four cases.
    p.captureBeginRequest.store(true);
    p.captureTryLock.store(1);
    const int generation = p.captureGeneration.requested.load();
    p.prepareToPlay(48000.0, 512);
    EXPECT_EQ(p.captureProfile.load(), static_cast<int>(row.captureSource));
    EXPECT_EQ(p.captureState.load(), row.state);
    EXPECT_EQ(p.captureProgress.load(), row.progress);
    // Rises by one whether or not a profile was published.
    EXPECT_EQ(p.captureGeneration.requested.load(), generation + 1);
    EXPECT_FALSE(p.captureBeginRequest.load());
    EXPECT_EQ(p.captureTryLock.load(), 0);
  }
}

TEST_F(ProcessorLifecycleTest, ReleaseLeavesTheProcessorUnpreparedUntilTheNextPreparation) {
  Processor p;
  p.prepareToPlay(48000.0, 512);
  // Set by hand because no block is processed here that could set it.
  p.audioRunning.store(true);
  p.releaseResources();
  EXPECT_FALSE(p.prepared.load());
  EXPECT_FALSE(p.audioRunning.load());
  p.releaseResources();  // twice is harmless
  p.prepareToPlay(48000.0, 512);
  EXPECT_TRUE(p.prepared.load());
}

TEST_F(ProcessorLifecycleTest, AWorkerPicksUpAFullReferenceBufferAndStartsTheNextCollection) {
  Processor p;
  prepareStereo(p, 48000.0, 512);
  fillNoise(p.referenceBuffer, 0.25f, 7);
  // The flag is stored last on purpose: once it is true the worker may read the buffer, so nothing
  // may be written to it after that.
  p.referenceFillPosition = p.referenceBuffer.getNumSamples();
  p.referenceBufferFull.store(true);
  ASSERT_TRUE(waitFor([&] { return p.referenceAnalysisCount.load() == 1; }));
  // Read straight after the count has risen, so the worker has to clear the flag and the position
  // before it raises the count.
  EXPECT_FALSE(p.referenceBufferFull.load());
  EXPECT_EQ(p.referenceFillPosition, 0);
  const float confidence = p.referenceMatchConfidence.load();
  EXPECT_GE(confidence, 0.0f);
  EXPECT_LE(confidence, 1.0f);
  // Noise may or may not resemble a known reference, and both outcomes pass. What must hold is
  // that targets are valid exactly when there is a match, and that the odd/even values are zero
  // without one.
  if (p.referenceMatchIndex.load() >= 0) {
    EXPECT_TRUE(p.referenceTargetsValid.load());
  } else {
    EXPECT_FALSE(p.referenceTargetsValid.load());
    EXPECT_EQ(p.referenceOddEven.load(), 0.0f);
    EXPECT_EQ(p.referenceOddEvenTarget.load(), 0.0f);
  }
}

TEST_F(ProcessorLifecycleTest, ANonRealtimeProcessorMeasuresInlineAndItsWorkerStaysOut) {
  Processor p;
  // Set before preparation, as a host does when it renders offline.
  p.setNonRealtime(true);
  prepareStereo(p, 48000.0, 8192);
  fillNoise(p.referenceBuffer, 0.25f, 11);
  p.referenceBufferFull.store(true);
  // The call returns with the buffer still marked full: offline, a measurement on another thread
  // would land at an unpredictable point of the render.
  p.runReferenceAnalysis(false);  // what the worker does
  EXPECT_TRUE(p.referenceBufferFull.load());
  EXPECT_EQ(p.referenceAnalysisCount.load(), 0u);
  // Runs on the calling thread and is complete on return, so no waiting is needed.
  p.runReferenceAnalysis(true);  // what the rendering chain does once the buffer is full
  EXPECT_FALSE(p.referenceBufferFull.load());
  EXPECT_EQ(p.referenceAnalysisCount.load(), 1u);
}

TEST_F(ProcessorLifecycleTest, AnInvalidMeasurementPublishesNothingAndRestartsTheCollection) {
  Processor p;
  // Keeps the worker away from the buffer while the test resizes it.
  p.setNonRealtime(true);
  p.prepareToPlay(48000.0, 512);
  p.referenceBuffer.setSize(2, 1000);  // too short to be measured
  // A mark that has to survive, showing that a failed measurement overwrites no published value.
  p.referenceHarshness.store(3.0f);
  p.referenceFillPosition = 1000;
  p.referenceBufferFull.store(true);
  p.runReferenceAnalysis(true);
  // The count covers attempts, not successes: it rises even though nothing was published.
  EXPECT_EQ(p.referenceAnalysisCount.load(), 1u);
  EXPECT_EQ(p.referenceMatchIndex.load(), -1);
  EXPECT_EQ(p.referenceHarshness.load(), 3.0f);
  EXPECT_EQ(p.referenceFillPosition, 0);
  EXPECT_FALSE(p.referenceBufferFull.load());
}

// Round 0 prepares again during the measurement, round 1 lets the processor go out of scope during
// it.
TEST_F(ProcessorLifecycleTest, PreparingOrDestroyingDuringAMeasurementIsClean) {
  // The worker measures 12 s of noise (a noticeable part of a second) while the processor is
  // prepared again at another rate, then destroyed mid-measurement. Under AddressSanitizer a
  // resize under the reader or a destruction before the worker stopped shows as a fault.
  for (int round = 0; round < 2; ++round) {
    Processor p;
    prepareStereo(p, 48000.0, 512);
    fillNoise(p.referenceBuffer, 0.25f, 3u + static_cast<unsigned>(round));
    p.referenceBufferFull.store(true);
    // Longer than the worker's 200 ms polling interval, so the measurement has normally begun by
    // now.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    if (round == 0) {
      p.prepareToPlay(44100.0, 512);
      EXPECT_EQ(p.referenceBuffer.getNumSamples(), 529200);
      EXPECT_FALSE(p.referenceBufferFull.load());
    }
  }
  SUCCEED();
}

}  // namespace

namespace {

// Sends clicks through the whole chain and finds the delay by correlating output with input, so
// the latency told to the host is checked against the audio itself.
TEST_F(ProcessorLifecycleTest, AClickTrainThroughTheChainPeaksAtTheReportedLatency) {
  constexpr double rate = 48000.0;
  constexpr int block = 480;
  constexpr int length = 48000;
  for (int choice = 0; choice < 3; ++choice) {
    SCOPED_TRACE(choice);
    Processor p;
    setParameter(p, "oversample", static_cast<float>(choice));
    prepareStereo(p, rate, block);
    std::vector<float> input(length, 0.0f), output(length, 0.0f);
    // Ten clicks. The spacing is ten blocks plus one sample, so each click sits one sample later
    // in its block than the last. It is also far above the largest lag tried, so no click can be
    // matched with its neighbour.
    for (int i = 1000; i < length; i += 4801) input[static_cast<std::size_t>(i)] = 0.5f;
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;
    for (int start = 0; start < length; start += block) {
      // Both channels get the same clicks, and the left output alone is kept for the comparison.
      for (int ch = 0; ch < 2; ++ch) buffer.copyFrom(ch, 0, input.data() + start, block);
      p.processBlock(buffer, midi);
      std::copy_n(buffer.getReadPointer(0), block, output.begin() + start);
    }
    int bestLag = -1;
    double best = -1.0;
    // For each lag the products of input and delayed output are summed; the sum peaks where the
    // output clicks line up with the input clicks.
    for (int lag = 0; lag < 1000; ++lag) {
      double sum = 0.0;
      for (int i = 0; i + lag < length; ++i)
        sum += static_cast<double>(input[static_cast<std::size_t>(i)]) * output[static_cast<std::size_t>(i + lag)];
      // Strictly greater, so of equal sums the shortest lag wins.
      if (sum > best) {
        best = sum;
        bestLag = lag;
      }
    }
    EXPECT_EQ(bestLag, p.getLatencySamples());
  }
}

}  // namespace

TEST_F(ProcessorLifecycleTest, EveryRunAfterAResetBeginsAlikeInTheVocalSections) {
  // What an export's later runs take from its first: after a reset the front, studio, vocal and
  // character sections make the same samples and hand the later sections the same values, bit for
  // bit, whatever ran before, at the base rate and oversampled. The second run follows a first
  // that ended mid-phrase, with the oversampler, the overdrive's filters and the character
  // engine's glides all in motion.
  for (const int choice : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "oversampling choice " << choice);
    Processor p;
    // Puts as many sections as possible in motion, since a section that is off has no state that
    // could leak from one run to the next.
    corvane::test::switchEverythingOn(p);
    setParameter(p, "oversample", static_cast<float>(choice));
    prepareStereo(p, 48000.0, 512);
    // 94 blocks of 512 are 48128 samples, just over a second.
    juce::AudioBuffer<float> input(2, 94 * 512);
    fillNoise(input, 0.4f, 7);
    // The noise shrinks to at most 0.1 and a sine of 0.5 is added, about 229 Hz at this rate, so
    // there is a clear pitch to follow and the peak stays near 0.6.
    for (int i = 0; i < input.getNumSamples(); ++i)
      for (int ch = 0; ch < 2; ++ch)
        input.setSample(ch, i, input.getSample(ch, i) * 0.25f + 0.5f * std::sin(0.03f * static_cast<float>(i)));
    const auto run = [&] {
      std::vector<float> out;
      std::vector<double> values;
      // New for each run, so the scratch buffers cannot carry anything over; whatever differs must
      // come from the processor.
      Processor::BlockWork work;
      work.prepare(2, 512);
      for (int start = 0; start < input.getNumSamples(); start += 512) {
        juce::AudioBuffer<float> block(2, 512);
        for (int ch = 0; ch < 2; ++ch) block.copyFrom(ch, 0, input, ch, start, 512);
        Processor::BlockContext context;
        context.block = &block;
        context.work = &work;
        // Calls the vocal sections directly, so the later sections of the chain do not take part.
        p.runVocalSections(context);
        for (int ch = 0; ch < 2; ++ch) {
          // The dry reference is compared as well, since later sections receive it along with the
          // processed block.
          out.insert(out.end(), block.getReadPointer(ch), block.getReadPointer(ch) + 512);
          out.insert(out.end(), work.dryReference.getReadPointer(ch), work.dryReference.getReadPointer(ch) + 512);
        }
        values.insert(values.end(), {context.studioGainReductionDb, context.pitch.frequencyHz,
                                     context.key.confidence, static_cast<double>(context.studioFactor)});
      }
      return std::make_pair(out, values);
    };
    // The first run starts from a reset too, so both runs have the same starting point and not one
    // fresh from preparation.
    p.reset();
    const auto first = run();
    p.reset();
    const auto second = run();
    // Asserted because the byte comparison below uses the first run's length for both.
    ASSERT_EQ(first.first.size(), second.first.size());
    // Compares bytes, which is stricter than ==: even 0 and -0 would count as different.
    EXPECT_EQ(std::memcmp(first.first.data(), second.first.data(), first.first.size() * sizeof(float)), 0);
    EXPECT_EQ(first.second, second.second);
  }
}
