// The vocal section of the chain, driven routine by routine on a processor whose vocal stages are
// prepared as preparation leaves them.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/support/AllocationTrap.h"

using Processor = CorvaneMelodrixAudioProcessor;

class VocalSectionTest : public ::testing::Test {
 protected:
  static constexpr double kRate = 48000.0;
  static constexpr int kBlock = 512;

  void SetUp() override { processor = std::make_unique<Processor>(); }

  /** The vocal stages, the expander, the analyser and both oversamplers, prepared for the rate,
      the block size and the channel count. */
  void prepare(int channels) {
    Processor& p = *processor;
    p.currentSampleRate = kRate;
    p.maxBlockSize = kBlock;
    p.conditioner.prepare(kRate);
    p.expander.prepare(kRate);
    p.studioChain.prepare(kRate);
    p.vocalDynamics.prepare(kRate);
    p.deEsser.prepare(kRate);
    p.classicAnalog.prepare(kRate);
    p.vocalOverdrive.prepare(kRate);
    p.studioChainRate = kRate;
    p.timingHumanizer.prepare(kRate, kBlock);
    p.aurelleEngine.prepare(kRate, kBlock, static_cast<std::size_t>(channels));
    p.resonanceSuppressor.prepare(kRate);
    p.keyScaleStage.prepare(kRate);
    p.masterBass.prepare(kRate);
    p.loudnessMatcher.prepare(kRate);
    p.spatialImager.prepare(kRate, kBlock);
    p.sideHarmonicEnhancer.prepare(kRate);
    p.vocalAnalyzer.prepare(kRate, 1024, 128);
    using Os = juce::dsp::Oversampling<float>;
    p.oversampler2x = std::make_unique<Os>(channels, 1, Os::filterHalfBandFIREquiripple, true, true);
    p.oversampler4x = std::make_unique<Os>(channels, 2, Os::filterHalfBandFIREquiripple, true, true);
    p.oversampler2x->initProcessing(kBlock);
    p.oversampler4x->initProcessing(kBlock);
    p.oversamplerChannels = channels;
    p.oversampler2xLatency = static_cast<int>(std::lround(p.oversampler2x->getLatencyInSamples()));
    p.oversampler4xLatency = static_cast<int>(std::lround(p.oversampler4x->getLatencyInSamples()));
    p.stageActive = {};
    p.lastPremixEnabled = false;
  }

  void set(const char* id, float plain) {
    auto* parameter = processor->parameterState.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
  }

  static Processor::BlockContext contextFor(juce::AudioBuffer<float>& buffer, int numSamples,
                                            const Processor::RoutingSnapshot& snapshot) {
    Processor::BlockContext context;
    context.block = &buffer;
    context.numSamples = numSamples;
    context.numChannels = buffer.getNumChannels();
    context.snapshot = snapshot;
    context.working = &buffer;
    return context;
  }

  // The vocal steps of one block, in chain order, on the block itself.
  void runVocalSteps(juce::AudioBuffer<float>& buffer, const Processor::RoutingSnapshot& snapshot,
                     int numSamples = -1) {
    Processor& p = *processor;
    auto context = contextFor(buffer, numSamples < 0 ? buffer.getNumSamples() : numSamples, snapshot);
    p.preConditioningCount = context.numSamples <= p.maxBlockSize ? context.numSamples : 0;
    applyVocalSettings(context);
    p.runPremix(context);
    p.runStudioChain(context);
    p.runVocalCharacter(context);
    runTimingHumaniser(context);
  }

