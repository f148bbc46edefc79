// The vocal section of the chain: the clean-up conditioner and the pre-mix expander, the studio
// chain (run at the base rate or inside a 2x or 4x oversampler), the vocal-character engine, the
// resonance suppressor, the key-aware harmonic stage and the timing humaniser, and the settings
// the studio stages take from the parameters, the routing snapshot and the mastering profile.
#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "analysis/MasteringReference.h"
#include "analysis/ModernRapEnergyV1.h"
#include "dsp/DspConventions.h"
#include "dsp/StageRunner.h"
#include "processor/ChainBuffers.h"
#include "processor/PluginProcessor.h"

namespace {

using corvane::dsp::processMonoOrLinked;
using corvane::dsp::resetWhenActivated;
using P = ParameterId;

constexpr std::array<double, 4> kPanDepthDbTable{2.5, 3.0, 4.5, 6.0};
// An amount at or below this counts as off.
constexpr double kAmountFloor = 0.001;

}  // namespace

//==================================================================================================
// Settings

void CorvaneMelodrixAudioProcessor::updateStudioChainTargets(const RoutingSnapshot& snapshot) {
  // State load, presets and reset to defaults call this on the message thread while blocks may be
  // running; holding the callback lock keeps the seven records from changing under a block.
  const juce::ScopedLock lock(getCallbackLock());
  applyStudioChainTargets(snapshot);
}

