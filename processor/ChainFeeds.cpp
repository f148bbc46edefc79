// The chain's analysis, learn and capture feeds: the block position and bass-hit gains, the copy
// of the trimmed input, the live learns with their signal gate, the correction settings for the
// live analyser, the capture feed under the try-lock, the vocal-plan gains, the end of a file
// capture and the decimated pitch feed that cuts the block into segments at frame boundaries.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "analysis/ReferenceTunedSettings.h"
#include "dsp/DspConventions.h"
#include "processor/PluginProcessor.h"

namespace {

using P = ParameterId;

// -55 dBFS: the level at which an armed learn stops waiting for signal.
constexpr double kLearnGateLevel = 0.0017782794;
// An armed learn gives up after this much input without signal.
constexpr double kLearnWaitSeconds = 30.0;

// Turns the wait time into a sample count, 1,440,000 at 48 kHz. The rate is made finite first,
// since a NaN would pass the comparison below and reach llround, whose result for it is
// unspecified. The cap at 768 kHz keeps the product at 23,040,000 at most.
std::uint64_t learnWaitLimit(double rate) noexcept {
  if (!std::isfinite(rate)) rate = 48000.0;
  // 30000 samples is the same thirty seconds at 1000 Hz, so a zero or negative rate still gives a
  // usable limit and not one that expires at once.
  if (rate < 1000.0) return 30000;
  return static_cast<std::uint64_t>(std::llround(kLearnWaitSeconds * std::min(rate, 768000.0)));
}

// RMS over the samples of the largest magnitude across the channels; a sample that is not finite
// counts as silence, so a burst of NaN can never open the gate.
template <typename FeedSource>
double gateLevel(const FeedSource& source) noexcept {
  // The count must be above zero, because the mean divides by it; both learns test this before
  // they call.
  double sum = 0.0;
  for (int i = 0; i < source.count; ++i) {
    double peak = 0.0;
    for (int ch = 0; ch < source.channels; ++ch) {
      const float x = source.buffer->getSample(ch, i);
      if (std::isfinite(x)) peak = std::max(peak, static_cast<double>(std::abs(x)));
    }
    // Only the loudest channel counts for each sample: 0.5 on the left and -0.8 on the right add
    // 0.64. A voice on one side alone therefore reaches the gate as easily as a centred one.
    sum += peak * peak;
  }
  return std::sqrt(sum / source.count);
}

// Gives a view without copying, so it holds only while the source's buffer keeps its storage, and
// it shows later writes to that buffer.
template <typename FeedSource>
std::span<const float> channelSpan(const FeedSource& source, int channel) noexcept {
  return {source.buffer->getReadPointer(channel), static_cast<std::size_t>(source.count)};
}

// Compares by subtracting from the maximum, so the test itself cannot overflow as long as the
// offset is not negative. With a position three below the maximum, an offset of 3 passes and 4 is
// refused.
bool addWouldOverflow(std::int64_t position, int offset) noexcept {
  return position > std::numeric_limits<std::int64_t>::max() - offset;
}

}  // namespace

// Resets the two smoothed values that applyVocalPlanGains carries from block to block, so the next
// block glides from 0 dB and not from where an earlier passage ended.
void CorvaneMelodrixAudioProcessor::clearVocalPlanGainState() noexcept {
  levelerGainDb = 0.0f;
  planWeight = 0.0f;
}

// Chooses what the learns and the capture listen to: the copy taken before the premix when this
// block has one, otherwise the block itself in whatever state it is at the time of the call.
CorvaneMelodrixAudioProcessor::FeedSource CorvaneMelodrixAudioProcessor::feedSource(
    const BlockContext& context) noexcept {
  auto& work = workOf(context);
  FeedSource source;
  const bool copied = work.preConditioningCount > 0;
  source.buffer = copied ? &work.preConditioning : context.block;
  source.channels = std::min(context.numChannels, source.buffer->getNumChannels());
  // A copy count left larger than this block is cut to the block's length, and a negative length
  // becomes zero, so the later cast to size_t cannot turn into a huge span.
  source.count = std::max(0, std::min(copied ? work.preConditioningCount : context.numSamples, context.numSamples));
  return source;
}