  static corvane::dsp::VocalDynamicsV2Settings dynamicsTargets(const Processor& p,
                                                               const Processor::RoutingSnapshot& snapshot) {
    return p.studioChainTargets(snapshot).vocalDynamics;
  }
  static corvane::dsp::MasterBassStageSettings masterBassTargets(const Processor& p,
                                                                 const Processor::RoutingSnapshot& snapshot) {
    return p.studioChainTargets(snapshot).masterBass;
  }
  static corvane::dsp::DeEsserSettings deEsserTargets(const Processor& p, const Processor::RoutingSnapshot& snapshot) {
    return p.studioChainTargets(snapshot).deEsser;
  }
  static corvane::dsp::SpatialImagerSettings imagerTargets(const Processor& p,
                                                           const Processor::RoutingSnapshot& snapshot) {
    return p.studioChainTargets(snapshot).spatialImager;
  }
  // The settings the front and stereo sections apply for a block; the studio chain's stages take
  // theirs as it runs.
  void applyVocalSettings(Processor::BlockContext& context) {
    processor->applyPremixSettings(context);
    processor->applyStereoStageTargets(processor->studioChainTargets(context.snapshot));
  }
  void runPremix(Processor::BlockContext& context) { processor->runPremix(context); }
  void runStudioChain(Processor::BlockContext& context) { processor->runStudioChain(context); }
  void runVocalCharacter(Processor::BlockContext& context) { processor->runVocalCharacter(context); }
  // The humaniser reads the live tempo the front section left in the context.
  void runTimingHumaniser(Processor::BlockContext& context) {
    context.tempo = processor->vocalAnalyzer.tempo();
    processor->runTimingHumaniser(context);
  }

  juce::ScopedJuceInitialiser_GUI juce;
  std::unique_ptr<Processor> processor;
};

namespace {

Processor::RoutingSnapshot premixSnapshot(bool premix, bool profile) {
  Processor::RoutingSnapshot snapshot;
  snapshot.premixEnabled = premix;
  snapshot.masteringProfileApplied = profile;
  return snapshot;
}

void fill(juce::AudioBuffer<float>& buffer, const std::vector<float>& source, std::size_t start, int numSamples) {
  for (int c = 0; c < buffer.getNumChannels(); ++c)
    for (int i = 0; i < numSamples; ++i)
      buffer.setSample(c, i, source[(start + static_cast<std::size_t>(i)) % source.size()]);
}

// A bright, buzzy vocal stand-in: a 220 Hz sawtooth with a resonant 2.4 kHz ring and a little noise.
std::vector<float> buzzyVoice(std::size_t frames) {
  std::vector<float> x(frames);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / 48000.0;
    const double saw = 2.0 * (t * 220.0 - std::floor(t * 220.0 + 0.5));
    x[i] = static_cast<float>(0.25 * saw + 0.2 * std::sin(2.0 * std::numbers::pi * 2400.0 * t) + 0.02 * noise(rng));
  }
  return x;
}

}  // namespace

//==================================================================================================
// Settings handed to the studio stages

