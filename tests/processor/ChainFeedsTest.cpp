/*
 * Feeds synthetic blocks through the processor's per-block steps around the audio chain and checks
 * what they leave in the block and in the processor's state. A test prepares a processor, arms a
 * learn, a capture or a gain plan, fills a buffer, wraps it in a context with a position and runs
 * it. Some tests run just the step before the chain, or put their own work between the steps
 * before and after it. Learns and captures are started by requests that take effect inside a
 * block, so state is read after a block has run. Where the timer has a part, the test plays it by
 * setting the same atomics.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tests/processor/ChainFeedsTestAccess.h"
#include "tests/support/AllocationTrap.h"
#include "tests/support/TestSignals.h"

namespace {

using Access = ChainFeedsTestAccess;
using Processor = CorvaneMelodrixAudioProcessor;
using corvane::test::setParameter;

class ChainFeedsTest : public ::testing::Test {
 protected:
  // JUCE has to be initialised before a processor is built and shut down after it is gone; a
  // fixture member spans the whole test body.
  juce::ScopedJuceInitialiser_GUI juce;
};

/** Fills every channel of the block from a looping source, starting at `offset` into it. */
void fill(juce::AudioBuffer<float>& block, const std::vector<float>& source, std::size_t offset) {
  // All channels get the same samples, so a mono mean equals any one of them. The source wraps
  // around and must not be empty, as its size is the divisor.
  for (int ch = 0; ch < block.getNumChannels(); ++ch)
    for (int i = 0; i < block.getNumSamples(); ++i)
      block.setSample(ch, i, source[(offset + static_cast<std::size_t>(i)) % source.size()]);
}

/** Uniform noise of the given RMS in dBFS (uniform on [-a, a] has RMS a/sqrt(3)). */
std::vector<float> noiseAtRmsDb(double rmsDb, std::size_t frames, std::uint32_t seed) {
  // The peak passed on is sqrt(3) times the RMS: -20 dBFS gives about 0.173, -60 dBFS about
  // 0.00173.
  return corvane::test::whiteNoise(frames, std::sqrt(3.0) * std::pow(10.0, rmsDb / 20.0), seed);
}

TEST_F(ChainFeedsTest, ArmedLearnFedQuietNoiseGivesUpExactlyWhenThirtySecondsOfSamplesAreCounted) {
  // At 48 kHz, 30 s is 1,440,000 samples: 2812.5 blocks of 512, so the learn gives up in block
  // 2813, but exactly 3000 blocks of 480. The last two rows also divide evenly, into 3000 and 5625
  // blocks.
  const struct {
    double rate;
    int block;
    bool music;
  } cases[] = {{48000.0, 512, false}, {48000.0, 480, true}, {44100.0, 441, false}, {768000.0, 4096, false}};
  for (const auto& row : cases) {
    SCOPED_TRACE(::testing::Message() << row.rate << " Hz, block " << row.block << (row.music ? ", music" : ", voice"));
    Processor p;
    Access::prepare(p, row.rate, row.block, 1);
    if (row.music)
      p.startMusicLearn(false);
    else
      p.startSourceLearn(true);
    auto& state = row.music ? p.musicLearnState : p.sourceLearnState;

    // -60 dBFS RMS stays below the -55 dBFS gate.
    const auto noise = noiseAtRmsDb(-60.0, 1 << 16, 7);
    const auto limit = static_cast<std::int64_t>(std::llround(30.0 * row.rate));
    // Rounded up, because the block in which the count reaches the limit is the one that gives up,
    // even if the limit falls in its middle.
    const std::int64_t blocksToLimit = (limit + row.block - 1) / row.block;
    juce::AudioBuffer<float> block(1, row.block);
    for (std::int64_t b = 0; b < blocksToLimit; ++b) {
      // Checked before each block, the final one included. Together with the check after the loop
      // this pins the change of state to that one block.
      ASSERT_EQ(state.load(), 1) << "block " << b;
      fill(block, noise, static_cast<std::size_t>(b * row.block));
      auto context = Access::context(block, b * row.block);
      Access::runBefore(p, context);
    }
    EXPECT_EQ(state.load(), 4);
    EXPECT_EQ((row.music ? p.musicLearnProgress : p.sourceLearnProgress).load(), 1.0f);
    EXPECT_FALSE((row.music ? p.musicLearnArmed : p.sourceLearnArmed).load());
    if (row.music) {
      // Giving up must not leave a key behind that was guessed from noise.
      EXPECT_EQ(p.detectedKey.load(), -1);
    }
  }
}