// The order matters: the position must be settled before the bass-hit gains look it up, and the
// input must be copied before feedSource decides which buffer the learns read.
void CorvaneMelodrixAudioProcessor::runFeedsBeforeSettings(BlockContext& context) noexcept {
  auto& work = workOf(context);
  const int n = context.numSamples;
  const int channels = context.numChannels;

  // A playing file replaces the input, so its own position is the block's place: the hit map, the
  // leveller and the file capture's start and end are all measured on the file's time line. The
  // play head's time (the device's running sample count in the standalone player) would never
  // start at the file's beginning. Without a playing file the play head's time stands.
  if (context.filePlaying) {
    context.hasPosition = false;
    // At 48 kHz, 2.5 seconds into the file gives position 120000. The upper bound lies just under
    // the largest 64-bit integer, so the cast below is defined; a value outside the range leaves
    // the block without a position.
    const double samples = context.filePositionSeconds * currentSampleRate;
    if (std::isfinite(samples) && samples >= 0.0 && samples < 9.0e18) {
      context.hasPosition = true;
      context.position = static_cast<std::int64_t>(samples);
    }
  }
  computeBassHitGains(context);

  // The work buffer is never grown here. If it is too small the count becomes zero, which tells
  // feedSource and renderSegment to use the block instead.
  if (work.preConditioning.getNumChannels() >= channels && work.preConditioning.getNumSamples() >= n) {
    for (int ch = 0; ch < channels; ++ch) work.preConditioning.copyFrom(ch, 0, *context.block, ch, 0, n);
    work.preConditioningCount = n;
  } else {
    work.preConditioningCount = 0;
  }

  // Decided once and kept in a member, so the feeds after the premix follow the same choice even
  // if a file is loaded in between. A loaded file that is not playing turns the live feeds off.
  liveFeedsOn = !fileLoaded.load() || context.filePlaying;
  if (liveFeedsOn) {
    const FeedSource source = feedSource(context);
    feedVoiceLearn(source);
    feedMusicLearn(source);
  }
  // Runs even when the live feeds are off, because runPitchFeed drives the analyser in either
  // case.
  applyCorrectionSettings();
}

// Looks up one bass correction per sample for the block's place in the file. renderSegment later
// copies these values, range by range, into the segment array.
void CorvaneMelodrixAudioProcessor::computeBassHitGains(BlockContext& context) noexcept {
  auto& work = workOf(context);
  const int n = context.numSamples;
  if (n > static_cast<int>(work.hitMapGainDb.size()) || n > static_cast<int>(work.hitMapSegmentGainDb.size())) {
    // A count of zero makes renderSegment copy nothing, so arrays too short for the block are
    // never indexed past their end.
    work.hitMapSampleCount = 0;
    return;
  }
  work.hitMapSampleCount = n;
  const auto& snapshot = context.snapshot;
  // The map is read only for a mastering profile that came from a file, with the premix on and a
  // known position; in every other case the gains are 0 dB.
  const bool fromMap =
      snapshot.masteringProfileApplied && snapshot.premixEnabled && snapshot.profileFromFile && context.hasPosition;
  for (int i = 0; i < n; ++i) {
    double g = 0.0;
    if (fromMap && !addWouldOverflow(context.position, i)) g = bassHitMap.correctionDbAt(context.position + i);
    // Limits the correction to between -1.5 and +1 dB, so a looked-up -4 becomes -1.5. The finite
    // test comes first because clamp passes a NaN through.
    g = std::isfinite(g) ? std::clamp(g, -1.5, 1.0) : 0.0;
    work.hitMapGainDb[static_cast<std::size_t>(i)] = static_cast<float>(g);
    work.hitMapSegmentGainDb[static_cast<std::size_t>(i)] = 0.0f;
  }
}