TEST_F(VocalSectionTest, VocalDynamicsTakeOneOfTwoSettingSets) {
  // Expected values worked out by hand from the two columns, with o = opto/100,
  // T = target level clamped to -24..-12 and q = clamp((-18 - T)/4, 0, 1).
  struct Case {
    bool premix, profile;
    float opto, targetLevel, highPass, transient;
    bool enabled;
    double autoTarget, t1, r1, k1, a1, rel1, range1, t2, r2, k2, a2, rel2, range2, sidechain, crest, mix;
    bool makeup;
    double makeupWeight, maxMakeup;
  };
  const Case cases[] = {
      // o = 0.5, T = -18 (q = 0), side chain 1.5 x 65 = 97.5 Hz
      {true, false, 50,  -18, 65, 0.8f, true, -15,  -10.5, 1.9,  11,   2.4, 135,
       1.8,  -15,   1.4, 13,  37, 460,  1.4,  97.5, 0.5,   0.92, true, 1,   6},
      // the same controls with pre-mix off: the set stays, the stage is off
      {false, false, 50,  -18, 65, 0.8f, false, -15,  -10.5, 1.9,  11,   2.4, 135,
       1.8,   -15,   1.4, 13,  37, 460,  1.4,   97.5, 0.5,   0.92, true, 1,   6},
      // o = 1, T = -24 (q = 1), side chain capped at 150 Hz
      {true, false, 100, -24, 160, 0.8f, true, -21, -14,  2.8,  11,   2.0, 180,
       2.8,  -19,   1.8, 13,  32,  580,  2.2,  150, 0.58, 0.88, true, 1,   6},
      // o = 0 switches the stage off; T = -12 (q = 0); side chain floored at 90 Hz
      {true, false, 0, -12, 35, 0.8f, false, -9, -7,   1,    11,   2.8, 90,
       0.8,  -11,   1, 13,  42, 340,  0.6,   90, 0.58, 0.96, true, 1,   6},
      // T = -20: q = 0.5 raises the crest weight by 0.08
      {true, false, 50,  -20, 65, 0.8f, true, -17,  -10.5, 1.9,  11,   2.4, 135,
       1.8,  -15,   1.4, 13,  37, 460,  1.4,  97.5, 0.58,  0.92, true, 1,   6},
      // mastering profile, o = 0.5: off whatever the opto amount, crest from the profile's transients
      {true, true, 50,    -18, 65, 0.8f, false, -14, -5.5, 1.6,  8,     4, 135,
       1.75, -12,  1.275, 10,  70, 430,  1.25,  90,  0.8,  0.88, false, 0, 0},
      // mastering profile, o = 0, transients below and above the crest range
      {true, true, 0, -18, 65, 0.5f, false, -14, -2.5, 1,    8,     4, 95,
       0.75, -9,   1, 10,  70, 360,  0.5,   90,  0.65, 0.88, false, 0, 0},
      {true, true, 100,  -18, 65, 0.95f, false, -14, -8.5, 2.2,  8,     4, 175,
       2.75, -15,  1.55, 10,  70, 500,   2.0,   90,  0.9,  0.88, false, 0, 0},
  };
  constexpr double kTolerance = 1e-5;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "opto " << c.opto << " target " << c.targetLevel << " profile " << c.profile
                                    << " premix " << c.premix);
    set("opto_amount", c.opto);
    set("target_level", c.targetLevel);
    set("high_pass", c.highPass);
    processor->masteringProfileTransient.store(c.transient);
    const auto d = dynamicsTargets(*processor, premixSnapshot(c.premix, c.profile));
    EXPECT_EQ(d.enabled, c.enabled);
    EXPECT_EQ(d.inputDb, 0.0);
    EXPECT_TRUE(d.autoThreshold);
    EXPECT_NEAR(d.autoTargetDb, c.autoTarget, kTolerance);
    EXPECT_NEAR(d.stage1ThresholdDb, c.t1, kTolerance);
    EXPECT_NEAR(d.stage1Ratio, c.r1, kTolerance);
    EXPECT_NEAR(d.stage1KneeDb, c.k1, kTolerance);
    EXPECT_NEAR(d.stage1AttackMs, c.a1, kTolerance);
    EXPECT_NEAR(d.stage1ReleaseMs, c.rel1, kTolerance);
    EXPECT_NEAR(d.stage1RangeDb, c.range1, kTolerance);
    EXPECT_NEAR(d.stage2ThresholdDb, c.t2, kTolerance);
    EXPECT_NEAR(d.stage2Ratio, c.r2, kTolerance);
    EXPECT_NEAR(d.stage2KneeDb, c.k2, kTolerance);
    EXPECT_NEAR(d.stage2AttackMs, c.a2, kTolerance);
    EXPECT_NEAR(d.stage2ReleaseMs, c.rel2, kTolerance);
    EXPECT_NEAR(d.stage2RangeDb, c.range2, kTolerance);
    EXPECT_NEAR(d.sidechainHpHz, c.sidechain, kTolerance);
    EXPECT_NEAR(d.crestWeight, c.crest, kTolerance);
    EXPECT_NEAR(d.mix, c.mix, kTolerance);
    EXPECT_EQ(d.makeup, c.makeup);
    EXPECT_EQ(d.makeupWeight, c.makeupWeight);
    EXPECT_EQ(d.maxMakeupDb, c.maxMakeup);
    EXPECT_EQ(d.outputDb, 0.0);
  }
}

