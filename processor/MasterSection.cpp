// The master section of the chain: the stereo, loudness and mastering stages from the master bass to
// the protected output, and the settings they take every block. Everything here runs on the audio
// thread (or the export's rendering thread): no allocation, no lock, parameters read through the
// cached value pointers.
#include <algorithm>
#include <cmath>

#include "analysis/ReferenceChart.h"
#include "dsp/DspConventions.h"
#include "dsp/StageRunner.h"
#include "processor/ChainBuffers.h"
#include "processor/PluginProcessor.h"

namespace {

using corvane::chain::channelsOf;
using corvane::chain::holds;
using corvane::chain::readSpan;
using corvane::dsp::processMonoOrLinked;
using corvane::dsp::resetWhenActivated;
using P = ParameterId;

// Loudness matcher: a 3 s window, 0.85 s attack, at most 3 dB/s, gated below -55 dB.
constexpr double kMatcherWindowS = 3.0;
constexpr double kMatcherAttackS = 0.85;
constexpr double kMatcherMaxRateDbPerS = 3.0;
constexpr double kMatcherGateDb = -55.0;

// Stage switches: an amount at or below this counts as off.
constexpr float kAmountFloor = 0.001f;
// Without a mastering profile the protector releases over this time.
constexpr double kDefaultReleaseMs = 120.0;
// The export's ceiling that the live output follows while the render monitor is on.
constexpr double kExportCeilingDbtp = -1.0;

}  // namespace

corvane::dsp::ReferenceMatchStage::Settings CorvaneMelodrixAudioProcessor::spectralMatchSettings(
    bool enabled) noexcept {
  corvane::dsp::ReferenceMatchStage::Settings s;
  s.enabled = enabled;
  s.amount = 1.0;
  s.maxCutDb = 4.0;
  s.maxBoostDb = 3.0;
  s.noSubCut = false;
  s.profile = 0;
  return s;
}

void CorvaneMelodrixAudioProcessor::SpectralMatchReport::clear() noexcept {
  frozenForRender.store(false);
  correctionClamped.store(false);
  clampedBands.store(0);
  largestCorrectionDb.store(0.0f);
}

//==================================================================================================
// Output protection, loudness target and matcher settings

void CorvaneMelodrixAudioProcessor::applyMasterSettings(BlockContext& context) noexcept {
  const RoutingSnapshot& snapshot = context.snapshot;
  const auto& v = parameterValues;
  const bool loudnessTargetOn = v.on(P::loudnessTargetEnable);

  // A valid loudness plan pushes peaks toward the ceiling on purpose, so it needs the protector
  // whatever the protection switch says.
  bool protect = snapshot.outputProtect || (loudnessTargetOn && loudnessTargetReadouts.valid.load());
  double ceiling = v.value(P::outputCeiling);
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
  target.targetLufs = v.value(P::loudnessTargetLufs);
  target.ceilingDbtp = ceiling;
  target.minPlrDb = 9.0;
  target.maxLimitDb = 3.0;
  target.maxBoostDb = 6.0;
  target.maxCutDb = 12.0;
  target.smoothS = 0.05;
  loudnessTarget.setSettings(target);
  publishLoudnessTargetReadouts();
}

void CorvaneMelodrixAudioProcessor::applyMatcherSettings(BlockContext& context) noexcept {
  const RoutingSnapshot& snapshot = context.snapshot;
  const float premixEnergyDb = parameterValues.value(P::premixEnergy);
  // Without a mastering profile the energy control moves the matcher's aim instead of the level.
  const bool energyAsOffset = snapshot.premixEnabled && !snapshot.masteringProfileApplied;
  loudnessMatcher.setSettings({kMatcherWindowS, kMatcherAttackS, kMatcherMaxRateDbPerS, kMatcherGateDb,
                               energyAsOffset ? static_cast<double>(premixEnergyDb) : 0.0});
  appliedPremixEnergyDb.store(snapshot.premixEnabled ? premixEnergyDb : 0.0f);
}

//==================================================================================================
// Master bass