// Steps the voice learn by one block: a stop request, then the wait for signal, then measuring,
// then publishing. State 2 means measuring and 4 means that the wait ran out.
void CorvaneMelodrixAudioProcessor::feedVoiceLearn(const FeedSource& source) noexcept {
  // The exchange takes the request and clears it in one step, so one stop acts on one block only.
  if (sourceLearnStopRequest.exchange(false)) {
    sourceLearnArmed.store(false);
    sourceLearnWaited = 0;
    sourceLearnProfiler.reset();
    return;
  }

  const int m = source.count;
  if (sourceLearnArmed.load()) {
    // A generation that differs marks a new learn asked for while armed. The wait and the profiler
    // start afresh, so nothing measured for the earlier request enters the new result.
    const int requested = sourceLearnGeneration.requested.load();
    if (requested != sourceLearnGeneration.current.load()) {
      sourceLearnGeneration.current.store(requested);
      sourceLearnWaited = 0;
      sourceLearnProfiler.reset();
      sourceLearnProgress.store(0.0f);
    }
    if (source.channels > 0 && m > 0 && gateLevel(source) >= kLearnGateLevel) {
      sourceLearnArmed.store(false);
      sourceLearnWaited = 0;
      // The block that opens the gate is measured too, since the test for state 2 below sees this
      // change at once.
      sourceLearnState.store(2);
    } else {
      const std::uint64_t limit = learnWaitLimit(currentSampleRate);
      // The wait is counted in samples and stops at the limit. At 48 kHz with blocks of 512 it
      // runs out on the 2813th block without signal.
      sourceLearnWaited = std::min(sourceLearnWaited + static_cast<std::uint64_t>(m), limit);
      if (sourceLearnWaited >= limit) {
        sourceLearnArmed.store(false);
        sourceLearnResult.profileIndex.store(0);
        sourceLearnResult.confidence.store(0.0f);
        sourceLearnProgress.store(1.0f);
        // The state is stored last, so a reader that sees 4 also sees the cleared profile and
        // confidence.
        sourceLearnState.store(4);
      }
    }
  }

  // While a finished result waits to be applied, no more input goes to the profiler.
  if (sourceLearnState.load() == 2 && !sourceLearnResultPending.load() && source.channels > 0) {
    if (source.channels == 1)
      sourceLearnProfiler.process(channelSpan(source, 0));
    else
      sourceLearnProfiler.process(channelSpan(source, 0), channelSpan(source, 1));
    sourceLearnProgress.store(static_cast<float>(sourceLearnProfiler.progress()));
  }

  const int seen = sourceLearnGeneration.current.load();
  // A result is published only if it belongs to the latest request and the learn is still
  // measuring; one that finishes after a newer request is held back.
  if (sourceLearnProfiler.isFinalized() && seen == sourceLearnGeneration.requested.load() &&
      sourceLearnState.load() == 2) {
    const auto& result = sourceLearnProfiler.result();
    auto& published = sourceLearnResult;
    published.profileIndex.store(static_cast<int>(result.profile));
    published.confidence.store(static_cast<float>(result.confidence));
    published.cleanup.store(static_cast<float>(result.recommendedCleanup));
    // The measured noise floor is used only when the recommended cleanup is above 25, and is then
    // kept between -80 and -30 dB: a cleanup of 30 with a floor of -90 gives -80, while a cleanup
    // of 20 gives -55.
    published.noiseFloorDb.store(
        result.recommendedCleanup > 25.0 ? static_cast<float>(std::clamp(result.noiseFloorDb, -80.0, -30.0)) : -55.0f);
    published.targetLevelDb.store(static_cast<float>(result.recommendedTargetLevelDb));
    published.highPassHz.store(static_cast<float>(result.recommendedHighPassHz));
    published.studioCharacter.store(static_cast<float>(result.recommendedStudioCharacter));
    published.preampDrive.store(static_cast<float>(result.recommendedPreampDrive));
    published.optoAmount.store(static_cast<float>(result.recommendedOptoAmount));
    sourceLearnProgress.store(1.0f);
    sourceLearnCompletedGeneration.store(seen);
    // With automatic apply the state stays at 2 and the pending flag announces the result; without
    // it the learn goes straight back to 0.
    if (sourceLearnAutoApply.load())
      sourceLearnResultPending.store(true);
    else
      sourceLearnState.store(0);
  }
}

