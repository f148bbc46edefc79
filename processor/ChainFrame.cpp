#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/DspConventions.h"
#include "processor/PluginProcessor.h"

namespace {

constexpr float kSampleLimit = 16.0f;
constexpr float kToneLimit = 32.0f;
constexpr float kMeterFloorDb = -72.0f;
// A channel of a stereo pair whose peak stays at or below this (about -70.5 dBFS) counts as dead.
constexpr float kDeadChannelPeak = 0.0003f;
constexpr float kLevelMatchGateDb = -60.0f;
constexpr float kLevelMatchLimitDb = 12.0f;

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

float channelPeak(const float* data, int numSamples) noexcept {
  float peak = 0.0f;
  for (int i = 0; i < numSamples; ++i) peak = std::max(peak, std::abs(data[i]));
  return peak;
}

// A shelf setting 0…100 with 50 flat: ±6 dB at the ends.
float shelfGainDb(float value) noexcept {
  if (!std::isfinite(value)) value = 50.0f;
  if (value < 0.0f) return -6.0f;
  return (std::min(value, 100.0f) - 50.0f) * 0.12f;
}

}  // namespace

void CorvaneMelodrixAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, false);
}

void CorvaneMelodrixAudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  processAudioBlock(buffer, midi, true);
}

float CorvaneMelodrixAudioProcessor::plainParameterOr(const char* id, float fallback) const noexcept {
  const auto& ids = parameterIds();
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (std::strcmp(ids[i], id) == 0) return parameterValues[i] != nullptr ? parameterValues[i]->load() : fallback;
  return fallback;
}

void CorvaneMelodrixAudioProcessor::publishLoudnessTargetReadouts() noexcept {
  const auto& plan = loudnessTarget.currentPlan();
  loudnessTargetReadouts.valid.store(plan.valid);
  loudnessTargetReadouts.onTarget.store(plan.onTarget);
  loudnessTargetReadouts.targetLufs.store(static_cast<float>(plan.targetLufs));
  loudnessTargetReadouts.appliedGainDb.store(static_cast<float>(plan.appliedGainDb));
  loudnessTargetReadouts.resultingLufs.store(static_cast<float>(plan.resultingLufs));
  loudnessTargetReadouts.remainingDb.store(static_cast<float>(plan.remainingDb));
}

CorvaneMelodrixAudioProcessor::RoutingSnapshot CorvaneMelodrixAudioProcessor::readRoutingSnapshot() const noexcept {
  const auto on = [this](const char* id) { return plainParameterOr(id, 0.0f) >= 0.5f; };
  RoutingSnapshot snapshot;
  snapshot.premixEnabled = on("premix_enable");
  snapshot.deEsserActive = on("deess_enable") && plainParameterOr("deess_amount", 0.0f) > 0.001f;
  const float classic = plainParameterOr("classic", 0.0f);
  const int classicIndex = std::isfinite(classic) ? std::clamp(static_cast<int>(std::lround(classic)), 0, 3) : 0;
  snapshot.classicOn = classicIndex != 0;
  snapshot.classicCircuit = classicIndex == 0 ? 0 : classicIndex - 1;
  snapshot.spatialEnabled = on("spatial_enable");
  // Written so that a value that is not a number falls through to the strongest setting.
  const float sideHarmonics = plainParameterOr("side_harmonics", 0.0f);
  snapshot.sideHarmonicsMode = sideHarmonics < 0.25f ? 0 : sideHarmonics < 0.75f ? 1 : 2;
  snapshot.outputProtect = on("output_protect");
  snapshot.monitorOriginal = monitorOriginalRequested.load();
  snapshot.renderMonitor = renderMonitorEnabled.load();
  snapshot.gainMatch = gainMatchEnabled.load();
  snapshot.masteringProfileApplied = masteringProfileActive.load() && !captureLockout.load();
  snapshot.profileFromFile = snapshot.masteringProfileApplied && profileHitMapAvailable.load();
  return snapshot;
}