TEST_F(VocalSectionTest, MasterBassDeEsserAndImagerTargets) {
  auto& p = *processor;
  p.masteringProfileBassWeight.store(8.0f);  // above the shelf's 6.5 dB
  p.masteringProfileWarmth.store(-5.0f);     // below the bell's -3 dB
  const auto bass = masterBassTargets(p, premixSnapshot(true, true));
  EXPECT_TRUE(bass.enabled);
  EXPECT_EQ(bass.weightDb, 6.5);
  EXPECT_EQ(bass.tiltDb, -3.0);
  EXPECT_EQ(bass.freqHz, 120.0);
  EXPECT_EQ(bass.amount, 0.0);
  EXPECT_EQ(bass.maxBoostDb, 0.0);
  EXPECT_EQ(bass.maxCutDb, 0.0);
  EXPECT_TRUE(bass.adaptive);
  EXPECT_EQ(bass.targetDb, -12.0);
  EXPECT_NEAR(bass.lowSideSharePct, 0.222353322, 1e-9);
  EXPECT_FALSE(masterBassTargets(p, premixSnapshot(false, true)).enabled);
  EXPECT_FALSE(masterBassTargets(p, premixSnapshot(true, false)).enabled);
  p.masteringProfileBassWeight.store(-1.0f);
  EXPECT_EQ(masterBassTargets(p, premixSnapshot(true, true)).weightDb, 0.0);

  // De-esser amount: full strength at 70; an amount of 0 hands over 0.4 (and the stage is off).
  const struct {
    float amount;
    bool active;
    double expected;
  } deEss[] = {{0, false, 0.4}, {35, true, 0.5}, {70, true, 1.0}, {100, true, 1.0}};
  for (const auto& c : deEss) {
    set("deess_amount", c.amount);
    set("deess_freq", 7500);
    Processor::RoutingSnapshot snapshot;
    snapshot.deEsserActive = c.active;
    const auto d = deEsserTargets(p, snapshot);
    EXPECT_EQ(d.enabled, c.active) << c.amount;
    EXPECT_NEAR(d.amount, c.expected, 1e-6) << c.amount;
    EXPECT_EQ(d.frequencyHz, 7500.0);
    EXPECT_EQ(d.maxReductionDb, 6.0);
  }

  const double panDepths[] = {2.5, 3.0, 4.5, 6.0};
  for (int i = 0; i < 4; ++i) {
    set("pan_depth", static_cast<float>(i));
    set("spatial_width", 150);
    set("spatial_detect", 1);
    Processor::RoutingSnapshot snapshot;
    snapshot.spatialEnabled = true;
    const auto s = imagerTargets(p, snapshot);
    EXPECT_TRUE(s.enable);
    EXPECT_EQ(s.widthPct, 150.0);
    EXPECT_TRUE(s.detect);
    EXPECT_EQ(s.panDepthDb, panDepths[i]);
  }
}

TEST_F(VocalSectionTest, MessageThreadTargetsWaitForTheBlockInProgress) {
  auto& p = *processor;
  p.masteringProfileBassWeight.store(5.0f);
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  std::thread messageThread;
  {
    // The audio callback holds this lock around every block.
    const juce::ScopedLock block(p.getCallbackLock());
    messageThread = std::thread([&] {
      started = true;
      p.updateStudioChainTargets(premixSnapshot(true, true));
      done = true;
    });
    while (!started) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(done.load());
    EXPECT_FALSE(p.masterBass.settings().enabled);
  }
  messageThread.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(p.masterBass.settings().enabled);
  EXPECT_EQ(p.masterBass.settings().weightDb, 5.0);
}