// A learn waits in state 1 until the level passes its gate and is in state 2 once it measures. The
// gate lies between -60 and -50 dBFS. The sine's peak of 0.1414 is an RMS of 0.1, or -20 dBFS. NaN
// and infinity must leave the learn waiting, since one such sample would spoil every sum it
// enters.
TEST_F(ChainFeedsTest, SignalAtVoiceLevelStartsLearningInTheFirstBlockAndNonFiniteSamplesNeverOpenTheGate) {
  const auto nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* name;
    std::vector<float> signal;
    int expectedState;
  } cases[] = {
      {"-50 dBFS noise", noiseAtRmsDb(-50.0, 512, 3), 2},
      {"-20 dBFS sine", corvane::test::sine(220.0, 48000.0, 512, 0.1414), 2},
      {"-60 dBFS noise", noiseAtRmsDb(-60.0, 512, 3), 1},
      {"NaN", std::vector<float>(512, nan), 1},
      {"infinity", std::vector<float>(512, std::numeric_limits<float>::infinity()), 1},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Both kinds of learn must treat the level in the same way, so each signal is tried on a fresh
    // processor for each.
    for (bool music : {false, true}) {
      Processor p;
      Access::prepare(p, 48000.0, 512, 2);
      music ? p.startMusicLearn(false) : p.startSourceLearn(false);
      juce::AudioBuffer<float> block(2, 512);
      fill(block, row.signal, 0);
      auto context = Access::context(block, 0);
      Access::runBefore(p, context);
      EXPECT_EQ((music ? p.musicLearnState : p.sourceLearnState).load(), row.expectedState) << "music " << music;
    }
  }
}

/** A vowel-like tone: 180 Hz with its first harmonics, about -20 dBFS RMS. */
std::vector<float> voice(std::size_t frames, double rate) {
  std::vector<float> out(frames);
  for (std::size_t n = 0; n < frames; ++n) {
    // The three partials add up to an RMS of about 0.081, or -21.8 dBFS, far above the gate, and
    // their sum cannot exceed 0.175.
    const double t = static_cast<double>(n) / rate;
    out[n] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 180 * t) +
                                0.05 * std::sin(2 * std::numbers::pi * 360 * t) +
                                0.025 * std::sin(2 * std::numbers::pi * 540 * t));
  }
  return out;
}

TEST_F(ChainFeedsTest, VoiceLearnPublishesItsResultAndWaitsForTheTimerOnlyWhenItIsToBeApplied) {
  for (bool autoApply : {true, false}) {
    SCOPED_TRACE(autoApply ? "auto-apply" : "publish only");
    Processor p;
    Access::prepare(p, 48000.0, 512, 1);
    p.startSourceLearn(autoApply);
    const auto signal = voice(48000 * 7, 48000.0);
    juce::AudioBuffer<float> block(1, 512);
    int blocks = 0;
    // Stops at the block that completes the learn. The limit of 656 blocks, just under 7 s, keeps
    // a learn that does not finish from looping for ever; the assertion after the loop tells the
    // two cases apart.
    for (; blocks < 48000 * 7 / 512 && p.sourceLearnProgress.load() < 1.0f; ++blocks) {
      fill(block, signal, static_cast<std::size_t>(blocks) * 512);
      auto context = Access::context(block, blocks * 512);
      Access::runFeeds(p, context);
    }
    ASSERT_EQ(p.sourceLearnProgress.load(), 1.0f) << "the learn never finished";
    EXPECT_GT(blocks, 5 * 48000 / 512 - 2);  // five seconds of loud input are measured
    EXPECT_NE(p.sourceLearnResult.profileIndex.load(), 0);
    // Equal numbers show that the published result belongs to the latest start and not to an
    // earlier one.
    EXPECT_EQ(p.sourceLearnCompletedGeneration.load(), p.sourceLearnGeneration.requested.load());
    // With auto-apply the result stays pending and the state stays 2 until the timer has applied
    // it. Without it there is nothing to wait for, and the state returns to 0 within the block.
    EXPECT_EQ(p.sourceLearnResultPending.load(), autoApply);
    EXPECT_EQ(p.sourceLearnState.load(), autoApply ? 2 : 0);
  }
}

