// The chain frame: the block function with the chain's order, the input (file audio, a missing
// side, sanitising, trim and meters), the dry alignment behind the oversampled studio chain, the
// master controls (output gain, tone, dry/wet, level match) and what every block publishes.
#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/DspConventions.h"
#include "io/OutputFormat.h"
#include "processor/ChainBuffers.h"
#include "processor/PluginProcessor.h"

namespace {

using corvane::chain::channelsOf;
using corvane::chain::holds;
using corvane::chain::readSpan;

constexpr float kSampleLimit = 16.0f;
constexpr float kMeterFloorDb = -72.0f;

float sanitiseSample(float x) noexcept { return std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f; }

float peakDb(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  if (buffer.hasBeenCleared()) return kMeterFloorDb;
  float peak = 0.0f;
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
    const float* data = buffer.getReadPointer(ch);
    for (int i = 0; i < numSamples; ++i) peak = std::max(peak, std::abs(data[i]));
  }
  if (!(peak > 1.0e-6f)) return kMeterFloorDb;
  return std::clamp(20.0f * std::log10(peak), kMeterFloorDb, 6.0f);
}

float rmsDb(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  const int channels = buffer.getNumChannels();
  if (numSamples * channels == 0) return -120.0f;
  double sum = 0.0;
  for (int ch = 0; ch < channels; ++ch) {
    const float* data = buffer.getReadPointer(ch);
    for (int i = 0; i < numSamples; ++i) sum += static_cast<double>(data[i]) * data[i];
  }
  return static_cast<float>(20.0 * std::log10(std::sqrt(sum / (numSamples * channels)) + 1.0e-9));
}
}  // namespace

void CorvaneMelodrixAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, false);
}

void CorvaneMelodrixAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, true);
}

void CorvaneMelodrixAudioProcessor::publishLoudnessTargetReadouts() noexcept {
  const auto& plan = loudnessTarget.currentPlan();
  loudnessTargetReadouts.valid.store(plan.valid);
  loudnessTargetReadouts.onTarget.store(plan.onTarget);
  loudnessTargetReadouts.targetLufs.store(static_cast<float>(plan.targetLufs));
  loudnessTargetReadouts.appliedGainDb.store(static_cast<float>(plan.appliedGainDb));
  loudnessTargetReadouts.resultingLufs.store(static_cast<float>(plan.resultingLufs));
  loudnessTargetReadouts.remainingDb.store(static_cast<float>(plan.remainingDb));
  loudnessTargetReadouts.overshootDb.store(static_cast<float>(plan.overshootDb));
}

void CorvaneMelodrixAudioProcessor::clearLoudnessTargetMeasurement() noexcept {
  loudnessMeasurementResetRequest.store(true, std::memory_order_release);
  loudnessTargetReadouts.valid.store(false);
  loudnessTargetReadouts.onTarget.store(false);
  loudnessTargetReadouts.appliedGainDb.store(0.0f);
  loudnessTargetReadouts.resultingLufs.store(-120.0f);
  loudnessTargetReadouts.remainingDb.store(0.0f);
  loudnessTargetReadouts.overshootDb.store(0.0f);
}

CorvaneMelodrixAudioProcessor::RoutingSnapshot CorvaneMelodrixAudioProcessor::readRoutingSnapshot() const noexcept {
  const auto& v = parameterValues;
  RoutingSnapshot snapshot;
  snapshot.premixEnabled = v.on(ParameterId::premixEnable);
  snapshot.deEsserActive = v.on(ParameterId::deessEnable) && v.value(ParameterId::deessAmount) > 0.001f;
  const int classicIndex = std::clamp(v.choice(ParameterId::classic), 0, 3);
  snapshot.classicOn = classicIndex != 0;
  snapshot.classicCircuit = classicIndex == 0 ? 0 : classicIndex - 1;
  snapshot.spatialEnabled = v.on(ParameterId::spatialEnable);
  // Written so that a value that is not a number falls through to the strongest setting.
  const float sideHarmonics = v.value(ParameterId::sideHarmonics);
  snapshot.sideHarmonicsMode = sideHarmonics < 0.25f ? 0 : sideHarmonics < 0.75f ? 1 : 2;
  snapshot.outputProtect = v.on(ParameterId::outputProtect);
  snapshot.monitorOriginal = monitorOriginalRequested.load();
  snapshot.renderMonitor = renderMonitorEnabled.load();
  snapshot.gainMatch = gainMatchEnabled.load();
  snapshot.masteringProfileApplied = masteringProfileActive.load() && !captureLockout.load();
  snapshot.profileFromFile = snapshot.masteringProfileApplied && profileHitMapAvailable.load();
  return snapshot;
}