CorvaneMelodrixAudioProcessor::StudioChainTargets CorvaneMelodrixAudioProcessor::studioChainTargets(
    const RoutingSnapshot& snapshot) const noexcept {
  StudioChainTargets targets;
  const auto& v = parameterValues;
  const auto value = [&v](ParameterId id) { return static_cast<double>(v.value(id)); };

  targets.studioChain.enabled = snapshot.premixEnabled;
  targets.studioChain.character = value(P::studioCharacter) * 0.01;
  targets.studioChain.preampDrive = value(P::preampDrive) * 0.01;
  // The optical-levelling control drives the vocal dynamics instead.
  targets.studioChain.optoAmount = 0.0;

  const double o = std::clamp(value(P::optoAmount) * 0.01, 0.0, 1.0);
  auto& d = targets.vocalDynamics;
  d.inputDb = 0.0;
  d.autoThreshold = true;
  d.outputDb = 0.0;
  if (snapshot.masteringProfileApplied) {
    // A mastered mix keeps its dynamics: the stage stays off and holds a gentle set ready.
    d.enabled = false;
    d.autoTargetDb = -14.0;
    d.stage1ThresholdDb = -2.5 - 6.0 * o;
    d.stage1Ratio = 1.0 + 1.2 * o;
    d.stage1KneeDb = 8.0;
    d.stage1AttackMs = 4.0;
    d.stage1ReleaseMs = 95.0 + 80.0 * o;
    d.stage1RangeDb = 0.75 + 2.0 * o;
    d.stage2ThresholdDb = -9.0 - 6.0 * o;
    d.stage2Ratio = 1.0 + 0.55 * o;
    d.stage2KneeDb = 10.0;
    d.stage2AttackMs = 70.0;
    d.stage2ReleaseMs = 360.0 + 140.0 * o;
    d.stage2RangeDb = 0.5 + 1.5 * o;
    d.sidechainHpHz = 90.0;
    d.crestWeight = std::clamp(static_cast<double>(masteringProfileTransient.load()), 0.65, 0.9);
    d.mix = 0.88;
    d.makeup = false;
    d.makeupWeight = 0.0;
    d.maxMakeupDb = 0.0;
  } else {
    const double target = std::clamp(value(P::targetLevel), -24.0, -12.0);
    const double quietness = std::clamp((-18.0 - target) * 0.25, 0.0, 1.0);
    d.enabled = o > 0.0 && snapshot.premixEnabled;
    d.autoTargetDb = target + 3.0;
    d.stage1ThresholdDb = -7.0 - 7.0 * o;
    d.stage1Ratio = 1.0 + 1.8 * o;
    d.stage1KneeDb = 11.0;
    d.stage1AttackMs = 2.8 - 0.8 * o;
    d.stage1ReleaseMs = 90.0 + 90.0 * o;
    d.stage1RangeDb = 0.8 + 2.0 * o;
    d.stage2ThresholdDb = -11.0 - 8.0 * o;
    d.stage2Ratio = 1.0 + 0.8 * o;
    d.stage2KneeDb = 13.0;
    d.stage2AttackMs = 42.0 - 10.0 * o;
    d.stage2ReleaseMs = 340.0 + 240.0 * o;
    d.stage2RangeDb = 0.6 + 1.6 * o;
    d.sidechainHpHz = std::clamp(1.5 * value(P::highPass), 90.0, 150.0);
    d.crestWeight = std::clamp(0.58 - 0.16 * o + 0.16 * quietness, 0.35, 0.74);
    d.mix = 0.96 - 0.08 * o;
    d.makeup = true;
    d.makeupWeight = 1.0;
    d.maxMakeupDb = 6.0;
  }

  targets.classicAnalog.enabled = snapshot.classicOn;

  auto& bass = targets.masterBass;
  bass.enabled = snapshot.premixEnabled && snapshot.masteringProfileApplied;
  bass.freqHz = 120.0;
  bass.weightDb = std::clamp(static_cast<double>(masteringProfileBassWeight.load()), 0.0, 6.5);
  bass.tiltDb = std::clamp(static_cast<double>(masteringProfileWarmth.load()), -3.0, 3.0);
  // No level ride: the profile shapes the low end with the shelf and bell alone.
  bass.amount = 0.0;
  bass.maxBoostDb = 0.0;
  bass.maxCutDb = 0.0;
  bass.adaptive = true;
  bass.targetDb = -12.0;
  bass.lowSideSharePct =
      corvane::analysis::modernRapEnergyV1().median(corvane::analysis::MasteringReference::kLowBandSideSharePercent);

  auto& imager = targets.spatialImager;
  imager.enable = snapshot.spatialEnabled;
  imager.widthPct = value(P::spatialWidth);
  imager.depthPct = value(P::spatialDepth);
  imager.autoPct = value(P::spatialAuto);
  imager.detect = v.on(P::spatialDetect);
  imager.panDepthDb = kPanDepthDbTable[static_cast<std::size_t>(std::clamp(v.choice(P::panDepth, 2), 0, 3))];

  const double deEssAmount = v.dial(P::deessAmount);
  targets.deEsser.enabled = snapshot.deEsserActive;
  // A de-esser switched on at amount 0 is inactive; it still holds a usable amount for the
  // moment the amount rises.
  targets.deEsser.amount = deEssAmount > 0.0 ? deEssAmount : 0.4;
  targets.deEsser.frequencyHz = value(P::deessFreq);
  targets.deEsser.maxReductionDb = 6.0;

  targets.sideHarmonics =
      static_cast<corvane::dsp::SideHarmonicEnhancer::Mode>(std::clamp(snapshot.sideHarmonicsMode, 0, 2));
  return targets;
}

void CorvaneMelodrixAudioProcessor::applyStudioChainTargets(const RoutingSnapshot& snapshot) noexcept {
  const StudioChainTargets targets = studioChainTargets(snapshot);
  applyVocalStageTargets(targets);
  applyStereoStageTargets(targets);
}

void CorvaneMelodrixAudioProcessor::applyVocalStageTargets(const StudioChainTargets& targets) noexcept {
  applyStudioHeadTargets(targets);
  applyStudioTailTargets(targets);
  masterBass.setSettings(targets.masterBass);
}

void CorvaneMelodrixAudioProcessor::applyStudioHeadTargets(const StudioChainTargets& targets) noexcept {
  studioChain.setSettings(targets.studioChain);
  vocalDynamics.setSettings(targets.vocalDynamics);
}

void CorvaneMelodrixAudioProcessor::applyStudioTailTargets(const StudioChainTargets& targets) noexcept {
  deEsser.setSettings(targets.deEsser);
  classicAnalog.setSettings(targets.classicAnalog);
}

void CorvaneMelodrixAudioProcessor::applyStereoStageTargets(const StudioChainTargets& targets) noexcept {
  spatialImager.setSettings(targets.spatialImager);
  sideHarmonicEnhancer.setMode(targets.sideHarmonics);
}