void CorvaneMelodrixAudioProcessor::runMasterBass(BlockContext& context) noexcept {
  auto& work = workOf(context);
  if (context.working == nullptr) return;
  const int n = context.numSamples;
  const auto [left, right] = channelsOf(*context.working, context.numChannels, n);
  const RoutingSnapshot& snapshot = context.snapshot;
  // A file's own bass-hit map shapes the low end while its mastering profile applies.
  const bool hitMapForm = snapshot.masteringProfileApplied && snapshot.premixEnabled && snapshot.profileFromFile &&
                          work.hitMapSampleCount == n && static_cast<std::size_t>(n) <= work.hitMapSegmentGainDb.size();
  if (!hitMapForm) {
    processMonoOrLinked(masterBass, left, right);
    return;
  }
  const std::span<const float> hits(work.hitMapSegmentGainDb.data(), static_cast<std::size_t>(n));
  if (right.empty())
    masterBass.processWithHitMap(left, hits);
  else
    masterBass.processLinkedWithHitMap(left, right, hits);
}

//==================================================================================================
// Width and glue

void CorvaneMelodrixAudioProcessor::runWidthAndGlue(BlockContext& context) noexcept {
  if (context.working == nullptr) return;
  const auto [left, right] = channelsOf(*context.working, context.numChannels, context.numSamples);
  const bool stereo = context.numChannels == 2;
  const auto& v = parameterValues;

  if (v.on(P::widthEnable) && stereo && v.value(P::widthAmount) > kAmountFloor) {
    resetWhenActivated(stageActive.widthMatch, selectiveWidener, widthMatch);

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
    const double amount = v.dial(P::widthAmount);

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
    selectiveWidener.processLinked(left, right);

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
    widthMatch.processLinked(left, right);
  } else {
    stageActive.widthMatch = false;
  }

  if (v.on(P::glueEnable) && v.value(P::glueAmount) > kAmountFloor) {
    resetWhenActivated(stageActive.glueStage, glueStage);
    corvane::dsp::LoudnessRangeStage::Settings glue;
    glue.enabled = true;
    glue.targetLra = 10.25;
    glue.amount = v.dial(P::glueAmount);
    glue.maxCutDb = 4.0;
    glue.maxBoostDb = 3.0;
    glue.maxRatio = 0.65;
    glue.rideTimeS = 4.0;
    glue.lowCrossoverHz = 90.0;
    glue.lowShare = 0.35;
    glueStage.setSettings(glue);
    processMonoOrLinked(glueStage, left, right);
  } else {
    stageActive.glueStage = false;
  }
}

//==================================================================================================
// Spatial imager and side harmonics: stereo only

void CorvaneMelodrixAudioProcessor::runStereoStages(BlockContext& context) noexcept {
  if (context.working == nullptr || context.numChannels != 2) return;
  const auto [left, right] = channelsOf(*context.working, 2, context.numSamples);
  spatialImager.processLinked(left, right);
  sideHarmonicEnhancer.process(left, right);
}

//==================================================================================================
// Pre-mix energy and the loudness match against the dry input

void CorvaneMelodrixAudioProcessor::runPremixEnergyAndMatch(BlockContext& context) noexcept {
  auto& work = workOf(context);
  if (context.working == nullptr) return;
  const int n = context.numSamples;
  const int channels = context.numChannels;
  const auto [left, right] = channelsOf(*context.working, channels, n);
  const RoutingSnapshot& snapshot = context.snapshot;

  const bool energyAsGain = snapshot.premixEnabled && snapshot.masteringProfileApplied;
  const double energyDb = energyAsGain ? static_cast<double>(parameterValues.value(P::premixEnergy)) : 0.0;
  premixEnergyGain.setTargetValue(static_cast<float>(corvane::dsp::dbToGain(energyDb)));
  if (energyAsGain || premixEnergyGain.isSmoothing() || std::abs(premixEnergyGain.getCurrentValue() - 1.0f) > 1e-6f)
    premixEnergyGain.processLinked(left, right);

  if (snapshot.masteringProfileApplied || !holds(work.dryReference, channels, n)) return;
  if (right.empty())
    loudnessMatcher.process(readSpan(work.dryReference, 0, n), left);
  else
    loudnessMatcher.processLinked(readSpan(work.dryReference, 0, n), readSpan(work.dryReference, 1, n), left, right);
}