// Waits for signal in the same way as the voice learn, but judges key and tempo separately at the
// end, so either one can succeed without the other.
void CorvaneMelodrixAudioProcessor::feedMusicLearn(const FeedSource& source) noexcept {
  if (musicLearnStopRequest.exchange(false)) {
    musicLearnArmed.store(false);
    musicLearnWaited = 0;
    musicLearnProfiler.reset();
    return;
  }

  const int m = source.count;
  if (musicLearnArmed.load()) {
    const int requested = musicLearnGeneration.requested.load();
    if (requested != musicLearnGeneration.current.load()) {
      musicLearnGeneration.current.store(requested);
      musicLearnWaited = 0;
      musicLearnProfiler.reset();
      musicLearnProgress.store(0.0f);
    }
    if (source.channels > 0 && m > 0 && gateLevel(source) >= kLearnGateLevel) {
      musicLearnArmed.store(false);
      musicLearnWaited = 0;
      musicLearnState.store(2);
    } else {
      const std::uint64_t limit = learnWaitLimit(currentSampleRate);
      musicLearnWaited = std::min(musicLearnWaited + static_cast<std::uint64_t>(m), limit);
      if (musicLearnWaited >= limit) {
        musicLearnArmed.store(false);
        // A key of -1 stands for none found, because 0 is a valid tonic.
        detectedKey.store(-1);
        detectedMode.store(0);
        detectedBpm.store(0.0f);
        keyConfidence.store(0.0f);
        bpmConfidence.store(0.0f);
        musicLearnProgress.store(1.0f);
        musicLearnState.store(4);
      }
    }
  }

  if (musicLearnState.load() == 2 && source.channels > 0) {
    if (source.channels == 1)
      musicLearnProfiler.process(channelSpan(source, 0));
    else
      musicLearnProfiler.process(channelSpan(source, 0), channelSpan(source, 1));
    musicLearnProgress.store(static_cast<float>(musicLearnProfiler.progress()));
  }

  if (musicLearnProfiler.finished && musicLearnGeneration.current.load() == musicLearnGeneration.requested.load() &&
      musicLearnState.load() == 2) {
    const auto& profiler = musicLearnProfiler;
    const double bpm = profiler.bpm;
    const double tempoConfidence = profiler.tempoConfidence;
    // Both the tempo and its confidence must be above zero; a tempo without confidence is
    // published as 0.
    const bool tempoValid = bpm > 0.0 && tempoConfidence > 0.0;
    const bool keyFound = profiler.keyTonic >= 0 && profiler.keyTonic < 12 &&
                          profiler.mode != corvane::analysis::MusicMode::None && profiler.keyConfidence > 0.0;
    // Stores the overall tempo and both confidences but not detectedBpm, which each branch below
    // sets itself.
    const auto publishTempo = [&] {
      const auto confidence = static_cast<float>(std::clamp(tempoConfidence, 0.0, 1.0));
      bpmConfidence.store(confidence);
      overallBpm.store(static_cast<float>(bpm));
      overallBpmConfidence.store(confidence);
    };
    if (keyFound) {
      detectedKey.store(profiler.keyTonic);
      detectedMode.store(static_cast<int>(profiler.mode));
      detectedBpm.store(tempoValid ? static_cast<float>(bpm) : 0.0f);
      keyConfidence.store(static_cast<float>(std::min(1.0, profiler.keyConfidence)));
      if (tempoValid) {
        publishTempo();
      } else {
        bpmConfidence.store(0.0f);
        // The overall tempo is cleared here, where a key was found without a tempo. When neither
        // was found, the branch below leaves the overall tempo as it was.
        overallBpm.store(0.0f);
        overallBpmConfidence.store(0.0f);
      }
    } else {
      detectedKey.store(-1);
      detectedMode.store(0);
      keyConfidence.store(0.0f);
      detectedBpm.store(tempoValid ? static_cast<float>(bpm) : 0.0f);
      if (tempoValid)
        publishTempo();
      else
        bpmConfidence.store(0.0f);
    }
    musicLearnProgress.store(1.0f);
    // State 3 reports success if at least one of key and tempo was found, and 4 reports that
    // neither was. It is stored after the values it announces.
    musicLearnState.store(keyFound || tempoValid ? 3 : 4);
  }
}