//==================================================================================================
// Pre-mix expander

TEST_F(VocalSectionTest, CleanupAndNoiseFloorSetTheExpander) {
  // The expander opens 6 dB over the learned noise floor and reduces by at most cleanup × 16 dB
  // (its knee and ballistics are the stage's own, tested with it).
  const struct {
    float cleanup;
    float noiseFloor;
    double thresholdDb;
    double depthDb;
  } cases[] = {{100, -55, -49.0, 16.0}, {50, -55, -49.0, 8.0}, {0, -40, -34.0, 0.0}, {20, -80, -74.0, 3.2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "cleanup " << c.cleanup << ", noise floor " << c.noiseFloor);
    prepare(1);
    set("premix_enable", 1);
    set("noise_floor", c.noiseFloor);
    set("cleanup", c.cleanup);
    juce::AudioBuffer<float> buffer(1, kBlock);
    auto context = contextFor(buffer, kBlock, premixSnapshot(true, false));
    applyVocalSettings(context);
    EXPECT_NEAR(processor->expander.settings().thresholdDb, c.thresholdDb, 1e-4);
    EXPECT_NEAR(processor->expander.settings().depthDb, c.depthDb, 1e-4);
  }
}

TEST_F(VocalSectionTest, PremixSwitchedOnStartsTheExpanderFromRest) {
  prepare(1);
  set("cleanup", 100);
  set("noise_floor", -55);
  auto& p = *processor;
  juce::AudioBuffer<float> buffer(1, kBlock);
  const auto tone = std::vector<float>(kBlock, 0.0001f);  // far under the threshold
  for (int b = 0; b < 200; ++b) {
    fill(buffer, tone, 0, kBlock);
    runVocalSteps(buffer, premixSnapshot(true, false));
  }
  ASSERT_LT(p.expander.gainDb(), -15.0);

  // Off: the chain leaves the expander alone; on again: it starts open.
  runVocalSteps(buffer, premixSnapshot(false, false));
  EXPECT_LT(p.expander.gainDb(), -15.0);
  auto context = contextFor(buffer, kBlock, premixSnapshot(true, false));
  applyVocalSettings(context);
  EXPECT_EQ(p.expander.gainDb(), 0.0);
  EXPECT_EQ(p.expander.envelope(), 0.0);
  EXPECT_TRUE(p.lastPremixEnabled);
}

//==================================================================================================
// Optional stages