TEST_F(ChainFeedsTest, StopRequestDisarmsTheLearnAndAnotherStartArmsItAgain) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  p.startSourceLearn(true);
  // The noise below is loud enough to open the gate, so state 0 afterwards shows that the stop is
  // served before the level is looked at.
  p.cancelSourceLearn();
  juce::AudioBuffer<float> block(1, 512);
  fill(block, noiseAtRmsDb(-20.0, 512, 1), 0);
  auto context = Access::context(block, 0);
  Access::runBefore(p, context);
  EXPECT_FALSE(p.sourceLearnArmed.load());
  EXPECT_FALSE(p.sourceLearnStopRequest.load());
  EXPECT_EQ(p.sourceLearnState.load(), 0);

  p.startSourceLearn(true);
  Access::runBefore(p, context);
  EXPECT_EQ(p.sourceLearnState.load(), 2);
  // The block adopts the number of the latest start, by which a restarted learn is told from the
  // cancelled one.
  EXPECT_EQ(p.sourceLearnGeneration.current.load(), p.sourceLearnGeneration.requested.load());
}

// Up to an amount of 70 the strength rises as amount / 70 and the timing stays soft. Above it the
// strength stays 1 and the timing moves in a straight line to its hard end at 100. At 85, halfway,
// retune is 60 - 57 / 2 = 31.5 ms, hysteresis 28 - 22 / 2 = 17 cents and note hold 18 / 2 = 9 ms.
// An amount of exactly 70 is still soft.
TEST_F(ChainFeedsTest, CorrectionSettingsFollowTheAmountBetweenSoftAndHardBehaviour) {
  const struct {
    float amount;
    int hardMode;
    double strength, retuneMs, hysteresisCents, noteHoldMs;
  } cases[] = {
      {0.0f, 0, 0.0, 60.0, 28.0, 18.0}, {35.0f, 0, 0.5, 60.0, 28.0, 18.0}, {70.0f, 0, 1.0, 60.0, 28.0, 18.0},
      {85.0f, 1, 1.0, 31.5, 17.0, 9.0}, {100.0f, 1, 1.0, 3.0, 6.0, 0.0},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.amount);
    Processor p;
    Access::prepare(p, 48000.0, 256, 1);
    setParameter(p, "amount", row.amount);
    juce::AudioBuffer<float> block(1, 256);
    // The settings must reach the planner on a silent block too, so that they are in place when
    // the singing starts.
    block.clear();
    auto context = Access::context(block, 0);
    Access::runBefore(p, context);
    const auto& s = p.vocalAnalyzer.planner().settings();
    EXPECT_EQ(s.hardMode, row.hardMode);
    EXPECT_NEAR(s.strength, row.strength, 1e-6);
    EXPECT_NEAR(s.retuneMs, row.retuneMs, 1e-4);
    EXPECT_NEAR(s.hysteresisCents, row.hysteresisCents, 1e-4);
    EXPECT_NEAR(s.noteHoldMs, row.noteHoldMs, 1e-4);
    EXPECT_NEAR(s.vibratoKeep, 4.0 / 9.0, 1e-6);  // `vibrato` 5 by default
    EXPECT_EQ(s.transitionCentsPerSecond, 850.0);
    EXPECT_EQ(s.confidenceThreshold, 0.65);
    EXPECT_EQ(s.confidenceRamp, 0.18);
  }
}

TEST_F(ChainFeedsTest, KeyChoiceFixesTheScaleOnceAndAutoFollowsTheDetectedKey) {
  Processor p;
  Access::prepare(p, 48000.0, 256, 1);
  juce::AudioBuffer<float> block(1, 256);
  block.clear();
  auto context = Access::context(block, 0);

  setParameter(p, "key", 5.0f);  // E
  setParameter(p, "scale", 2.0f);
  Access::runBefore(p, context);
  // The parameter keeps 0 for automatic, so a root is one less than the choice: 5 becomes 4.
  EXPECT_EQ(p.vocalAnalyzer.planner().scale().root(), 4);
  EXPECT_EQ(p.vocalAnalyzer.planner().scale().kind(), corvane::dsp::ScaleKind::NaturalMinor);
  EXPECT_FALSE(p.vocalAnalyzer.autoKey());

  // The same choice again is not handed over again: a scale set meanwhile stays.
  p.vocalAnalyzer.setScale(corvane::dsp::Scale(0, corvane::dsp::ScaleKind::Major));
  // Handing the scale over on every block would put E minor back here; root 0 shows that just a
  // changed choice is passed on.
  Access::runBefore(p, context);
  EXPECT_EQ(p.vocalAnalyzer.planner().scale().root(), 0);

  setParameter(p, "key", 0.0f);
  Access::runBefore(p, context);
  EXPECT_TRUE(p.vocalAnalyzer.autoKey());
}