void CorvaneMelodrixAudioProcessor::applyCorrectionSettings() noexcept {
  const auto& v = parameterValues;
  const float amount = v.value(P::amount);
  // The correction reaches full strength at 70 and hardens over the rest of its travel.
  const double hardness = std::clamp((static_cast<double>(amount) - 70.0) / 30.0, 0.0, 1.0);
  const double retune = v.value(P::retune);
  const double vibrato = v.value(P::vibrato);

  corvane::dsp::CorrectionSettings settings;
  settings.hardMode = hardness > 0.0 ? 1 : 0;
  settings.strength = ParameterValues::dialStrength(amount);
  settings.rangeCents = v.value(P::maxShift);
  // Hardness moves the retune time from the dial towards 3 ms. At amount 85 hardness is 0.5, so a
  // dial of 20 ms gives 11.5 ms, with a hysteresis of 17 cents and a note hold of 9 ms below.
  settings.retuneMs = retune + (3.0 - retune) * hardness;
  settings.transitionProtect = v.value(P::humanize) * 0.01;
  // Maps the dial's 1 to 10 onto 0 to 1, so 5.5 keeps half; a value that is not finite keeps none.
  settings.vibratoKeep = std::isfinite(vibrato) ? std::clamp((vibrato - 1.0) / 9.0, 0.0, 1.0) : 0.0;
  settings.hysteresisCents = 28.0 - 22.0 * hardness;
  settings.transitionCentsPerSecond = 850.0;
  settings.confidenceThreshold = 0.65;
  settings.confidenceRamp = 0.18;
  settings.noteHoldMs = 18.0 - 18.0 * hardness;

  const float referenceDepth = v.value(P::referenceDepth);
  if (v.on(P::referenceEnable) && referenceDepth > 0.0f) {
    corvane::analysis::SourcePitchBehaviour behaviour;
    behaviour.medianAbsCentsOff = referencePitchMedianCents.load();
    behaviour.medianSlewCentsPerSecond = referencePitchMedianSlew.load();
    behaviour.voicedFraction = referencePitchVoicedFraction.load();
    // A median of zero marks the reference pitch as not measured, and referenceTunedSettings is
    // told so through this flag.
    behaviour.valid = referencePitchMedianCents.load() > 0.0f;
    settings = corvane::analysis::referenceTunedSettings(settings, behaviour, referenceChartMedianCents.load(),
                                                         referenceChartMedianSlew.load(), referenceDepth * 0.01);
  }
  vocalAnalyzer.setCorrectionSettings(settings);

  const int key = v.choice(P::key);
  const int scale = v.choice(P::scale);
  const auto kind =
      scale >= 0 && scale < 7 ? static_cast<corvane::dsp::ScaleKind>(scale) : corvane::dsp::ScaleKind::Major;
  // The scale is set only when a choice changes, while key choice 0 asks for automatic key
  // detection on each block. Manual choices start at 1, hence the subtraction.
  if (key != 0 && (key != lastKeyChoice || scale != lastScaleChoice))
    vocalAnalyzer.setScale(corvane::dsp::Scale(key - 1, kind));
  if (key == 0) vocalAnalyzer.setAutoKey(true, kind);
  // Remembered in automatic mode as well, so going from a manual key to automatic and back to the
  // same key counts as a change and sets the scale again.
  lastKeyChoice = key;
  lastScaleChoice = scale;
}

void CorvaneMelodrixAudioProcessor::runFeedsAfterPremix(BlockContext& context) noexcept {
  if (liveFeedsOn) {
    const FeedSource source = feedSource(context);
    const int m = std::min(source.count, context.block->getNumSamples());
    if (m > 0 && source.channels > 0 && context.numChannels > 0) {
      // The capture must come before the gains: when no copy of the input exists it reads the
      // block itself, and would otherwise measure the gain the plan has just applied.
      runCaptureFeed(context, source);
      applyVocalPlanGains(context, m);
    }
  }
  // Checked after the capture feed, so the file's last block is measured before the capture is
  // closed.
  if (fileLoaded.load() && captureFromFile.load() && captureState.load() == 1) finishFileCaptureAtEnd();
  runPitchFeed(context);
}