TEST_F(VocalSectionTest, OptionalStagesRestartWhenTheyBecomeActive) {
  // A stage switched off and on again must sound exactly like a copy of itself reset at that
  // moment, and not like one carrying on from where it stopped.
  enum Stage { aurelle, smooth, harmony };
  for (const Stage stage : {aurelle, smooth, harmony}) {
    SCOPED_TRACE(testing::Message() << "stage " << static_cast<int>(stage));
    SetUp();
    prepare(2);
    auto& p = *processor;
    p.detectedKey.store(9);
    p.detectedMode.store(2);
    p.keyConfidence.store(0.9f);
    const auto on = [&](bool active) {
      set("aurelle_amount", stage == aurelle && active ? 60.0f : 0.0f);
      set("smooth_enable", stage == smooth && active ? 1.0f : 0.0f);
      set("smooth_depth", 60);
      set("harmony_enable", stage == harmony && active ? 1.0f : 0.0f);
      set("harmony_amount", 80);
    };
    const auto voice = buzzyVoice(static_cast<std::size_t>(kBlock) * 40);
    juce::AudioBuffer<float> buffer(2, kBlock);
    Processor::RoutingSnapshot snapshot;
    const auto run = [&](std::size_t blockIndex) {
      fill(buffer, voice, blockIndex * kBlock, kBlock);
      auto context = contextFor(buffer, kBlock, snapshot);
      runVocalCharacter(context);
    };

    on(true);
    for (std::size_t b = 0; b < 30; ++b) run(b);
    on(false);
    run(30);
    EXPECT_FALSE(p.stageActive.aurelleEngine || p.stageActive.resonanceSuppressor || p.stageActive.keyScaleStage);

    // Compares the reactivated block with two copies of the stage taken while it was off: one
    // reset, one carrying on.
    const auto check = [&](auto& stageObject, auto&& configure, auto&& process) {
      using StageType = std::decay_t<decltype(stageObject)>;
      auto reset = std::make_unique<StageType>(stageObject);
      auto carried = std::make_unique<StageType>(stageObject);
      reset->reset();
      on(true);
      run(31);
      juce::AudioBuffer<float> withReset(2, kBlock), carriedOn(2, kBlock);
      fill(withReset, voice, 31 * kBlock, kBlock);
      fill(carriedOn, voice, 31 * kBlock, kBlock);
      configure(*reset);
      configure(*carried);
      process(*reset, withReset);
      process(*carried, carriedOn);
      bool sameAsReset = true, sameAsCarried = true;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) {
          sameAsReset = sameAsReset && buffer.getSample(c, i) == withReset.getSample(c, i);
          sameAsCarried = sameAsCarried && buffer.getSample(c, i) == carriedOn.getSample(c, i);
        }
      EXPECT_TRUE(sameAsReset);
      EXPECT_FALSE(sameAsCarried);  // the state the reset discards does change the sound
    };
    const auto linked = [](auto& s, juce::AudioBuffer<float>& b) {
      s.processLinked({b.getWritePointer(0), static_cast<std::size_t>(kBlock)},
                      {b.getWritePointer(1), static_cast<std::size_t>(kBlock)});
    };
    if (stage == aurelle)
      check(
          p.aurelleEngine, [&](auto& s) { s.setParameters(p.aurelleEngine.parameters()); },
          [](auto& s, juce::AudioBuffer<float>& b) {
            std::array<float*, 2> channels{b.getWritePointer(0), b.getWritePointer(1)};
            s.process(channels.data(), 2, kBlock);
          });
    if (stage == smooth)
      check(
          p.resonanceSuppressor, [&](auto& s) { s.setSettings(p.resonanceSuppressor.settings()); }, linked);
    if (stage == harmony)
      check(
          p.keyScaleStage,
          [&](auto& s) {
            s.setDetectedKey(9, corvane::analysis::MusicMode::Minor, 0.9);
            s.setSettings(p.keyScaleStage.settings());
          },
          linked);
    EXPECT_TRUE(p.stageActive.aurelleEngine || p.stageActive.resonanceSuppressor || p.stageActive.keyScaleStage);
  }
}

//==================================================================================================
// Timing humaniser