void CorvaneMelodrixAudioProcessor::applyOverdriveSettings() noexcept {
  vocalOverdrive.setSettings(overdriveSettingsFromParameters());
}

void CorvaneMelodrixAudioProcessor::applyPremixSettings(BlockContext& context) noexcept {
  const auto& v = parameterValues;
  corvane::dsp::ConditionerSettings conditioning;
  conditioning.highPassHz = v.value(P::highPass);
  conditioning.noiseFloorDb = v.value(P::noiseFloor);
  conditioning.targetLevelDb = v.value(P::targetLevel);
  // Only the high-pass acts: the chain's own expander below does the gating.
  conditioning.maxGateDb = 0.0;
  conditioning.lowLevelHfCutDb = 0.0;
  conditioning.hfReduceDb = 0.0;
  conditioning.maxBoostDb = 0.0;
  conditioning.outputDb = 0.0;
  conditioning.leveler = false;
  conditioner.setSettings(conditioning);
  // The clean-up control sets the expander's depth, up to 16 dB; it opens 6 dB over the noise floor.
  expander.setSettings({v.value(P::noiseFloor) + 6.0, std::clamp(v.value(P::cleanup) * 0.01, 0.0, 1.0) * 16.0});

  const bool premix = context.snapshot.premixEnabled;
  if (premix != lastPremixEnabled) {
    if (premix) {
      // Pre-mix starts from rest, not from whatever the conditioner held when it was switched off.
      conditioner.reset();
      expander.reset();
    }
    // The stereo section resets the loudness matcher for it.
    context.premixSwitched = true;
    lastPremixEnabled = premix;
  }
}

//==================================================================================================
// Pre-mix conditioner and expander

void CorvaneMelodrixAudioProcessor::runPremix(BlockContext& context) noexcept {
  auto& work = workOf(context);
  const int n = context.numSamples;
  if (!context.snapshot.premixEnabled || context.block == nullptr || context.numChannels <= 0 || n <= 0 ||
      work.preConditioningCount != n)
    return;
  const auto [left, right] = corvane::chain::channelsOf(*context.block, std::min(context.numChannels, 2), n);
  processMonoOrLinked(conditioner, left, right);
  processMonoOrLinked(expander, left, right);
}

//==================================================================================================
// Studio chain

void CorvaneMelodrixAudioProcessor::runStudioChain(BlockContext& context) noexcept {
  const StudioChainTargets targets = studioChainTargets(context.snapshot);
  runStudioChainHead(context, targets);
  runStudioChainTail(context, targets);
}

namespace {

/** The channels the studio chain runs on, the right one empty for mono; both empty when the
    block gives it nothing to run on. */
struct StudioChannels {
  std::span<float> left, right;
};

StudioChannels studioChannelsOf(const CorvaneMelodrixAudioProcessor::BlockContext& context) noexcept {
  if (context.working == nullptr) return {};
  auto& working = *context.working;
  const int channels = std::min(context.numChannels, 2);
  const int n = context.numSamples;
  if (channels <= 0 || n <= 0 || working.getNumChannels() < channels || working.getNumSamples() < n) return {};
  const auto count = static_cast<std::size_t>(n);
  return {{working.getWritePointer(0), count},
          channels == 2 ? std::span<float>{working.getWritePointer(1), count} : std::span<float>{}};
}

}  // namespace