//==================================================================================================
// The reference chain with its feed, and the spectral match

bool CorvaneMelodrixAudioProcessor::mayRunReferenceMeasurement(const BlockContext& context) const noexcept {
  // The feed's own conditions below, less the buffer's full flag and shape: a block that could
  // complete the buffer counts, whether or not it will.
  const auto& v = parameterValues;
  if (!context.chainRuns || context.monitoring || context.numChannels < 2 || !v.on(P::referenceEnable) ||
      !(v.value(P::referenceDepth) > 0.0f))
    return false;
  return referenceFillPosition + context.numSamples >= referenceBuffer.getNumSamples();
}

void CorvaneMelodrixAudioProcessor::runReferenceAndSpectralMatch(BlockContext& context) noexcept {
  auto& block = *context.block;
  const int n = context.numSamples;
  const auto [left, right] = channelsOf(block, context.numChannels, n);
  const auto& v = parameterValues;

  const float depthValue = v.value(P::referenceDepth);
  if (!context.monitoring && v.on(P::referenceEnable) && depthValue > 0.0f) {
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
    processMonoOrLinked(bassAmp, left, right);

    // The width, texture and sizing stages and the reference feed need a stereo pair.
    if (!right.empty()) {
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

  const bool spectralOn = v.on(P::spectralMatchEnable);
  // An export's measuring pass runs the stage disabled so that it measures and corrects nothing;
  // a switch change during it must not throw the measurement away.
  if (!spectralMatchFrozen && !spectralMatchAnalysisMode && spectralOn != spectralMatchEnabledLast) {
    spectralMatch.reset();
    spectralMatchEnabledLast = spectralOn;
    spectralMatchReport.clear();
  }
  // While the export renders with a frozen correction, the stage keeps the settings the export
  // gave it: the correction it measured must reach the rendered file.
  if (spectralMatchFrozen) {
    if (!context.monitoring) processMonoOrLinked(spectralMatch, left, right);
    return;
  }
  if (context.monitoring) {
    spectralMatch.setSettings(spectralMatchSettings(false));
    return;
  }
  spectralMatch.setSettings(spectralMatchSettings(spectralOn && !spectralMatchAnalysisMode));
  if (spectralOn || spectralMatchAnalysisMode) processMonoOrLinked(spectralMatch, left, right);
}

//==================================================================================================
// The monitor's latency path, or analog colour, loudness target, soft clip and protection

void CorvaneMelodrixAudioProcessor::runOutputStages(BlockContext& context) noexcept {
  const auto [left, right] = channelsOf(*context.block, context.numChannels, context.numSamples);
  using Protector = corvane::dsp::OutputProtector;

  if (context.monitoring) {
    // The monitored input keeps the processed output's timing, so switching between them is clean.
    processMonoOrLinked(outputProtector, &Protector::processLatencyOnly, &Protector::processLinkedLatencyOnly, left,
                        right);
    return;
  }

  // The first circuit and Off share mode 0: only the two later circuits carry hiss and crosstalk.
  const int mode = std::clamp(context.snapshot.classicCircuit, 0, 2);
  analogNoiseFloor.setMode(mode);
  analogCrosstalk.setMode(mode);
  if (!right.empty()) analogCrosstalk.processLinked(left, right);
  processMonoOrLinked(analogNoiseFloor, left, right);

  if (loudnessMeasuring)
    processMonoOrLinked(loudnessTarget, &corvane::dsp::LoudnessTargetStage::analyse,
                        &corvane::dsp::LoudnessTargetStage::analyseLinked, left, right);
  // A loudness measuring pass has read what it measures; the stages behind it reach nothing.
  if (leaveOutUnreadWork && offlineReach == OfflineReach::loudnessMeasurement) return;
  processMonoOrLinked(loudnessTarget, left, right);
  processMonoOrLinked(softClip, left, right);
  processMonoOrLinked(outputProtector, left, right);
}