TEST_F(VocalSectionTest, HumaniserTakesTheLearnedTempoThenTheLiveOne) {
  // A live tempo of 120 BPM from a click track, for the cases that fall back to it.
  prepare(1);
  std::vector<float> clicks(static_cast<std::size_t>(12.0 * kRate), 0.0f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (std::size_t beat = 0; beat * 24000 < clicks.size(); ++beat)
    for (std::size_t i = 0; i < 240 && beat * 24000 + i < clicks.size(); ++i)
      clicks[beat * 24000 + i] = static_cast<float>(0.8 * noise(rng) * std::exp(-static_cast<double>(i) / 60.0));
  for (std::size_t i = 0; i < clicks.size(); i += 256)
    processor->vocalAnalyzer.process({clicks.data() + i, std::min<std::size_t>(256, clicks.size() - i)});
  const auto live = processor->vocalAnalyzer.tempo();
  ASSERT_TRUE(live.valid);
  EXPECT_NEAR(live.bpm, 120.0, 2.0);

  const struct {
    float learnedBpm, learnedConfidence;
    bool liveValid;
    int captureProfile;
    double amount, tempo, confidence;
  } cases[] = {
      {100, 0.8f, true, 0, 0.5, 100, 0.8},  // a learned tempo outranks the live one
      {100, 0.3f, true, 0, 0.0, 100, 0.3},  // too unsure to act on
      {100, 0.8f, true, 1, 0.0, 100, 0.8},  // only a vocal is humanised
      {0, 0.0f, true, 0, live.confidence >= 0.4 ? 0.5 : 0.0, live.bpm, live.confidence},  // the live estimate
      // From here on the live estimate is gone.
      {100, 0.8f, false, 0, 0.5, 100, 0.8},
      {0, 0.8f, false, 0, 0.0, 0, 0},  // no tempo at all
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "learned " << c.learnedBpm << " live " << c.liveValid << " profile "
                                    << c.captureProfile);
    if (!c.liveValid) processor->vocalAnalyzer.reset();
    processor->detectedBpm.store(c.learnedBpm);
    processor->bpmConfidence.store(c.learnedConfidence);
    processor->captureProfile.store(c.captureProfile);
    juce::AudioBuffer<float> buffer(1, kBlock);
    buffer.clear();
    auto context = contextFor(buffer, kBlock, {});
    runTimingHumaniser(context);
    const auto settings = processor->timingHumanizer.settings();
    EXPECT_NEAR(settings.amount, c.amount, 1e-6);
    EXPECT_NEAR(settings.tempoBpm, c.tempo, 1e-4);
    EXPECT_NEAR(settings.confidence, c.confidence, 1e-6);
  }
}

//==================================================================================================
// Studio chain and oversampling

TEST_F(VocalSectionTest, OversampledPathReturnsTheSignalDelayedByItsLatency) {
  // With every studio stage off the chain is the oversampler's round trip alone: the input
  // delayed by the oversampler's latency, within the filters' ripple.
  for (const int factor : {1, 2, 4}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    SetUp();
    prepare(2);
    auto& p = *processor;
    set("overdrive_mode", 0);
    p.oversamplingFactor.store(factor);
    const int latency = factor == 2 ? p.oversampler2xLatency : factor == 4 ? p.oversampler4xLatency : 0;
    std::vector<float> tone(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < tone.size(); ++i)
      tone[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * static_cast<double>(i) / kRate));
    juce::AudioBuffer<float> buffer(2, kBlock);
    double largestError = 0.0;
    for (int b = 0; b < 40; ++b) {
      fill(buffer, tone, static_cast<std::size_t>(b * kBlock), kBlock);
      auto context = contextFor(buffer, kBlock, premixSnapshot(false, false));
      applyVocalSettings(context);
      runStudioChain(context);
      if (b < 10) continue;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) {
          const auto k = static_cast<std::size_t>(b * kBlock + i - latency);
          largestError = std::max(largestError, static_cast<double>(std::abs(buffer.getSample(c, i) - tone[k])));
        }
    }
    EXPECT_EQ(p.studioChainRate, factor * kRate);
    EXPECT_LT(largestError, 0.005);
  }
}

TEST_F(VocalSectionTest, StudioStagesFollowTheStudioRate) {
  prepare(2);
  auto& p = *processor;
  juce::AudioBuffer<float> buffer(2, 2 * kBlock);
  buffer.clear();
  const struct {
    int factor;
    int numSamples;
    int numChannels;
    double rate;
  } steps[] = {
      {4, kBlock, 2, 4 * kRate},  // a factor change restarts the stages at the new rate
      {4, 2 * kBlock, 2, kRate},  // a block longer than prepared runs at the base rate
      {4, kBlock, 2, 4 * kRate},  // and oversampling resumes after it
      {2, kBlock, 1, kRate},      // a channel count other than the oversamplers' runs at the base rate
      {2, kBlock, 2, 2 * kRate}, {1, kBlock, 2, kRate},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "factor " << step.factor << ", " << step.numSamples << " samples, "
                                    << step.numChannels << " channels");
    p.oversamplingFactor.store(step.factor);
    juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), step.numChannels, step.numSamples);
    auto context = contextFor(view, step.numSamples, premixSnapshot(true, false));
    runStudioChain(context);
    EXPECT_EQ(p.studioChainRate, step.rate);
    EXPECT_EQ(p.classicAnalog.sampleRate(), step.rate);
  }
}