void CorvaneMelodrixAudioProcessor::processAudioBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& /*midi*/,
                                                      bool bypassed) noexcept {
  // The watchdog compares this count between ticks, so every block counts, an empty one included.
  processedBlockCount.fetch_add(1);
  // Restores the caller's floating-point mode on every return below.
  const juce::ScopedNoDenormals noDenormals;

  const int numChannels = buffer.getNumChannels();
  const int n = buffer.getNumSamples();
  if (numChannels <= 0 || n <= 0) return;

  if (loudnessMeasurementResetRequest.exchange(false)) {
    loudnessTarget.clearMeasurement();
    loudnessTarget.reset();
    publishLoudnessTargetReadouts();
  }

  if (numChannels >= 3) {
    buffer.clear();
    inputPeakDb.store(kMeterFloorDb);
    outputPeakDb.store(kMeterFloorDb);
    appliedShiftReadout.store(0.0f);
    return;
  }

  if (captureLockout.load()) clearVocalPlanGainState();

  BlockContext context;
  context.block = &buffer;
  context.numSamples = n;
  context.numChannels = numChannels;
  context.bypassed = bypassed;

  // Transport and host.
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
  vocalDynamics.setHostTempoBpm(hostTempo);

  if (stageResetRequest.exchange(false)) {
    conditioner.reset();
    expanderEnvelope = 0.0;
    expanderGainDb = 0.0;
    loudnessMatcher.reset();
    vocalDynamics.reset();
    masterBass.reset();
    levelerGainDb = 0.0f;
  }

  context.snapshot = readRoutingSnapshot();
  context.monitoring = bypassed || context.snapshot.monitorOriginal;

  // The imported file replaces the live input, also while stopped (the transport renders silence).
  if (context.fileLoaded) {
    context.filePositionSeconds = transportSource.getCurrentPosition();
    if (n <= fileBlockBuffer.getNumSamples()) {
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

  // A mono input, or a stereo pair with one dead side, becomes two equal channels.
  if (numChannels == 2 && !buffer.hasBeenCleared()) {
    if (getMainBusNumInputChannels() == 1) {
      buffer.copyFrom(1, 0, buffer, 0, 0, n);
    } else {
      const float leftPeak = channelPeak(buffer.getReadPointer(0), n);
      const float rightPeak = channelPeak(buffer.getReadPointer(1), n);
      if (leftPeak > kDeadChannelPeak && !(rightPeak > kDeadChannelPeak))
        buffer.copyFrom(1, 0, buffer, 0, 0, n);
      else if (rightPeak > kDeadChannelPeak && !(leftPeak > kDeadChannelPeak))
        buffer.copyFrom(0, 0, buffer, 1, 0, n);
    }
  }

  for (int ch = 0; ch < numChannels; ++ch) {
    float* data = buffer.getWritePointer(ch);
    for (int i = 0; i < n; ++i) data[i] = sanitiseSample(data[i]);
  }
  buffer.setNotClear();

  // Input trim; the ramp restarts only when the target moves.
  inputTrimGain.setTargetValue(inputTrimTargetGain());
  {
    std::array<float*, 2> channels{buffer.getWritePointer(0), numChannels > 1 ? buffer.getWritePointer(1) : nullptr};
    for (int i = 0; i < n; ++i) {
      const float gain = inputTrimGain.getNextValue();
      for (int ch = 0; ch < numChannels; ++ch)
        channels[static_cast<std::size_t>(ch)][i] = sanitiseSample(channels[static_cast<std::size_t>(ch)][i] * gain);
    }
  }

  inputPeakDb.store(peakDb(buffer, n));
  inputRmsDb = rmsDb(buffer, n);
  inputMeter.processBlock(buffer, n);

  runFeedsBeforeSettings(context);
  applyVocalSettings(context);
  applyMasterSettings(context);
  runPremix(context);
  runFeedsAfterPremix(context);

  if (!context.monitoring)
    context.working = &buffer;
  else if (bypassShadowBuffer.getNumChannels() >= numChannels && bypassShadowBuffer.getNumSamples() >= n)
    context.working = &bypassShadowBuffer;

  if (context.working != nullptr) {
    runStudioChain(context);
    alignDryWithOversampledPath(context);
    runMasterBass(context);
    runVocalCharacter(context);
    runWidthAndGlue(context);
    runTimingHumaniser(context);
    runStereoStages(context);
    runPremixEnergyAndMatch(context);
  }

  if (!context.monitoring) {
    if (!buffer.hasBeenCleared()) {
      const float outputDb = std::clamp(plainParameterOr("output", 0.0f), -300.0f, 300.0f);
      buffer.applyGain(0, n, std::pow(10.0f, outputDb / 20.0f));
    }
    applyTone(buffer, n);
    applyDryWet(buffer, n);
    measureLevelMatch(context.snapshot, buffer, n);
  } else {
    levelMatchGain.setTargetValue(1.0f);
  }

  if (levelMatchGain.isSmoothing() || std::abs(levelMatchGain.getCurrentValue() - 1.0f) > 1.0e-6f) {
    std::array<float*, 2> channels{buffer.getWritePointer(0), numChannels > 1 ? buffer.getWritePointer(1) : nullptr};
    for (int i = 0; i < n; ++i) {
      const float gain = levelMatchGain.getNextValue();
      for (int ch = 0; ch < numChannels; ++ch) channels[static_cast<std::size_t>(ch)][i] *= gain;
    }
  }

  runReferenceAndSpectralMatch(context);
  runOutputStages(context);

  publishBlock(buffer, n);
}

void CorvaneMelodrixAudioProcessor::alignDryWithOversampledPath(BlockContext& context) noexcept {
  // The same test the studio chain makes: oversampling is in use for this block only when the
  // oversampler exists for this channel count and the block fits it.
  const int factor = oversamplingFactor.load();
  const bool oversampled = (factor == 2 ? oversampler2x != nullptr : factor == 4 && oversampler4x != nullptr) &&
                           context.numChannels == oversamplerChannels && context.numSamples <= maxBlockSize;
  const int delay = oversampled ? (factor == 2 ? oversampler2xLatency : oversampler4xLatency) : 0;
  if (delay != dryAlignment.length) {
    dryAlignment.ring.clear();
    dryAlignment.write = 0;
    dryAlignment.length = std::min(delay, dryAlignment.ring.getNumSamples());
  }
  const int length = dryAlignment.length;
  if (length <= 0) return;

  const int n = context.numSamples;
  const int channels =
      std::min({context.numChannels, dryReferenceBuffer.getNumChannels(), dryAlignment.ring.getNumChannels()});
  if (n > dryReferenceBuffer.getNumSamples()) return;
  int write = dryAlignment.write;
  for (int ch = 0; ch < channels; ++ch) {
    float* dry = dryReferenceBuffer.getWritePointer(ch);
    float* ring = dryAlignment.ring.getWritePointer(ch);
    write = dryAlignment.write;
    for (int i = 0; i < n; ++i) {
      const float delayed = ring[write];
      ring[write] = dry[i];
      dry[i] = delayed;
      if (++write == length) write = 0;
    }
  }
  dryAlignment.write = write;

  // While monitoring, the block carries the same unconditioned input as the dry reference: take
  // the delayed copy so the monitor path lines up with the processed one.
  if (context.monitoring && preConditioningCount == n)
    for (int ch = 0; ch < channels; ++ch) context.block->copyFrom(ch, 0, dryReferenceBuffer, ch, 0, n);
}

void CorvaneMelodrixAudioProcessor::applyTone(juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  float air = plainParameterOr("air", 0.0f);
  if (!std::isfinite(air)) air = 0.0f;
  const float targetsDb[3] = {shelfGainDb(plainParameterOr("low_shelf", 50.0f)),
                              shelfGainDb(plainParameterOr("high_shelf", 50.0f)),
                              air < 0.0f ? 0.0f : std::min(air, 100.0f) * 0.06f};
  for (std::size_t b = 0; b < 3; ++b) toneGains.gains[b].setTargetValue(std::pow(10.0f, targetsDb[b] / 20.0f));

  const int channels = std::min(buffer.getNumChannels(), 2);
  const auto& a = toneGains.coefficients;
  for (int i = 0; i < numSamples; ++i) {
    const double gLow = toneGains.gains[0].getNextValue();
    const double gHigh = toneGains.gains[1].getNextValue();
    const double gAir = toneGains.gains[2].getNextValue();
    for (int ch = 0; ch < channels; ++ch) {
      float* data = buffer.getWritePointer(ch);
      auto& s = toneGains.states[static_cast<std::size_t>(ch)];
      const double x = std::isfinite(data[i]) ? data[i] : 0.0;
      s[0] += (x - s[0]) * a[0];
      s[1] += (x - s[1]) * a[1];
      s[2] += (x - s[2]) * a[2];
      const double y = x + (gLow - 1.0) * s[0] + (gHigh - 1.0) * (x - s[1]) + (gAir - 1.0) * (x - s[2]);
      data[i] = std::isfinite(y) ? static_cast<float>(std::clamp(y, -32.0, 32.0)) : 0.0f;
    }
  }
  static_assert(kToneLimit == 32.0f);
}

void CorvaneMelodrixAudioProcessor::applyDryWet(juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  masterMixAmount.setTargetValue(0.01f * plainParameterOr("master_mix", 100.0f));
  const int channels = buffer.getNumChannels();
  const bool fits = mixDryBuffer.getNumChannels() >= channels && mixDryBuffer.getNumSamples() >= numSamples &&
                    dryReferenceBuffer.getNumChannels() >= channels && dryReferenceBuffer.getNumSamples() >= numSamples;
  if (!fits) {
    masterMixAmount.skip(numSamples);
    return;
  }
  for (int ch = 0; ch < channels; ++ch) {
    if (dryReferenceBuffer.hasBeenCleared())
      mixDryBuffer.clear(ch, 0, numSamples);
    else
      mixDryBuffer.copyFrom(ch, 0, dryReferenceBuffer, ch, 0, numSamples);
  }
  std::array<float*, 2> wet{buffer.getWritePointer(0), channels > 1 ? buffer.getWritePointer(1) : nullptr};
  std::array<const float*, 2> dry{mixDryBuffer.getReadPointer(0),
                                  channels > 1 ? mixDryBuffer.getReadPointer(1) : nullptr};
  for (int i = 0; i < numSamples; ++i) {
    const float mix = masterMixAmount.getNextValue();
    for (std::size_t ch = 0; ch < static_cast<std::size_t>(channels); ++ch)
      wet[ch][i] = dry[ch][i] + (wet[ch][i] - dry[ch][i]) * mix;
  }
}

void CorvaneMelodrixAudioProcessor::measureLevelMatch(const RoutingSnapshot& snapshot,
                                                      const juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  if (!snapshot.gainMatch) {
    levelMatchGain.setTargetValue(1.0f);
    return;
  }
  const float outputDb = rmsDb(buffer, numSamples);
  if (inputRmsDb > kLevelMatchGateDb && outputDb > kLevelMatchGateDb) {
    const float correctionDb = std::clamp(inputRmsDb - outputDb, -kLevelMatchLimitDb, kLevelMatchLimitDb);
    levelMatchGain.setTargetValue(std::pow(10.0f, correctionDb / 20.0f));
  }
}

void CorvaneMelodrixAudioProcessor::publishBlock(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept {
  gainReductionDb.store(studioChain.gainReductionDb() + vocalDynamics.gainReductionDb() +
                        classicAnalog.gainReductionDb());

  const auto& pitch = vocalAnalyzer.pitch();
  const auto& tempo = vocalAnalyzer.tempo();
  const auto& key = vocalAnalyzer.key();
  pitchReadout.pitchHz.store(static_cast<float>(pitch.frequencyHz));
  pitchReadout.tempoBpm.store(tempo.valid ? static_cast<float>(tempo.bpm) : 0.0f);
  pitchReadout.keyTonic.store(key.valid ? key.tonic : -1);
  pitchReadout.confidence.store(static_cast<float>(pitch.confidence));

  outputPeakDb.store(peakDb(buffer, numSamples));
  outputMeter.processBlock(buffer, numSamples);
  const int meterType = static_cast<int>(std::lround(plainParameterOr("meter_type", 0.0f)));
  inputMeterDb.store(inputMeter.valueDbFor(meterType));
  outputMeterDb.store(outputMeter.valueDbFor(meterType));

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
