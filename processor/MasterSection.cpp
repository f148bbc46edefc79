// The master section of the chain: the stereo, loudness and mastering stages from the master bass to
// the protected output, and the settings they take every block. Everything here runs on the audio
// thread (or the export's rendering thread): no allocation, no lock, parameters read through the
// cached value pointers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "analysis/ReferenceChart.h"
#include "dsp/DspConventions.h"
#include "processor/PluginProcessor.h"

namespace {

using Processor = CorvaneMelodrixAudioProcessor;

// Loudness matcher: a 3 s window, 0.85 s attack, at most 3 dB/s, gated below -55 dB.
constexpr double kMatcherWindowS = 3.0;
constexpr double kMatcherAttackS = 0.85;
constexpr double kMatcherMaxRateDbPerS = 3.0;
constexpr double kMatcherGateDb = -55.0;

// Stage switches: an amount at or below this counts as off.
constexpr float kAmountFloor = 0.001f;
// The controls' travel above this point adds nothing: 70 on the dial is full strength.
constexpr double kFullStrengthAt = 70.0;
// Without a mastering profile the protector releases over this time.
constexpr double kDefaultReleaseMs = 120.0;
// The export's ceiling that the live output follows while the render monitor is on.
constexpr double kExportCeilingDbtp = -1.0;

/** The value pointer of a parameter id, null when the layout lacks it. Compares plain text so the
    audio thread never builds a string. */
const std::atomic<float>* findParameter(const Processor& p, const char* id) noexcept {
  const auto& ids = Processor::parameterIds();
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (std::strcmp(ids[i], id) == 0) return p.parameterValues[i];
  return nullptr;
}

float parameterOr(const Processor& p, const char* id, float fallback) noexcept {
  const auto* value = findParameter(p, id);
  return value != nullptr ? value->load() : fallback;
}

bool switchOn(const Processor& p, const char* id) noexcept { return parameterOr(p, id, 0.0f) >= 0.5f; }

/** A dial of 0…100 as the stages' 0…1 strength, full from 70 up. */
double dialStrength(float value) noexcept {
  return std::clamp(std::min(static_cast<double>(value), kFullStrengthAt) / kFullStrengthAt, 0.0, 1.0);
}

void publishLoudnessReadouts(const corvane::dsp::LoudnessTargetPlan& plan,
                             Processor::LoudnessTargetReadouts& readouts) noexcept {
  readouts.valid.store(plan.valid);
  readouts.onTarget.store(plan.onTarget);
  readouts.targetLufs.store(static_cast<float>(plan.targetLufs));
  readouts.appliedGainDb.store(static_cast<float>(plan.appliedGainDb));
  readouts.resultingLufs.store(static_cast<float>(plan.resultingLufs));
  readouts.remainingDb.store(static_cast<float>(plan.remainingDb));
}

std::span<float> channelSpan(juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept {
  return {buffer.getWritePointer(channel), static_cast<std::size_t>(numSamples)};
}

std::span<const float> readSpan(const juce::AudioBuffer<float>& buffer, int channel, int numSamples) noexcept {
  return {buffer.getReadPointer(channel), static_cast<std::size_t>(numSamples)};
}

bool holds(const juce::AudioBuffer<float>& buffer, int channels, int samples) noexcept {
  return buffer.getNumChannels() >= channels && buffer.getNumSamples() >= samples;
}

/** The spectral match's record for this block; `enabled` is the caller's. */
corvane::dsp::ReferenceMatchStage::Settings spectralMatchSettings(bool enabled) noexcept {
  corvane::dsp::ReferenceMatchStage::Settings s;
  s.enabled = enabled;
  s.amount = 1.0;
  s.maxCutDb = 4.0;
  s.maxBoostDb = 3.0;
  s.noSubCut = false;
  s.profile = 0;
  return s;
}

}  // namespace

//==================================================================================================
// Step 19: output protection, loudness target and matcher settings

void CorvaneMelodrixAudioProcessor::applyMasterSettings(BlockContext& context) noexcept {
  const RoutingSnapshot& snapshot = context.snapshot;
  const bool loudnessTargetOn = switchOn(*this, "loudness_target_enable");

  // A valid loudness plan pushes peaks toward the ceiling on purpose, so it needs the protector
  // whatever the protection switch says.
  bool protect = snapshot.outputProtect || (loudnessTargetOn && loudnessTargetReadouts.valid.load());
  double ceiling = parameterOr(*this, "output_ceiling", static_cast<float>(kExportCeilingDbtp));
  if (snapshot.renderMonitor) {
    protect = true;
    ceiling = std::min(kExportCeilingDbtp, ceiling);
  }
  const double releaseMs =
      snapshot.masteringProfileApplied ? static_cast<double>(masteringProfileRelease.load()) : kDefaultReleaseMs;

  outputProtector.setSettings({protect, ceiling, releaseMs});
  softClip.setSettings({protect, ceiling, 1.0});

  corvane::dsp::LoudnessTargetSettings target;
  target.enabled = !context.monitoring && !loudnessMeasuring && loudnessTargetOn;
  target.targetLufs = parameterOr(*this, "loudness_target_lufs", -10.4f);
  target.ceilingDbtp = ceiling;
  target.minPlrDb = 9.0;
  target.maxLimitDb = 3.0;
  target.maxBoostDb = 6.0;
  target.maxCutDb = 12.0;
  target.smoothS = 0.05;
  loudnessTarget.setSettings(target);
  publishLoudnessReadouts(loudnessTarget.currentPlan(), loudnessTargetReadouts);

  const float premixEnergyDb = parameterOr(*this, "premix_energy", 0.0f);
  // Without a mastering profile the energy control moves the matcher's aim instead of the level.
  const bool energyAsOffset = snapshot.premixEnabled && !snapshot.masteringProfileApplied;
  loudnessMatcher.setSettings({kMatcherWindowS, kMatcherAttackS, kMatcherMaxRateDbPerS, kMatcherGateDb,
                               energyAsOffset ? static_cast<double>(premixEnergyDb) : 0.0});
  appliedPremixEnergyDb.store(snapshot.premixEnabled ? premixEnergyDb : 0.0f);
}

//==================================================================================================
// Step 27: master bass

void CorvaneMelodrixAudioProcessor::runMasterBass(BlockContext& context) noexcept {
  if (context.working == nullptr) return;
  auto& w = *context.working;
  const int n = context.numSamples;
  const bool stereo = context.numChannels == 2;
  const RoutingSnapshot& snapshot = context.snapshot;
  const bool hitMapForm = snapshot.masteringProfileApplied && snapshot.premixEnabled && snapshot.profileFromFile &&
                          hitMapSampleCount == n && static_cast<std::size_t>(n) <= hitMapSegmentGainDb.size();
  if (hitMapForm) {
    const std::span<const float> hits(hitMapSegmentGainDb.data(), static_cast<std::size_t>(n));
    if (stereo)
      masterBass.processLinkedWithHitMap(channelSpan(w, 0, n), channelSpan(w, 1, n), hits);
    else
      masterBass.processWithHitMap(channelSpan(w, 0, n), hits);
  } else if (stereo) {
    masterBass.processLinked(channelSpan(w, 0, n), channelSpan(w, 1, n));
  } else {
    masterBass.process(channelSpan(w, 0, n));
  }
}

//==================================================================================================
// Steps 31 and 32: width and glue

void CorvaneMelodrixAudioProcessor::runWidthAndGlue(BlockContext& context) noexcept {
  if (context.working == nullptr) return;
  auto& w = *context.working;
  const int n = context.numSamples;
  const bool stereo = context.numChannels == 2;

  const float widthAmount = parameterOr(*this, "width_amount", 0.0f);
  if (switchOn(*this, "width_enable") && stereo && widthAmount > kAmountFloor) {
    if (!stageActive.widthMatch) {
      selectiveWidener.reset();
      widthMatch.reset();
    }
    stageActive.widthMatch = true;

    // The reference thread may replace the target set at any time: read it between two checks of
    // the valid flag, and use it only when both saw it valid, so no mixture of two sets is used.
    std::array<double, corvane::dsp::kBandCount> targets{};
    bool useTargets = referenceTargetsValid.load();
    if (useTargets) {
      for (std::size_t b = 0; b < targets.size(); ++b)
        targets[b] = std::clamp(referenceSideShareTargets[b].load() * 0.01, 0.0, 0.95);
      useTargets = referenceTargetsValid.load();
    }
    if (!useTargets) targets.fill(0.0);
    const double amount = dialStrength(widthAmount);

    corvane::dsp::SelectiveWidener::Settings widener;
    widener.enabled = true;
    widener.amount = amount;
    widener.maxShare = 0.4;
    widener.skipRatio = 0.95;
    widener.targetShare = targets;
    widener.useTargets = useTargets;
    widener.compensation = 1.0;
    widener.maxCompensationDb = 3.0;
    selectiveWidener.setSettings(widener);
    selectiveWidener.processLinked(channelSpan(w, 0, n), channelSpan(w, 1, n));

    corvane::dsp::WidthMatchStage::Settings match;
    match.enabled = true;
    match.amount = amount;
    match.maxCutDb = 18.0;
    match.maxBoostDb = 7.0;
    match.minCorrelation = 0.3;
    match.boostOnly = true;
    match.targetShare = targets;
    match.useTargets = useTargets;
    match.profile = 2;
    widthMatch.setSettings(match);
    widthMatch.processLinked(channelSpan(w, 0, n), channelSpan(w, 1, n));
  } else {
    stageActive.widthMatch = false;
  }

  const float glueAmount = parameterOr(*this, "glue_amount", 0.0f);
  if (switchOn(*this, "glue_enable") && glueAmount > kAmountFloor) {
    if (!stageActive.glueStage) glueStage.reset();
    stageActive.glueStage = true;
    corvane::dsp::LoudnessRangeStage::Settings glue;
    glue.enabled = true;
    glue.targetLra = 10.25;
    glue.amount = dialStrength(glueAmount);
    glue.maxCutDb = 4.0;
    glue.maxBoostDb = 3.0;
    glue.maxRatio = 0.65;
    glue.rideTimeS = 4.0;
    glue.lowCrossoverHz = 90.0;
    glue.lowShare = 0.35;
    glueStage.setSettings(glue);
    if (stereo)
      glueStage.processLinked(channelSpan(w, 0, n), channelSpan(w, 1, n));
    else
      glueStage.process(channelSpan(w, 0, n));
  } else {
    stageActive.glueStage = false;
  }
}

//==================================================================================================
// Step 34: spatial imager and side harmonics

void CorvaneMelodrixAudioProcessor::runStereoStages(BlockContext& context) noexcept {
  if (context.working == nullptr || context.numChannels != 2) return;
  auto& w = *context.working;
  const int n = context.numSamples;
  spatialImager.processLinked(channelSpan(w, 0, n), channelSpan(w, 1, n));
  sideHarmonicEnhancer.process(channelSpan(w, 0, n), channelSpan(w, 1, n));
}

//==================================================================================================
// Steps 35 and 36: pre-mix energy and the loudness match against the dry input

void CorvaneMelodrixAudioProcessor::runPremixEnergyAndMatch(BlockContext& context) noexcept {
  if (context.working == nullptr) return;
  auto& w = *context.working;
  const int n = context.numSamples;
  const int channels = context.numChannels;
  const RoutingSnapshot& snapshot = context.snapshot;

  const bool energyAsGain = snapshot.premixEnabled && snapshot.masteringProfileApplied;
  const double energyDb = energyAsGain ? static_cast<double>(parameterOr(*this, "premix_energy", 0.0f)) : 0.0;
  premixEnergyGain.setTargetValue(static_cast<float>(corvane::dsp::dbToGain(energyDb)));
  if (energyAsGain || premixEnergyGain.isSmoothing() || std::abs(premixEnergyGain.getCurrentValue() - 1.0f) > 1e-6f) {
    for (int i = 0; i < n; ++i) {
      const float g = premixEnergyGain.getNextValue();
      for (int ch = 0; ch < channels; ++ch) w.getWritePointer(ch)[i] *= g;
    }
  }

  if (snapshot.masteringProfileApplied || !holds(dryReferenceBuffer, channels, n)) return;
  if (channels == 2)
    loudnessMatcher.processLinked(readSpan(dryReferenceBuffer, 0, n), readSpan(dryReferenceBuffer, 1, n),
                                  channelSpan(w, 0, n), channelSpan(w, 1, n));
  else
    loudnessMatcher.process(readSpan(dryReferenceBuffer, 0, n), channelSpan(w, 0, n));
}

//==================================================================================================
// Steps 39 and 40: the reference chain with its feed, and the spectral match

void CorvaneMelodrixAudioProcessor::runReferenceAndSpectralMatch(BlockContext& context) noexcept {
  auto& block = *context.block;
  const int n = context.numSamples;
  const bool stereo = context.numChannels == 2;

  const float depthValue = parameterOr(*this, "reference_depth", 0.0f);
  if (!context.monitoring && parameterOr(*this, "reference_enable", 0.0f) > 0.5f && depthValue > 0.0f) {
    const double depth = std::clamp(static_cast<double>(depthValue) * 0.01, 0.0, 1.0);
    const int matchIndex = referenceMatchIndex.load();

    corvane::dsp::BassAmpStageSettings amp;
    amp.enabled = true;
    amp.crossoverHz = 250.0;
    amp.splitHz = 50.0;
    amp.drive = 0.6 * depth;
    amp.lowShelf = 0.5;
    amp.lowMidTone = 0.5;
    amp.presenceTone = 0.5;
    amp.duck = 0.5 * depth;
    amp.warmth = 0.0;
    amp.dryLowKeep = 1.0;
    amp.asymmetricMix = 1.0;
    amp.symmetricMix = 1.0;
    amp.symmetry = matchIndex >= 0 ? corvane::analysis::ampSymmetryForOddEvenDelta(referenceOddEven.load(),
                                                                                   referenceOddEvenTarget.load())
                                   : corvane::analysis::chartTypicalSymmetry();
    bassAmp.setSettings(amp);

    if (!stereo) {
      bassAmp.process(channelSpan(block, 0, n));
    } else {
      const auto left = channelSpan(block, 0, n);
      const auto right = channelSpan(block, 1, n);
      bassAmp.processLinked(left, right);

      corvane::dsp::WidthCorrectionStageSettings width;
      width.enabled = true;
      // The same two-check read as the widener's: a set replaced mid-read falls back to the chart.
      bool fromReference = referenceTargetsValid.load();
      if (fromReference) {
        for (std::size_t b = 0; b < width.targetSharePercent.size(); ++b)
          width.targetSharePercent[b] = referenceSideShareTargets[b].load();
        width.fluxTarget = referenceSideShareFluxTarget.load();
        fromReference = referenceTargetsValid.load();
      }
      if (!fromReference) {
        const double* chartShares = corvane::analysis::chartMedianSideSharePercent();
        std::copy_n(chartShares, width.targetSharePercent.size(), width.targetSharePercent.begin());
        width.fluxTarget = corvane::analysis::chartFeatureP50()[0];
      }
      width.depth = depth;
      width.neighbourWeight = 0.5;
      width.spare = 2.0;
      width.maxBoostDb = 4.0;
      width.maxCutDb = 18.0;
      width.minBalance = 0.3;
      width.protectedLowBands = 2;
      widthCorrection.setSettings(width);
      widthCorrection.processLinked(left, right);

      if (matchIndex >= 0) {
        const double harshness = referenceHarshness.load();
        const double typicalHarshness = corvane::analysis::chartHarshnessTypical();
        const double harshnessCeiling = corvane::analysis::chartHarshnessCeiling();

        corvane::dsp::HighEndTextureStageSettings texture;
        texture.enabled = true;
        texture.measuredSustain = referenceHighBandSustain.load();
        texture.targetSustain = referenceHighBandSustainTarget.load();
        texture.depth = depth;
        texture.maxGainDb = 4.0;
        texture.measuredPresenceToAir = referencePresenceToAir.load();
        texture.targetPresenceToAir = referencePresenceToAirTarget.load();
        texture.measuredHarshness = harshness;
        texture.typicalHarshness = typicalHarshness;
        texture.harshnessCeiling = harshnessCeiling;
        highEndTexture.setSettings(texture);
        highEndTexture.processLinked(left, right);

        corvane::dsp::VocalSizingStageSettings sizing;
        sizing.enabled = true;
        sizing.measuredCentreToSideDb = referenceCentreToSide.load();
        sizing.targetCentreToSideDb = referenceCentreToSideTarget.load();
        sizing.depth = depth;
        sizing.maxGainDb = 2.0;
        sizing.steadyFraction = referenceCentreSteadyFraction.load();
        sizing.minSteadyFraction = 0.5;
        sizing.measuredHarshness = harshness;
        sizing.typicalHarshness = typicalHarshness;
        sizing.harshnessCeiling = harshnessCeiling;
        vocalSizing.setSettings(sizing);
        vocalSizing.processLinked(left, right);
      }

      // The buffer belongs to the analysis while the full flag is set; the chain only writes it
      // while the flag is clear.
      const int length = referenceBuffer.getNumSamples();
      if (!referenceBufferFull.load() && length > 0 && referenceBuffer.getNumChannels() >= 2) {
        const int k = std::min(n, length - referenceFillPosition);
        if (k > 0) {
          referenceBuffer.copyFrom(0, referenceFillPosition, block, 0, 0, k);
          referenceBuffer.copyFrom(1, referenceFillPosition, block, 1, 0, k);
          referenceFillPosition += k;
        }
        if (referenceFillPosition >= length) {
          referenceBufferFull.exchange(true);
          // An offline render has no real-time deadline and may finish before the worker's next
          // look: it measures at once, on its own thread.
          if (isNonRealtime()) runReferenceAnalysis(true);
        }
      }
    }
  }

  const bool spectralOn = switchOn(*this, "spectral_match_enable");
  // An export's measuring pass runs the stage disabled so that it measures and corrects nothing;
  // a switch change during it must not throw the measurement away.
  if (!spectralMatchFrozen && !spectralMatchAnalysisMode && spectralOn != spectralMatchEnabledLast) {
    spectralMatch.reset();
    spectralMatchEnabledLast = spectralOn;
    spectralMatchReport.frozenForRender.store(false);
    spectralMatchReport.secondFlag.store(false);
    spectralMatchReport.clampedBands.store(0);
    spectralMatchReport.largestCorrectionDb.store(0.0f);
  }
  // While the export renders with a frozen correction, the stage keeps the settings the export
  // gave it: the correction it measured must reach the rendered file.
  if (spectralMatchFrozen) {
    if (!context.monitoring) {
      if (stereo)
        spectralMatch.processLinked(channelSpan(block, 0, n), channelSpan(block, 1, n));
      else
        spectralMatch.process(channelSpan(block, 0, n));
    }
    return;
  }
  if (context.monitoring) {
    spectralMatch.setSettings(spectralMatchSettings(false));
    return;
  }
  spectralMatch.setSettings(spectralMatchSettings(spectralOn && !spectralMatchAnalysisMode));
  if (spectralOn || spectralMatchAnalysisMode) {
    if (stereo)
      spectralMatch.processLinked(channelSpan(block, 0, n), channelSpan(block, 1, n));
    else
      spectralMatch.process(channelSpan(block, 0, n));
  }
}

//==================================================================================================
// Steps 41 to 44: the monitor's latency path, or analog colour, loudness target and protection

void CorvaneMelodrixAudioProcessor::runOutputStages(BlockContext& context) noexcept {
  auto& block = *context.block;
  const int n = context.numSamples;
  const bool stereo = context.numChannels == 2;
  const auto left = channelSpan(block, 0, n);
  const auto right = stereo ? channelSpan(block, 1, n) : std::span<float>{};

  if (context.monitoring) {
    // The monitored input keeps the processed output's timing, so switching between them is clean.
    if (stereo)
      outputProtector.processLinkedLatencyOnly(left, right);
    else
      outputProtector.processLatencyOnly(left);
    return;
  }

  // The first circuit and Off share mode 0: only the two later circuits carry hiss and crosstalk.
  const int mode = std::clamp(context.snapshot.classicCircuit, 0, 2);
  analogNoiseFloor.setMode(mode);
  analogCrosstalk.setMode(mode);
  if (stereo) {
    analogCrosstalk.processLinked(left, right);
    analogNoiseFloor.processLinked(left, right);
  } else {
    analogNoiseFloor.process(left);
  }

  if (stereo) {
    if (loudnessMeasuring) loudnessTarget.analyseLinked(left, right);
    loudnessTarget.processLinked(left, right);
    softClip.processLinked(left, right);
    outputProtector.processLinked(left, right);
  } else {
    if (loudnessMeasuring) loudnessTarget.analyse(left);
    loudnessTarget.process(left);
    softClip.process(left);
    outputProtector.process(left);
  }
}