TEST_F(VocalSectionTest, OversamplerTakingOverDoesNotReplayOldAudio) {
  // Loud at 2x, loud at 4x, then silence at 2x again: the 2x filters must not still hold the
  // audio of two changes ago. With every studio stage off, silence must come out as silence.
  prepare(2);
  auto& p = *processor;
  set("overdrive_mode", 0);
  const auto voice = buzzyVoice(static_cast<std::size_t>(kBlock) * 8);
  juce::AudioBuffer<float> buffer(2, kBlock);
  std::size_t block = 0;
  for (const int factor : {2, 4}) {
    p.oversamplingFactor.store(factor);
    for (int repeat = 0; repeat < 3; ++repeat, ++block) {
      fill(buffer, voice, block * kBlock, kBlock);
      auto context = contextFor(buffer, kBlock, premixSnapshot(false, false));
      applyVocalSettings(context);
      runStudioChain(context);
    }
  }
  p.oversamplingFactor.store(2);
  buffer.clear();
  auto context = contextFor(buffer, kBlock, premixSnapshot(false, false));
  applyVocalSettings(context);
  runStudioChain(context);
  EXPECT_EQ(buffer.getMagnitude(0, kBlock), 0.0f);
}

TEST_F(VocalSectionTest, EveryVocalSwitchOnAllocatesNothingAcrossFactorChanges) {
  prepare(2);
  auto& p = *processor;
  set("premix_enable", 1);
  set("cleanup", 80);
  set("opto_amount", 60);
  set("deess_enable", 1);
  set("deess_amount", 50);
  set("classic", 2);
  set("overdrive_mode", 2);
  set("aurelle_amount", 60);
  set("aurelle_mode", 2);
  set("smooth_enable", 1);
  set("smooth_depth", 50);
  set("harmony_enable", 1);
  set("harmony_amount", 80);
  set("spatial_enable", 1);
  set("side_harmonics", 1);
  p.detectedKey.store(2);
  p.detectedMode.store(1);
  p.keyConfidence.store(0.9f);
  p.detectedBpm.store(96.0f);
  p.bpmConfidence.store(0.9f);
  Processor::RoutingSnapshot snapshot = premixSnapshot(true, false);
  snapshot.deEsserActive = snapshot.classicOn = snapshot.spatialEnabled = true;
  snapshot.classicCircuit = 1;
  snapshot.sideHarmonicsMode = 2;

  const auto voice = buzzyVoice(static_cast<std::size_t>(kBlock) * 16);
  juce::AudioBuffer<float> buffer(2, kBlock);
  fill(buffer, voice, 0, kBlock);
  runVocalSteps(buffer, snapshot);  // warm-up

  std::size_t block = 1;
  for (const int factor : {2, 4, 1, 4, 2}) {
    p.oversamplingFactor.store(factor);
    p.detectedKey.store(static_cast<int>(block % 12));  // the harmonic stage rebuilds its probes
    for (int repeat = 0; repeat < 2; ++repeat, ++block) {
      fill(buffer, voice, block * kBlock, kBlock);
      corvane::test::AllocationTrap trap;
      runVocalSteps(buffer, snapshot);
      EXPECT_EQ(trap.count(), 0u) << "factor " << factor << ", block " << repeat << " after the change";
    }
    EXPECT_EQ(p.studioChainRate, factor * kRate);
  }
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(buffer.getSample(c, i)));
}