TEST_F(ChainFeedsTest, CaptureFeedSkipsTheBlocksInWhichTheTimerHoldsTheTryLock) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 2);
  setParameter(p, "capture_source", 0.0f);  // Vocal
  p.beginPerformanceCapture();
  ASSERT_EQ(p.captureState.load(), 1);
  const auto signal = voice(512 * 8, 48000.0);
  juce::AudioBuffer<float> block(2, 512);
  std::int64_t position = 0;
  // The position advances whether or not the capture accepted the block, as it would in a running
  // stream.
  const auto runBlock = [&] {
    fill(block, signal, static_cast<std::size_t>(position));
    auto context = Access::context(block, position);
    Access::runFeeds(p, context);
    position += 512;
  };

  // The first block both consumes the begin request and counts its own 512 samples, so the start
  // of the performance is not lost.
  runBlock();
  EXPECT_FALSE(p.captureBeginRequest.load());
  EXPECT_EQ(p.capturedSampleCount.load(), 512);
  EXPECT_EQ(p.vocalTakeLength.load(), 512);

  p.captureTryLock.store(1);  // as the timer does while it finalises
  // The audio side must not wait for the lock. It leaves the block out altogether, so neither the
  // count nor the take grows and these 512 samples are not made up for later.
  runBlock();
  EXPECT_EQ(p.capturedSampleCount.load(), 512);
  EXPECT_EQ(p.vocalTakeLength.load(), 512);

  p.captureTryLock.store(0);
  runBlock();
  EXPECT_EQ(p.capturedSampleCount.load(), 1024);
  EXPECT_EQ(p.vocalTakeLength.load(), 1024);
  EXPECT_FLOAT_EQ(p.capturedSeconds.load(), 1024.0f / 48000.0f);
  // The feed gives the lock back at the end of a block; keeping it would shut the timer out.
  EXPECT_EQ(p.captureTryLock.load(), 0);
}

TEST_F(ChainFeedsTest, PausedFileStopsLearningAndCapturing) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  p.fileLoaded.store(true);  // a file is attached but the transport does not play
  p.startSourceLearn(false);
  juce::AudioBuffer<float> block(1, 512);
  fill(block, noiseAtRmsDb(-20.0, 512, 4), 0);
  auto context = Access::context(block, 0, false);
  // At -20 dBFS this noise would move the learn to state 2 at once, so a state of 1 shows that the
  // block was not fed at all.
  Access::runFeeds(p, context);
  EXPECT_FALSE(Access::liveFeedsOn(p));
  EXPECT_EQ(p.sourceLearnState.load(), 1);
  p.fileLoaded.store(false);
}

/** A take of three 200 Hz "words" 6 dB apart over silence, with its pitch track. */
std::vector<float> wordsTake(double rate) {
  std::vector<float> take(static_cast<std::size_t>(3.0 * rate), 0.0f);
  // Each row holds start and end in seconds and the level in dBFS RMS; sqrt(2) then turns the
  // level into the sine's peak.
  const double words[][3] = {{0.2, 0.8, -26.0}, {1.1, 1.7, -20.0}, {2.0, 2.6, -14.0}};
  for (const auto& w : words) {
    const double amplitude = std::sqrt(2.0) * std::pow(10.0, w[2] / 20.0);
    for (auto n = static_cast<std::size_t>(w[0] * rate); n < static_cast<std::size_t>(w[1] * rate); ++n)
      take[n] =
          static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * 200.0 * static_cast<double>(n) / rate));
  }
  return take;
}