juce::String CorvaneMelodrixAudioProcessor::chainChannelRefusal(int numChannels) {
  if (numChannels <= kChainMaxChannels) return {};
  return "The chain processes mono or stereo sources; this source has " + corvane::io::channelsText(numChannels) + ".";
}

void CorvaneMelodrixAudioProcessor::processAudioBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/,
                                                      bool bypassed) noexcept {
  // The chain, in order:
  //   front     count the block, take the pending resets; a block of three or more channels
  //             leaves silent. Transport and host position, the file's audio over the live input,
  //             a mono input or a dead side copied, samples sanitised, input trim and input meters;
  //             bass-hit gains, the pre-conditioning copy, the learns, the live analyser's
  //             correction settings; the pre-mix conditioner and expander with their settings;
  //             capture, vocal-plan gains, the end of a file capture, and the pitch feed, which
  //             also writes the dry reference and, while monitoring, the shadow copy
  //   studio    on the block, or on the shadow copy while monitoring: the studio chain's first
  //             stages, or (oversampled 2x or 4x) the whole chain
  //   vocal     the studio chain's de-esser and classic stage at the base rate, the dry reference
  //             held back to match the chain, master bass
  //   character vocal character (engine, smoothing, harmonics)
  //   stereo    width and glue, timing, spatial imager and side harmonics, pre-mix energy and
  //             the loudness match against the dry input
  //   master    output gain, tone, dry/wet and the level match (not while monitoring); reference
  //             chain and spectral match
  //   output    analog colour, loudness target, soft clip and output protector, or the
  //             protector's delay alone while monitoring; meters, readouts, the analysis ring and
  //             the waveform columns
  // Each section applies its own stages' settings for the block before it runs them. An export
  // leaves out the meters, readouts and display feeds, and whatever lies behind the stage its
  // measuring pass reads (`leaveOutUnreadWork`).
  BlockContext context;
  context.block = &buffer;
  context.bypassed = bypassed;
  runVocalSections(context);
  runMixSections(context);
}

void CorvaneMelodrixAudioProcessor::runVocalSections(BlockContext& context) noexcept {
  runFrontSection(context);
  runStudioSection(context);
  runVocalSection(context);
  runCharacterSection(context);
}

void CorvaneMelodrixAudioProcessor::runMixSections(BlockContext& context) noexcept {
  runStereoSection(context);
  runMasterSection(context);
  runOutputSection(context);
}

void CorvaneMelodrixAudioProcessor::runFrontSection(BlockContext& context) noexcept {
  // The watchdog compares this count between ticks, so every block counts, an empty one included.
  processedBlockCount.fetch_add(1);
  // Restores the caller's floating-point mode on every return below; each section sets it for
  // itself, since a pipeline runs them on threads of their own.
  const juce::ScopedNoDenormals noDenormals;

  auto& buffer = *context.block;
  const int numChannels = buffer.getNumChannels();
  const int n = buffer.getNumSamples();
  context.numSamples = n;
  context.numChannels = numChannels;
  if (numChannels <= 0 || n <= 0) return;
  context.hasAudio = true;

  if (numChannels > kChainMaxChannels) {
    buffer.clear();
    inputPeakDb.store(kMeterFloorDb);
    outputPeakDb.store(kMeterFloorDb);
    appliedShiftReadout.store(0.0f);
    return;
  }
  context.chainRuns = true;

  if (captureLockout.load()) clearVocalPlanGainState();
  readTransportAndHost(context);

  if (stageResetRequest.exchange(false)) {
    // The front's own stages here; the loudness matcher, vocal dynamics and master bass in the
    // sections that own them, before they run this block.
    conditioner.reset();
    expander.reset();
    levelerGainDb = 0.0f;
    context.stageReset = true;
  }

  context.snapshot = readRoutingSnapshot();
  context.monitoring = context.bypassed || context.snapshot.monitorOriginal;
  prepareInput(context);

  runFeedsBeforeSettings(context);
  applyPremixSettings(context);
  runPremix(context);
  runFeedsAfterPremix(context);

  auto& work = workOf(context);
  if (!context.monitoring)
    context.working = &buffer;
  else if (work.bypassShadow.getNumChannels() >= numChannels && work.bypassShadow.getNumSamples() >= n)
    context.working = &work.bypassShadow;

  context.pitch = vocalAnalyzer.pitch();
  context.tempo = vocalAnalyzer.tempo();
  context.key = vocalAnalyzer.key();
}

