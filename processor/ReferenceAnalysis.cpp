#include "analysis/CorpusMeasurement.h"
#include "analysis/ProfileMatcher.h"
#include "analysis/ReferenceChart.h"
#include "processor/PluginProcessor.h"

namespace {

constexpr int kReferencePollMs = 200;

// Chart feature indices of the targets published here.
constexpr std::size_t kSideShareFluxFeature = 0;
constexpr std::size_t kPresenceToAirFeature = 3;
constexpr std::size_t kOddEvenFeature = 4;
constexpr std::size_t kHighBandSustainFeature = 9;
constexpr std::size_t kCentreToSideFeature = 11;

}  // namespace

int CorvaneMelodrixAudioProcessor::ReferenceAnalyser::useTimeSlice() {
  processor.runReferenceAnalysis(false);
  return kReferencePollMs;
}

void CorvaneMelodrixAudioProcessor::runReferenceAnalysis(bool force) {
  using namespace corvane::analysis;
  if (!force && isNonRealtime()) return;
  if (!referenceBufferFull.load()) return;

  // Preparation resizes the buffer under the same lock; the flag is tested again inside it, since a
  // preparation that ran in between has started a new collection.
  const juce::ScopedLock lock(referenceBufferLock);
  if (!referenceBufferFull.load()) return;

  // Nothing here reads the loudness pass. The pitch statistics steer only the live analyser's
  // correction settings, which no export reads, so an export leaves them out too.
  CorpusMeasurementParts parts;
  parts.loudness = false;
  parts.pitchStatistics = !leaveOutUnreadWork;
  const auto descriptor = measureCorpusDescriptor(referenceBuffer, currentSampleRate, parts);
  if (descriptor.valid) {
    const auto features = chartFeatures(descriptor);
    const auto match = chartProfileCount() > 0 ? ProfileMatcher::match(features) : ProfileMatch{};
    if (match.matched) {
      const auto target = [&](std::size_t feature) {
        const double blended =
            ProfileMatcher::blend(match, [feature](const ChartProfile& row) { return row.features[feature]; });
        return static_cast<float>(sanitizeTarget(feature, features[feature], blended).value);
      };
      referenceHighBandSustain.store(static_cast<float>(descriptor.highBandSustain));
      referenceHighBandSustainTarget.store(target(kHighBandSustainFeature));
      referenceHarshness.store(static_cast<float>(descriptor.harshness));
      referencePresenceToAir.store(static_cast<float>(descriptor.presenceToAirRatio));
      referencePresenceToAirTarget.store(target(kPresenceToAirFeature));
      referenceCentreToSide.store(static_cast<float>(descriptor.centreToSideMedianDb));
      referenceCentreToSideTarget.store(target(kCentreToSideFeature));
      referenceCentreSteadyFraction.store(static_cast<float>(descriptor.centreToSideSteadyFraction));
      referenceOddEven.store(static_cast<float>(descriptor.lowEndOddEvenRatio));
      referenceOddEvenTarget.store(target(kOddEvenFeature));

      // The side-share set is invalid while it changes: the audio thread uses it only while the
      // flag is set, testing it before and after it reads.
      referenceTargetsValid.store(false);
      for (std::size_t band = 0; band < referenceSideShareTargets.size(); ++band)
        referenceSideShareTargets[band].store(
            ProfileMatcher::blend(match, [band](const ChartProfile& row) { return row.bandSideSharePercent[band]; }));
      referenceSideShareFluxTarget.store(target(kSideShareFluxFeature));
      referenceTargetsValid.store(true);

      referencePitchMedianCents.store(static_cast<float>(descriptor.medianAbsCentsOff));
      referencePitchMedianSlew.store(static_cast<float>(descriptor.medianSlewCentsPerSecond));
      referencePitchVoicedFraction.store(static_cast<float>(descriptor.voicedFraction));
      referenceChartMedianCents.store(static_cast<float>(
          ProfileMatcher::blend(match, [](const ChartProfile& row) { return row.medianAbsCentsOff; })));
      referenceChartMedianSlew.store(static_cast<float>(
          ProfileMatcher::blend(match, [](const ChartProfile& row) { return row.medianSlewCentsPerSecond; })));
      referenceMatchConfidence.store(static_cast<float>(match.confidence));
      referenceMatchIndex.store(static_cast<int>(match.bestIndex));
    } else {
      referenceMatchIndex.store(-1);
      referenceMatchConfidence.store(static_cast<float>(match.confidence));
      referenceOddEven.store(0.0f);
      referenceOddEvenTarget.store(0.0f);
      referencePitchMedianCents.store(0.0f);
      referenceChartMedianCents.store(0.0f);
      referenceTargetsValid.store(false);
    }
  }

  referenceFillPosition = 0;
  referenceBufferFull.store(false);
  referenceAnalysisCount.fetch_add(1);
}