void CorvaneMelodrixAudioProcessor::runStudioChainHead(BlockContext& context,
                                                       const StudioChainTargets& targets) noexcept {
  const int factor = oversamplingFactor.load();
  juce::dsp::Oversampling<float>* oversampler = nullptr;
  if (factor == 2) oversampler = oversampler2x.get();
  if (factor == 4) oversampler = oversampler4x.get();
  const bool oversampled = oversampler != nullptr && context.numChannels == oversamplerChannels &&
                           context.numSamples <= maxBlockSize;
  // The vocal section reads this block's choice from here rather than the factor, which the timer
  // may change meanwhile: the two must agree on who runs the last two stages and on the delay.
  context.studioFactor = oversampled ? factor : 1;
  context.studioTailPending = false;

  applyStudioHeadTargets(targets);
  applyOverdriveSettings();
  // Inside the oversampler the de-esser and the classic stage run here, at the base rate in the
  // vocal section (which then owns them).
  if (oversampled) applyStudioTailTargets(targets);

  const auto reduction = [&] {
    context.studioGainReductionDb = studioChain.gainReductionDb() + vocalDynamics.gainReductionDb();
    if (oversampled) context.studioGainReductionDb += classicAnalog.gainReductionDb();
  };
  const StudioChannels io = studioChannelsOf(context);
  if (io.left.empty()) {
    reduction();
    return;
  }

  const double studioRate = oversampled ? factor * currentSampleRate : currentSampleRate;
  if (studioRate != studioChainRate) {
    // None of these prepares allocates: a factor change restarts the stages right here on the
    // audio thread.
    studioChain.prepare(studioRate);
    vocalDynamics.prepare(studioRate);
    vocalOverdrive.prepare(studioRate);
    applyStudioHeadTargets(targets);
    applyOverdriveSettings();
    studioChainRate = studioRate;
    // The oversampler taking over last ran before the previous change: its filters still hold
    // that audio, which would otherwise come out at the head of this block.
    if (oversampled) oversampler->reset();
  }

  const auto head = [this](std::span<float> left, std::span<float> right) noexcept {
    processMonoOrLinked(studioChain, left, right);
    processMonoOrLinked(vocalDynamics, left, right);
    processMonoOrLinked(vocalOverdrive, left, right);
  };

  if (oversampled) {
    const int channels = std::min(context.numChannels, 2);
    juce::dsp::AudioBlock<float> block(context.working->getArrayOfWritePointers(), static_cast<std::size_t>(channels),
                                       static_cast<std::size_t>(context.numSamples));
    auto up = oversampler->processSamplesUp(block);
    const std::span<float> left{up.getChannelPointer(0), up.getNumSamples()};
    const std::span<float> right =
        channels == 2 ? std::span<float>{up.getChannelPointer(1), up.getNumSamples()} : std::span<float>{};
    head(left, right);
    runStudioChainLastStages(left, right, studioRate, targets);
    oversampler->processSamplesDown(block);
  } else {
    head(io.left, io.right);
    context.studioTailPending = true;
  }
  reduction();
}

void CorvaneMelodrixAudioProcessor::runStudioChainTail(BlockContext& context,
                                                       const StudioChainTargets& targets) noexcept {
  if (context.studioFactor != 1) return;
  applyStudioTailTargets(targets);
  if (context.studioTailPending) {
    const StudioChannels io = studioChannelsOf(context);
    runStudioChainLastStages(io.left, io.right, currentSampleRate, targets);
  }
  context.studioGainReductionDb += classicAnalog.gainReductionDb();
}

void CorvaneMelodrixAudioProcessor::runStudioChainLastStages(std::span<float> left, std::span<float> right,
                                                             double rate, const StudioChainTargets& targets) noexcept {
  if (rate != studioChainTailRate) {
    deEsser.prepare(rate);
    classicAnalog.prepare(rate);
    applyStudioTailTargets(targets);
    studioChainTailRate = rate;
  }
  processMonoOrLinked(deEsser, left, right);
  processMonoOrLinked(classicAnalog, left, right);
}

//==================================================================================================
// Vocal-character engine, resonance suppressor and key-aware harmonics

aurelle::Parameters CorvaneMelodrixAudioProcessor::aurelleParameters() const noexcept {
  const auto& v = parameterValues;
  aurelle::Parameters parameters;
  parameters.presenceCut = 0.35f;
  parameters.smoothing = 0.25f;
  parameters.exciter = 0.2f;
  parameters.exciterDrive = 0.15f;
  parameters.warmth = 0.1f;
  parameters.airGlow = 0.2f;
  parameters.overall = static_cast<float>(std::min(1.0, 1.35 * v.dial(P::aurelleAmount)));
  parameters.outputDb = 0.0f;
  const int mode = v.choice(P::aurelleMode);
  parameters.mode = mode == 1 || mode == 2 ? mode : 0;
  return parameters;
}