void CorvaneMelodrixAudioProcessor::runStudioSection(BlockContext& context) noexcept {
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  if (context.stageReset) vocalDynamics.reset();
  runStudioChainHead(context, studioChainTargets(context.snapshot));
}

void CorvaneMelodrixAudioProcessor::runVocalSection(BlockContext& context) noexcept {
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  if (context.stageReset) masterBass.reset();
  const StudioChainTargets targets = studioChainTargets(context.snapshot);
  masterBass.setSettings(targets.masterBass);
  runStudioChainTail(context, targets);
  if (context.working != nullptr) {
    alignDryWithOversampledPath(context);
    runMasterBass(context);
  }
}

void CorvaneMelodrixAudioProcessor::runCharacterSection(BlockContext& context) noexcept {
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  // Each stage takes its settings as it runs; one that did not run starts from rest when it next does.
  runVocalCharacter(context);
}

void CorvaneMelodrixAudioProcessor::runStereoSection(BlockContext& context) noexcept {
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  // The matcher starts from rest after a stage reset request and when the pre-mix switch turns.
  if (context.stageReset) loudnessMatcher.reset();
  if (context.premixSwitched) loudnessMatcher.reset();
  applyStereoStageTargets(studioChainTargets(context.snapshot));
  applyMatcherSettings(context);
  if (context.working == nullptr) return;
  runWidthAndGlue(context);
  runTimingHumaniser(context);
  runStereoStages(context);
  runPremixEnergyAndMatch(context);
}

void CorvaneMelodrixAudioProcessor::runMasterSection(BlockContext& context) noexcept {
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  runMasterControls(context);
  runReferenceAndSpectralMatch(context);
}

void CorvaneMelodrixAudioProcessor::runOutputSection(BlockContext& context) noexcept {
  if (!context.hasAudio) return;
  if (loudnessMeasurementResetRequest.exchange(false)) {
    loudnessTarget.clearMeasurement();
    loudnessTarget.reset();
    publishLoudnessTargetReadouts();
  }
  if (!context.chainRuns) return;
  const juce::ScopedNoDenormals noDenormals;
  applyMasterSettings(context);
  // A spectral measuring pass has read what it measures; the stages behind it reach nothing.
  if (leaveOutUnreadWork && offlineReach == OfflineReach::spectralMeasurement) return;
  runOutputStages(context);

  if (!leaveOutUnreadWork) publishBlock(context);
}

void CorvaneMelodrixAudioProcessor::readTransportAndHost(BlockContext& context) noexcept {
  context.fileLoaded = fileLoaded.load();
  context.filePlaying = context.fileLoaded && transportSource.isPlaying();
  bool hostRunning = false;
  double hostTempo = 120.0;
  if (auto* host = getPlayHead(); host != nullptr) {
    if (const auto position = host->getPosition(); position.hasValue()) {
      hostRunning = position->getIsPlaying() || position->getIsRecording();
      if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite(*bpm) && *bpm >= 40.0 && *bpm <= 300.0)
        hostTempo = *bpm;
      if (const auto time = position->getTimeInSamples(); time.hasValue()) {
        context.hasPosition = true;
        context.position = *time;
      }
    }
  }
  audioRunning.store(context.filePlaying || hostRunning);
  // An atomic of the stage's own: the front may set it while the vocal section runs a block.
  vocalDynamics.setHostTempoBpm(hostTempo);
}