void CorvaneMelodrixAudioProcessor::runCaptureFeed(const BlockContext& context, const FeedSource& source) noexcept {
  // A cheap test without the lock, so blocks with nothing to begin or measure never contend with
  // the timer. The state is tested again once the lock is held.
  const bool measuring = captureState.load() == 1 && captureArmed.load() && context.hasPosition;
  if (!captureBeginRequest.load() && !measuring) return;
  int unlocked = 0;
  // The timer holds the lock while it finalises the measurers: this block is then not captured.
  if (!captureTryLock.compare_exchange_strong(unlocked, 1)) return;

  const bool fullMix = captureProfile.load() == static_cast<int>(CaptureProfileMode::fullMix);
  // The request is taken only under the lock. If the lock was busy, the request is still set and
  // the next block tries again.
  if (captureBeginRequest.exchange(false)) {
    if (fullMix) {
      captureMasteringProfiler.beginFullSourceCapture();
      bassHitMap.beginCapture();
    } else {
      performanceLeveler.beginCapture();
      captureSourceProfiler.beginFullSourceCapture();
    }
    captureMusicProfiler.beginFullSourceCapture();
    // Marking the generation as current after the measurers have begun lets this same block pass
    // the test below; a still newer request fails it until its own begin is handled.
    captureGeneration.current.store(captureGeneration.requested.load());
  }

  if (captureState.load() == 1 && captureArmed.load() && context.hasPosition &&
      captureGeneration.current.load() == captureGeneration.requested.load()) {
    const std::int64_t p = context.position;
    const int m = source.count;
    const bool stereo = source.channels >= 2;
    const auto left = channelSpan(source, 0);
    const auto right = stereo ? channelSpan(source, 1) : std::span<const float>{};
    if (fullMix) {
      if (stereo) {
        captureMasteringProfiler.process(left, right);
        bassHitMap.captureStereo(left, right, p);
      } else {
        captureMasteringProfiler.process(left);
        bassHitMap.captureMono(left, p);
      }
    } else {
      // The pitch feed runs after the capture, so this is the pitch from the last frame analysed
      // before this block.
      const auto& pitch = vocalAnalyzer.pitch();
      captureSourceProfiler.updatePitch(pitch.frequencyHz, pitch.confidence);
      appendVocalTake(left, right);
      if (stereo) {
        performanceLeveler.capture(left, right, p);
        captureSourceProfiler.process(left, right);
      } else {
        performanceLeveler.capture(left, p);
        captureSourceProfiler.process(left);
      }
    }
    if (stereo)
      captureMusicProfiler.process(left, right);
    else
      captureMusicProfiler.process(left);

    // fetch_add returns the count before the addition, so the block is added once more to get the
    // new total.
    const std::int64_t total = capturedSampleCount.fetch_add(m) + m;
    const double rate = std::max(currentSampleRate, 1.0);
    if (captureFromFile.load()) {
      // The start counts as seen if a block begins within one maximum block of the file's
      // beginning, so the capture need not catch sample 0 exactly.
      if (p >= 0 && p <= maxBlockSize) captureStartSeen.store(true);
      const auto length = captureFileLengthSamples.load();
      // In double: the position plus the block cannot overflow there.
      const double reached = static_cast<double>(p) + m;
      captureProgress.store(length > 0 ? static_cast<float>(std::clamp(reached / static_cast<double>(length), 0.0, 1.0))
                                       : 0.0f);
    } else if (fullMix) {
      // Without a file the full mix is measured against 30 seconds, so 15 seconds shows 0.5. It
      // stops at 0.99, so elapsed time alone never shows as complete.
      captureProgress.store(static_cast<float>(std::min(0.99, static_cast<double>(total) / (rate * 30.0))));
    } else {
      captureProgress.store(static_cast<float>(performanceLeveler.captureProgress()));
    }
    capturedSeconds.store(static_cast<float>(static_cast<double>(total) / rate));
  }
  // Releases the lock. No path between taking it and this line returns early, and a new one would
  // have to release it too.
  captureTryLock.exchange(0);
}