void CorvaneMelodrixAudioProcessor::runVocalCharacter(BlockContext& context) noexcept {
  const int channels = std::min(context.numChannels, 2);
  const int n = context.numSamples;
  if (context.working == nullptr || channels <= 0 || n <= 0 || !corvane::chain::holds(*context.working, channels, n)) {
    // A stage that did not run this block starts from rest when it next does.
    stageActive.aurelleEngine = stageActive.resonanceSuppressor = stageActive.keyScaleStage = false;
    return;
  }
  const auto [left, right] = corvane::chain::channelsOf(*context.working, channels, n);
  const auto& v = parameterValues;

  if (v.value(P::aurelleAmount) > kAmountFloor) {
    resetWhenActivated(stageActive.aurelleEngine, aurelleEngine);
    aurelleEngine.setParameters(aurelleParameters());
    float* pointers[2] = {left.data(), right.empty() ? nullptr : right.data()};
    aurelleEngine.process(pointers, static_cast<std::size_t>(channels), left.size());
  } else {
    stageActive.aurelleEngine = false;
  }

  if (v.on(P::smoothEnable) && v.value(P::smoothDepth) > kAmountFloor) {
    resetWhenActivated(stageActive.resonanceSuppressor, resonanceSuppressor);
    corvane::dsp::ResonanceSuppressor::Settings settings;
    settings.enabled = true;
    settings.depth = v.dial(P::smoothDepth);
    settings.thresholdDb = 6.0;
    settings.maxDb = 9.0;
    settings.attackMs = 15.0;
    settings.releaseMs = 60.0;
    resonanceSuppressor.setSettings(settings);
    processMonoOrLinked(resonanceSuppressor, left, right);
  } else {
    stageActive.resonanceSuppressor = false;
  }

  if (v.on(P::harmonyEnable) && v.value(P::harmonyAmount) > kAmountFloor) {
    resetWhenActivated(stageActive.keyScaleStage, keyScaleStage);
    const int mode = detectedMode.load();
    const auto musicMode = mode == 1   ? corvane::analysis::MusicMode::Major
                           : mode == 2 ? corvane::analysis::MusicMode::Minor
                                       : corvane::analysis::MusicMode::None;
    keyScaleStage.setDetectedKey(detectedKey.load(), musicMode, keyConfidence.load());
    const double h = std::clamp(static_cast<double>(v.value(P::harmonyAmount)), 0.0, 100.0);
    const double x = std::clamp((h - 30.0) / 70.0, 0.0, 1.0);
    corvane::dsp::KeyScaleSpectralSettings settings;
    settings.enabled = true;
    settings.amount = ParameterValues::dialStrength(h);
    settings.maxCutDb = 0.5 + x;
    settings.liftDb = 1.0 - 0.25 * x;
    settings.liftEnabled = true;
    settings.minKeyConfidence = 0.35;
    settings.duck = 1.0;
    settings.ratioOffsetDb = 4.0;
    settings.minHz = 120.0;
    settings.maxHz = 2000.0;
    settings.liftMaxHz = 1200.0;
    keyScaleStage.setSettings(settings);
    processMonoOrLinked(keyScaleStage, left, right);
  } else {
    stageActive.keyScaleStage = false;
  }
}

//==================================================================================================
// Timing humaniser

void CorvaneMelodrixAudioProcessor::runTimingHumaniser(BlockContext& context) noexcept {
  const int channels = std::min(context.numChannels, 2);
  const int n = context.numSamples;
  if (context.working == nullptr || channels <= 0 || n <= 0 || !corvane::chain::holds(*context.working, channels, n))
    return;

  // A music learn's tempo outranks the live estimate; the host tempo plays no part here.
  double tempo = 0.0;
  double confidence = 0.0;
  if (const float learned = detectedBpm.load(); learned > 0.0f) {
    tempo = learned;
    confidence = bpmConfidence.load();
  } else if (const auto& live = context.tempo; live.valid) {
    tempo = live.bpm;
    confidence = live.confidence;
  }
  const bool vocalProfile = captureProfile.load() == static_cast<int>(CaptureProfileMode::vocal);
  const double amount = vocalProfile && tempo > 0.0 && confidence >= 0.4 ? 0.5 : 0.0;
  timingHumanizer.setSettings({amount, tempo, confidence});

  // The humaniser takes both channels in one call; `right` is empty for one.
  const auto [left, right] = corvane::chain::channelsOf(*context.working, channels, n);
  timingHumanizer.process(left, right);
}