void CorvaneMelodrixAudioProcessor::prepareInput(BlockContext& context) noexcept {
  auto& buffer = *context.block;
  const int numChannels = context.numChannels;
  const int n = context.numSamples;

  // The imported file replaces the live input, also while stopped (the transport renders silence).
  bool fileReplacedInput = false;
  if (context.fileLoaded) {
    context.filePositionSeconds = transportSource.getCurrentPosition();
    if (n <= fileBlockBuffer.getNumSamples()) {
      fileReplacedInput = true;
      juce::AudioSourceChannelInfo info(&fileBlockBuffer, 0, n);
      transportSource.getNextAudioBlock(info);
      const int fileChannels = std::min(fileBlockBuffer.getNumChannels(), fileChannelCount.load());
      if (fileBlockBuffer.hasBeenCleared() || fileChannels <= 0) {
        for (int ch = 0; ch < numChannels; ++ch) buffer.clear(ch, 0, n);
      } else {
        for (int ch = 0; ch < numChannels; ++ch)
          buffer.copyFrom(ch, 0, fileBlockBuffer, std::min(ch, fileChannels - 1), 0, n);
      }
    }
  }
  if (!context.hasPosition && context.filePlaying) {
    context.hasPosition = true;
    context.position = static_cast<std::int64_t>(context.filePositionSeconds * currentSampleRate);
  }
  context.liveFeeds = !context.fileLoaded || context.filePlaying;

  // A live mono input fills the second channel with the first. A file's channels, like a stereo
  // input's, stay as they are unless one side is dead.
  if (numChannels == 2) {
    if (getMainBusNumInputChannels() == 1 && !fileReplacedInput) {
      if (!buffer.hasBeenCleared()) buffer.copyFrom(1, 0, buffer, 0, 0, n);
    } else {
      const auto [left, right] = channelsOf(buffer, 2, n);
      deadChannelRepair.processLinked(left, right);
    }
  }

  const auto [left, right] = channelsOf(buffer, numChannels, n);
  const auto sanitise = [&] {
    for (const auto channel : {left, right})
      for (float& x : channel) x = sanitiseSample(x);
  };
  sanitise();
  buffer.setNotClear();

  // Input trim, sanitised again; the ramp restarts only when the target moves.
  inputTrimGain.setTargetValue(inputTrimTargetGain());
  inputTrimGain.processLinked(left, right);
  sanitise();

  if (leaveOutUnreadWork) return;
  inputPeakDb.store(peakDb(buffer, n));
  inputRmsDb = rmsDb(buffer, n);
  inputMeter.processBlock(buffer, n);
  // Read here, by the section that owns the input meter.
  inputMeterDb.store(inputMeter.valueDbFor(parameterValues.choice(ParameterId::meterType)));
}

void CorvaneMelodrixAudioProcessor::alignDryWithOversampledPath(BlockContext& context) noexcept {
  auto& work = workOf(context);
  // The factor the studio chain ran this block at.
  const int factor = context.studioFactor;
  dryAlignment.setDelay(factor == 2 ? oversampler2xLatency : factor == 4 ? oversampler4xLatency : 0);
  const int n = context.numSamples;
  if (dryAlignment.delay() <= 0 || n > work.dryReference.getNumSamples()) return;

  const int channels = std::min(context.numChannels, work.dryReference.getNumChannels());
  const auto [left, right] = channelsOf(work.dryReference, channels, n);
  dryAlignment.processLinked(left, right);

  // While monitoring, the block carries the same unconditioned input as the dry reference: take
  // the delayed copy so the monitor path lines up with the processed one.
  if (context.monitoring && work.preConditioningCount == n)
    for (int ch = 0; ch < channels; ++ch) context.block->copyFrom(ch, 0, work.dryReference, ch, 0, n);
}

void CorvaneMelodrixAudioProcessor::runMasterControls(BlockContext& context) noexcept {
  auto& work = workOf(context);
  auto& buffer = *context.block;
  const int n = context.numSamples;
  const auto [left, right] = channelsOf(buffer, context.numChannels, n);
  if (!context.monitoring) {
    // A change of the output gain ramps across the block from the previous block's gain, so
    // automation does not step at block edges; a steady gain multiplies every sample alike.
    outputGain.rampAcross(outputTargetGain(), n);
    if (!buffer.hasBeenCleared())
      outputGain.processLinked(left, right);
    else
      outputGain.skip(n);

    const auto& v = parameterValues;
    toneGains.setSettings({v.value(ParameterId::lowShelf), v.value(ParameterId::highShelf), v.value(ParameterId::air)});
    toneGains.processLinked(left, right);

    masterMixAmount.setTargetValue(0.01f * v.value(ParameterId::masterMix));
    const int channels = context.numChannels;
    if (holds(mixDryBuffer, channels, n) && holds(work.dryReference, channels, n)) {
      for (int ch = 0; ch < channels; ++ch) {
        if (work.dryReference.hasBeenCleared())
          mixDryBuffer.clear(ch, 0, n);
        else
          mixDryBuffer.copyFrom(ch, 0, work.dryReference, ch, 0, n);
      }
      masterMixAmount.mixLinked(left, right, readSpan(mixDryBuffer, 0, n),
                                channels > 1 ? readSpan(mixDryBuffer, 1, n) : std::span<const float>{});
    } else {
      masterMixAmount.skip(n);
    }
  }
  runLevelMatch(context);
}