TEST_F(ChainFeedsTest, VocalPlanGainsGlideInAndThenFollowTheEventGainsSampleBySample) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  const auto take = wordsTake(48000.0);
  const auto pitch = Processor::analyseTakePitch(take, 48000.0);
  // The 0.01 s matches the 480 samples at 48 kHz by which the pitch track gains a frame.
  const auto summary = p.vocalMixPlan.build(take, 48000.0, pitch, 0.01, {});
  ASSERT_TRUE(summary.built);
  ASSERT_FALSE(p.vocalMixPlan.spans().empty());
  // Sets by hand what a finished vocal capture would leave behind, so that the feed accepts the
  // plan without a capture being run.
  p.captureState.store(2);
  p.captureProfile.store(0);
  p.captureResultReady.store(true);

  // Inside the loudest word the event gain is steady: the weight's 30 ms glide is all that moves.
  const std::int64_t start = static_cast<std::int64_t>(2.1 * 48000.0);
  const double e = p.vocalMixPlan.eventGainDbAt(start);
  ASSERT_NE(e, 0.0);
  juce::AudioBuffer<float> block(1, 512);
  block.clear();
  // With an input of 1 each output sample is the applied gain itself.
  for (int i = 0; i < 512; ++i) block.setSample(0, i, 1.0f);
  auto context = Access::context(block, start);
  context.snapshot.premixEnabled = true;
  Access::runFeeds(p, context);
  // One-pole smoothing with a time constant of 1440 samples: after i + 1 samples the weight is 1 -
  // c3^(i + 1), about 0.0007 at i = 0 and 0.30 at i = 511. The weight scales the gain in dB, not
  // the linear factor.
  const double c3 = std::exp(-1.0 / (0.03 * 48000.0));
  for (int i : {0, 100, 511}) {
    ASSERT_EQ(p.vocalMixPlan.eventGainDbAt(start + i), e);
    const double weight = 1.0 - std::pow(c3, i + 1);
    EXPECT_NEAR(block.getSample(0, i), std::pow(10.0, weight * e / 20.0), 1e-5) << i;
  }

  // Settled (weight 1 within 1e-6 after 0.5 s), every sample carries the plan's gain at its own
  // position, ramps included.
  std::int64_t position = start + 512;
  // 47 blocks are 24064 samples, almost 17 time constants. The buffer is not refilled between
  // them, as just the weight matters here and not the output.
  for (int b = 0; b < 47; ++b, position += 512) {
    auto settle = Access::context(block, position);
    settle.snapshot.premixEnabled = true;
    Access::runFeeds(p, settle);
  }
  // The block straddles the word's end at sample 124800 with 256 samples on either side. This
  // steps back 832 samples from where the settling stopped, so the gain must come from the
  // position and not from a running state.
  const std::int64_t across = static_cast<std::int64_t>(2.6 * 48000.0) - 256;  // the word's end ramp
  for (int i = 0; i < 512; ++i) block.setSample(0, i, 1.0f);
  auto last = Access::context(block, across);
  last.snapshot.premixEnabled = true;
  Access::runFeeds(p, last);
  for (int i = 0; i < 512; ++i)
    ASSERT_NEAR(block.getSample(0, i), std::pow(10.0, p.vocalMixPlan.eventGainDbAt(across + i) / 20.0), 1e-4) << i;
}

TEST_F(ChainFeedsTest, CaptureLockoutLeavesTheBlockAtUnityGain) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  const auto take = wordsTake(48000.0);
  ASSERT_TRUE(p.vocalMixPlan.build(take, 48000.0, Processor::analyseTakePitch(take, 48000.0), 0.01, {}).built);
  // Plan, state and result are all in place, so the lockout is the one thing that keeps the gain
  // from being applied.
  p.captureState.store(2);
  p.captureResultReady.store(true);
  // Gains left over from earlier blocks. The lockout must drop them at once, because a glide back
  // to zero would already colour the first samples.
  p.levelerGainDb = 3.0f;
  p.planWeight = 0.5f;
  p.captureLockout.store(true);
  juce::AudioBuffer<float> block(1, 512);
  for (int i = 0; i < 512; ++i) block.setSample(0, i, 0.5f);
  auto context = Access::context(block, static_cast<std::int64_t>(2.1 * 48000.0));
  context.snapshot.premixEnabled = true;
  Access::runFeeds(p, context);
  for (int i = 0; i < 512; ++i) ASSERT_EQ(block.getSample(0, i), 0.5f) << i;
  EXPECT_EQ(p.levelerGainDb, 0.0f);
  EXPECT_EQ(p.planWeight, 0.0f);
  p.captureLockout.store(false);
}