void CorvaneMelodrixAudioProcessor::applyVocalPlanGains(const BlockContext& context, int count) noexcept {
  auto& work = workOf(context);
  // While monitoring, renderSegment puts the untouched copy back into the block. Without a copy
  // the block itself is what gets heard, so no gain may be applied to it.
  if (context.monitoring && work.preConditioningCount == 0) {
    levelerGainDb = 0.0f;
    return;
  }
  const bool lockedOut = captureLockout.load();
  const bool active = context.snapshot.premixEnabled && !lockedOut && captureState.load() == 2 &&
                      captureProfile.load() == static_cast<int>(CaptureProfileMode::vocal) && context.hasPosition;
  const bool ready = captureResultReady.load() && !lockedOut;
  // Skipping is allowed only once the leveller has glided back to exactly 0 dB; leaving earlier
  // would cut its fade short with a jump in level.
  if (!active && levelerGainDb == 0.0f && !ready) return;

  const double rate = std::max(currentSampleRate, 1.0);
  // One-pole smoothing with time constants of 10 ms for the leveller and 30 ms for the plan's
  // weight. At 48 kHz the first is about 0.9979, so some 63 percent of a step is covered in 480
  // samples.
  const double levelCoefficient = std::exp(-1.0 / (0.01 * rate));
  const double weightCoefficient = std::exp(-1.0 / (0.03 * rate));
  const double weightTarget = ready && active ? 1.0 : 0.0;
  const std::int64_t p = context.position;
  auto& block = *context.block;
  const int channels = std::min({context.numChannels, block.getNumChannels(), 2});
  std::array<float*, 2> samples{};
  for (int ch = 0; ch < channels; ++ch) samples[static_cast<std::size_t>(ch)] = block.getWritePointer(ch);

  double leveler = levelerGainDb;
  double weight = planWeight;
  for (int i = 0; i < count; ++i) {
    const bool addressable = !addWouldOverflow(p, i);
    float curveGain = 0.0f;
    // Where the curve has no value the target is 0 dB, so the leveller glides back to it instead
    // of holding its last gain.
    if (!(active && addressable && performanceLeveler.gainDbAt(p + i, curveGain))) curveGain = 0.0f;
    leveler = levelCoefficient * leveler + (1.0 - levelCoefficient) * curveGain;
    // The decay only approaches zero, so a tiny remainder is set to exactly zero; the early return
    // above compares with zero and depends on this.
    if (std::abs(leveler) < 1e-6) leveler = 0.0;

    // The plan's lookup index walks forward with the samples, so each read costs a step, not a
    // search over every span.
    double eventGain = 0.0;
    if (ready && addressable) eventGain = active ? vocalMixPlan.eventGainDbAt(p + i) : vocalMixPlan.gainDbAt(p + i);

    weight = weightCoefficient * weight + (1.0 - weightCoefficient) * weightTarget;
    if (weight < 1e-4) weight = 0.0;

    // The two gains add in decibels: a leveller at -2 dB and an event of 4 dB at weight 0.5 cancel
    // to 0 dB. The clamp bounds the exponent before the conversion.
    const auto gain =
        static_cast<float>(corvane::dsp::dbToGain(std::clamp(leveler + weight * eventGain, -300.0, 300.0)));
    for (int ch = 0; ch < channels; ++ch) samples[static_cast<std::size_t>(ch)][i] *= gain;
  }
  levelerGainDb = static_cast<float>(leveler);
  planWeight = static_cast<float>(weight);
}

void CorvaneMelodrixAudioProcessor::finishFileCaptureAtEnd() noexcept {
  // The transport reports a finished stream when it has no source, or a non-looping source read
  // to its end; both end the capture of the file.
  if (!transportSource.hasStreamFinished()) return;
  captureReachedEnd.store(true);
  // Set to full here because the last block's position need not land exactly on the file's length.
  captureProgress.store(1.0f);
  finishPerformanceCapture();
}