void CorvaneMelodrixAudioProcessor::runLevelMatch(BlockContext& context) noexcept {
  auto& work = workOf(context);
  auto& buffer = *context.block;
  const int n = context.numSamples;
  const int channels = std::min(context.numChannels, 2);
  // The input side is the trimmed input, which the pre-conditioning copy holds unchanged; a block
  // too long for that copy leaves the correction as it stands.
  const bool measuring = !context.monitoring && context.snapshot.gainMatch;
  const bool inputHeld = work.preConditioningCount == n && holds(work.preConditioning, channels, n);
  if (!measuring) {
    levelMatchGain.setTargetValue(1.0f);
    levelMatchWindow.reset();
  }
  if (!(measuring && inputHeld) && !levelMatchGain.isSmoothing() &&
      std::abs(levelMatchGain.getCurrentValue() - 1.0f) <= 1.0e-6f)
    return;

  std::array<float*, 2> out{};
  std::array<const float*, 2> in{};
  for (int ch = 0; ch < channels; ++ch) {
    out[static_cast<std::size_t>(ch)] = buffer.getWritePointer(ch);
    if (inputHeld) in[static_cast<std::size_t>(ch)] = work.preConditioning.getReadPointer(ch);
  }
  const double perChannel = 1.0 / channels;
  for (int i = 0; i < n; ++i) {
    if (measuring && inputHeld) {
      double inputSquare = 0.0, outputSquare = 0.0;
      for (int ch = 0; ch < channels; ++ch) {
        const double x = in[static_cast<std::size_t>(ch)][i];
        const double y = out[static_cast<std::size_t>(ch)][i];
        inputSquare += x * x;
        outputSquare += y * y;
      }
      if (levelMatchWindow.add(inputSquare * perChannel, outputSquare * perChannel))
        levelMatchGain.setTargetValue(levelMatchWindow.correctionGain());
    }
    const float gain = levelMatchGain.getNextValue();
    for (int ch = 0; ch < channels; ++ch) out[static_cast<std::size_t>(ch)][i] *= gain;
  }
}

void CorvaneMelodrixAudioProcessor::publishBlock(const BlockContext& context) noexcept {
  const auto& buffer = *context.block;
  const int numSamples = context.numSamples;
  gainReductionDb.store(context.studioGainReductionDb);

  const auto& pitch = context.pitch;
  const auto& tempo = context.tempo;
  const auto& key = context.key;
  pitchReadout.pitchHz.store(static_cast<float>(pitch.frequencyHz));
  pitchReadout.tempoBpm.store(tempo.valid ? static_cast<float>(tempo.bpm) : 0.0f);
  pitchReadout.keyTonic.store(key.valid ? key.tonic : -1);
  pitchReadout.confidence.store(static_cast<float>(pitch.confidence));

  outputPeakDb.store(peakDb(buffer, numSamples));
  outputMeter.processBlock(buffer, numSamples);
  outputMeterDb.store(outputMeter.valueDbFor(parameterValues.choice(ParameterId::meterType)));

  const int channels = std::min(buffer.getNumChannels(), 2);
  const float* left = buffer.getReadPointer(0);
  const float* right = channels > 1 ? buffer.getReadPointer(1) : left;
  auto position = analysisRingWritePosition.load(std::memory_order_relaxed);
  auto& column = waveformColumnAccumulator;
  for (int i = 0; i < numSamples; ++i) {
    const float mean = channels > 1 ? 0.5f * (left[i] + right[i]) : left[i];
    const float peak = std::max(std::abs(left[i]), std::abs(right[i]));
    // Release: a reader that sees this cell sees every position published before it too.
    analysisRing[static_cast<std::size_t>(position % kAnalysisRingSize)].store(mean, std::memory_order_release);
    // A reader judges its copy by the published position alone, so few cells may run ahead of it:
    // the position goes out every kAnalysisRingPublishInterval samples, not once per block.
    if (++position % kAnalysisRingPublishInterval == 0)
      analysisRingWritePosition.store(position, std::memory_order_release);

    column.peak = std::max(column.peak, peak);
    if (column.sampleCount == 0) {
      column.lowest = mean;
      column.highest = mean;
    } else {
      column.lowest = std::min(column.lowest, mean);
      column.highest = std::max(column.highest, mean);
    }
    if (++column.sampleCount >= waveformColumnLength) {
      const int index = waveformColumnIndex.load();
      const auto slot = static_cast<std::size_t>(index);
      waveformColumns.peak[slot].exchange(column.peak);
      waveformColumns.lowest[slot].exchange(column.lowest);
      waveformColumns.highest[slot].exchange(column.highest);
      waveformColumnIndex.exchange((index + 1) % kWaveformColumns);
      column = {};
    }
  }
  // The position goes out after the samples it covers.
  analysisRingWritePosition.store(position, std::memory_order_release);
}