TEST_F(ChainFeedsTest, SegmentsPartitionTheBlockAndCarryTheDryInputAndTheHitMapGains) {
  // A block of one sample and one of the full prepared size are the two ends of the range the
  // segments have to cover without a gap or an overlap.
  for (const int n : {1, 512}) {
    for (bool monitoring : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "block " << n << (monitoring ? ", monitoring" : ""));
      Processor p;
      Access::prepare(p, 48000.0, 512, 2);
      juce::AudioBuffer<float> block(2, n);
      const auto input = noiseAtRmsDb(-20.0, static_cast<std::size_t>(n), 9);
      fill(block, input, 0);
      auto context = Access::context(block, 0);
      context.monitoring = monitoring;
      Access::runBefore(p, context);
      // What conditioning would do between the copy and the segments: halve the block.
      block.applyGain(0.5f);
      // Written between the two steps, where the test stands in for the chain; the step after it
      // must carry each value to the segment gains at the same index.
      for (int i = 0; i < n; ++i) p.hitMapGainDb[static_cast<std::size_t>(i)] = 0.25f;
      Access::runAfter(p, context);
      for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i) {
          // The dry reference was copied before the halving, so it holds the untouched input. When
          // monitoring, the listener gets that input back in the block and the processed signal
          // moves to the shadow buffer. Halving a float is exact, so equality can be asked for.
          ASSERT_EQ(p.dryReferenceBuffer.getSample(ch, i), input[static_cast<std::size_t>(i)]);
          ASSERT_EQ(block.getSample(ch, i),
                    monitoring ? input[static_cast<std::size_t>(i)] : 0.5f * input[static_cast<std::size_t>(i)]);
          if (monitoring) {
            ASSERT_EQ(p.bypassShadowBuffer.getSample(ch, i), 0.5f * input[static_cast<std::size_t>(i)]);
          }
          ASSERT_EQ(p.hitMapSegmentGainDb[static_cast<std::size_t>(i)], 0.25f);
        }
    }
  }
}

TEST_F(ChainFeedsTest, PlayingFilePositionAddressesTheBlockInsteadOfTheDeviceTime) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 1);
  juce::AudioBuffer<float> block(1, 512);
  block.clear();
  auto context = Access::context(block, 987654321);  // the device's running sample count
  context.filePlaying = true;
  context.filePositionSeconds = 1.5;
  Access::runBefore(p, context);
  EXPECT_TRUE(context.hasPosition);
  // 1.5 s at 48 kHz is sample 72000. Without a playing file, as in the second context, the
  // device's own count stays.
  EXPECT_EQ(context.position, 72000);

  auto live = Access::context(block, 987654321);
  Access::runBefore(p, live);
  EXPECT_EQ(live.position, 987654321);
}

TEST_F(ChainFeedsTest, FeedsAllocateNothingWhileLearnsAndACaptureRun) {
  Processor p;
  Access::prepare(p, 48000.0, 512, 2);
  setParameter(p, "capture_source", 0.0f);
  setParameter(p, "reference_enable", 1.0f);
  setParameter(p, "reference_depth", 50.0f);
  p.referencePitchMedianCents.store(12.0f);
  p.beginPerformanceCapture();
  p.startSourceLearn(true);
  const auto signal = voice(48000 * 20, 48000.0);
  juce::AudioBuffer<float> block(2, 512);
  std::int64_t position = 0;
  const auto runBlock = [&] {
    fill(block, signal, static_cast<std::size_t>(position));
    auto context = Access::context(block, position);
    context.snapshot.premixEnabled = true;
    Access::runFeeds(p, context);
    position += 512;
  };
  // Runs outside the trap, so that work done once for the first block, such as serving the begin
  // request, is not counted.
  runBlock();  // warm-up

  corvane::test::AllocationTrap trap;
  // Nineteen seconds: the voice learn completes (5 s of signal), then a music learn is started
  // between blocks and its closing estimate runs inside a block (12 s later).
  for (int b = 0; b < 19 * 48000 / 512; ++b) {
    runBlock();
    // The test for state 0 starts the music learn a single time. Once it runs its state is no
    // longer 0, and later blocks pass this by.
    if (p.sourceLearnResultPending.load() && p.musicLearnState.load() == 0) {
      // What the timer does between blocks; it only stores atomics.
      p.sourceLearnResultPending.store(false);
      p.sourceLearnState.store(3);
      p.startMusicLearn(false);
    }
  }
  // Covers all 1781 blocks, including the one that closes each learn and the start made between
  // blocks.
  EXPECT_EQ(trap.count(), 0u);
  EXPECT_EQ(p.sourceLearnState.load(), 3);
  EXPECT_EQ(p.musicLearnProgress.load(), 1.0f);
  // 912384 samples were fed with the warm-up, so the bound tolerates two missing blocks but not
  // three.
  EXPECT_GT(p.vocalTakeLength.load(), 19 * 48000 - 1024);
  EXPECT_EQ(p.captureState.load(), 1);
}

}  // namespace