// Reads the block after the premix and the plan gains, so the block needs at least one channel
// holding all its samples. It renders the block through renderSegment on either path.
void CorvaneMelodrixAudioProcessor::runPitchFeed(const BlockContext& context) noexcept {
  auto& block = *context.block;
  const int n = context.numSamples;
  const int channels = std::min(context.numChannels, block.getNumChannels());
  const std::span<const float> left(block.getReadPointer(0), static_cast<std::size_t>(n));
  const std::span<const float> right =
      channels >= 2 ? std::span<const float>(block.getReadPointer(1), static_cast<std::size_t>(n))
                    : std::span<const float>{};
  const bool learning = liveFeedsOn;

  // Of the analyser, an export reads only the tempo (the timing humaniser's) unless a voice learn or
  // a capture, which read the pitch, is under way or asked for. The tempo alone then follows the
  // feed, and the block is one segment, which does the same work as the segments cut at frames.
  const bool pitchRead = sourceLearnState.load() == 1 || sourceLearnState.load() == 2 || captureState.load() == 1 ||
                         captureBeginRequest.load();
  // Decimates one stretch of the block into the feed arrays; returns how many samples it gave.
  auto decimateStretch = [&](std::size_t offset, std::size_t stretch) {
    std::size_t count = 0;
    pitchFeed.process(left.subspan(offset, stretch), right.empty() ? right : right.subspan(offset, stretch),
                      [&](std::size_t index, float sample) {
                        pitchFeedSamples[count] = sample;
                        // Keeps the place in the block that each decimated sample came from, so a
                        // frame boundary found in the feed can be turned back into a block
                        // position.
                        pitchFeedIndices[count] = static_cast<int>(offset + index);
                        ++count;
                      });
    return count;
  };
  const auto stretchAt = [n](int stretchStart) {
    // The last stretch is shortened to what remains: with stretches of 256, a block of 600 gives
    // 256, 256 and 88.
    return static_cast<std::size_t>(std::min(n - stretchStart, static_cast<int>(kPitchFeedStretch)));
  };
  if (leaveOutUnreadWork && !pitchRead) {
    for (int stretchStart = 0; stretchStart < n; stretchStart += static_cast<int>(kPitchFeedStretch)) {
      const auto count = decimateStretch(static_cast<std::size_t>(stretchStart), stretchAt(stretchStart));
      vocalAnalyzer.followTempo(std::span<const float>(pitchFeedSamples.data(), count));
    }
    // Rendering waits until the whole block has been decimated, because while monitoring it
    // overwrites the block that the feed reads.
    renderSegment(workOf(context), block, 0, n, context.monitoring);
    return;
  }

  // The block is rendered in segments cut where the analyser finishes a frame, so each segment is
  // processed with the pitch of its own frame. The decimated samples go to the analyser a stretch
  // at a time, in runs that end where it publishes a frame.
  std::uint64_t frames = vocalAnalyzer.analysedFrames();
  int segmentStart = 0;
  for (int stretchStart = 0; stretchStart < n; stretchStart += static_cast<int>(kPitchFeedStretch)) {
    const auto count = decimateStretch(static_cast<std::size_t>(stretchStart), stretchAt(stretchStart));
    std::size_t fed = 0;
    while (fed < count) {
      // Returns how many samples the analyser took. The loop relies on each call taking at least
      // one.
      fed += vocalAnalyzer.processUntilFrame(std::span<const float>(pitchFeedSamples.data() + fed, count - fed));
      if (vocalAnalyzer.analysedFrames() == frames) continue;
      frames = vocalAnalyzer.analysedFrames();
      const int i = pitchFeedIndices[fed - 1];
      // The segment stops before sample i, which opens the next one: a frame at 300 in a block of
      // 512 gives 0 to 299 and 300 to 511. Only samples already decimated are rendered, so the
      // overwriting while monitoring never reaches the feed.
      renderSegment(workOf(context), block, segmentStart, i - segmentStart, context.monitoring);
      segmentStart = i;
      if (learning && sourceLearnState.load() == 2) {
        const auto& pitch = vocalAnalyzer.pitch();
        sourceLearnProfiler.updatePitch(pitch.frequencyHz, pitch.confidence);
      }
    }
  }
  // Renders what follows the last frame, or the whole block if no frame was finished.
  renderSegment(workOf(context), block, segmentStart, n - segmentStart, context.monitoring);
}

// Fills the bass-hit segment gains, the dry reference and, when bypassed, the shadow for one
// range. The range must lie within the buffer, since its samples are indexed without a check.
void CorvaneMelodrixAudioProcessor::renderSegment(BlockWork& work, juce::AudioBuffer<float>& buffer, int startSample,
                                                  int numSamples, bool bypassed) noexcept {
  if (numSamples <= 0) return;
  appliedShiftReadout.store(0.0f);  // the chain detects pitch but never shifts it
  const int end = startSample + numSamples;
  const int mapEnd = std::min(end, work.hitMapSampleCount);
  for (int j = std::max(startSample, 0); j < mapEnd; ++j)
    work.hitMapSegmentGainDb[static_cast<std::size_t>(j)] = work.hitMapGainDb[static_cast<std::size_t>(j)];

  const int preChannels = work.preConditioning.getNumChannels();
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch) {
    float* samples = buffer.getWritePointer(ch);
    const float* dry = ch < preChannels ? work.preConditioning.getReadPointer(ch) : nullptr;
    const bool toDry = ch < work.dryReference.getNumChannels();
    const bool toShadow = bypassed && ch < work.bypassShadow.getNumChannels();
    float* dryOut = toDry ? work.dryReference.getWritePointer(ch) : nullptr;
    float* shadowOut = toShadow ? work.bypassShadow.getWritePointer(ch) : nullptr;
    for (int j = startSample; j < end; ++j) {
      const float e = samples[j];
      // Falls back to the block's own sample where the copy lacks this channel or position, so the
      // dry reference still gets a value.
      const float f = dry != nullptr && j < work.preConditioningCount ? dry[j] : e;
      if (dryOut != nullptr && j < work.dryReference.getNumSamples()) dryOut[j] = f;
      if (bypassed) {
        // The processed sample goes to the shadow before the next line replaces it with the dry
        // one, so the bypassed output is dry while the processed signal is kept.
        if (shadowOut != nullptr && j < work.bypassShadow.getNumSamples()) shadowOut[j] = e;
        samples[j] = f;
      }
    }
  }
}
