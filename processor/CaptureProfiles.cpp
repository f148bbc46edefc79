// A live or file capture: its start and end, the finish that finalises the measurers and decides
// what applies, the vocal take and the gain plan made from it, and the two operations that turn a
// measured source or mastering plan into parameter values. Everything here runs on the message
// thread except `appendVocalTake` and the end-of-file path of `finishPerformanceCapture`, which
// the audio thread reaches with atomic stores only.
#include <algorithm>
#include <climits>
#include <cmath>
#include <new>
#include <thread>

#include "analysis/ModernRapEnergyV1.h"
#include "analysis/YinPitchDetector.h"
#include "dsp/DspConventions.h"
#include "processor/PluginProcessor.h"

namespace {

using Mode = CorvaneMelodrixAudioProcessor::CaptureProfileMode;

// At 48 kHz this is 17,280,000 mono samples, about 69 MB of floats.
constexpr double kTakeSeconds = 360.0;
// Longer than the hop, so neighbouring pitch frames overlap: at 48 kHz about 2208 samples, taken
// every 480.
constexpr double kTakeFrameSeconds = 0.046;
constexpr double kTakeHopSeconds = 0.01;
// The audio thread holds the capture try-lock for one block's capture work at most; the message
// thread waits for it this many yields before it gives up.
constexpr int kTryLockAttempts = 200000;

using P = ParameterId;

// What a source measurement turns into for each capture profile: the instrument kinds keep less
// clean-up and colour than a voice, and a fixed or bounded high-pass for their range.
struct ScaledSource {
  double cleanup, character, drive, opto, highPass;
};

// Values are returned in the field order of `ScaledSource`. A recommended cleanup of 40 becomes 10
// for bass and stays 40 for a vocal. A mode without a case of its own leaves the switch and gets
// the measured values unscaled.
ScaledSource scaleForMode(const corvane::analysis::SourceProfileResult& r, Mode mode) {
  const double c = r.recommendedCleanup, k = r.recommendedStudioCharacter, d = r.recommendedPreampDrive,
               o = r.recommendedOptoAmount, h = r.recommendedHighPassHz;
  switch (mode) {
    case Mode::bass:
      return {c * 0.25, k * 0.55, d * 0.7, o * 0.7, 35.0};
    case Mode::kick:
      return {0.0, k * 0.45, d * 0.65, o * 0.45, 35.0};
    // The measured high-pass is used only within bounds: 40 Hz becomes 55, 120 Hz becomes 100.
    case Mode::snare:
      return {c * 0.35, k * 0.6, d * 0.6, o * 0.45, std::clamp(h, 55.0, 100.0)};
    case Mode::hiHat:
      return {0.0, k * 0.2, d * 0.25, o * 0.2, 160.0};
    case Mode::percussion:
      return {c * 0.3, k * 0.5, d * 0.55, o * 0.4, std::clamp(h, 45.0, 120.0)};
    case Mode::instrument:
      return {c * 0.5, k * 0.65, d * 0.6, o * 0.55, std::clamp(h, 35.0, 120.0)};
    case Mode::vocal:
    case Mode::fullMix:
      break;
  }
  return {c, k, d, o, h};
}

// Makes an unusable measurement applicable with mild fixed settings. `valid` and a known profile
// are needed because `applyCapturedSourceProfileForMode` returns early without them; the
// confidence of 0 records that nothing was recognised. Fields not set here keep their measured
// values.
corvane::analysis::SourceProfileResult neutralVocalResult(corvane::analysis::SourceProfileResult measured) {
  measured.valid = true;
  measured.confidence = 0.0;
  measured.profile = corvane::analysis::SourceProfile::BalancedVocal;
  measured.noiseFloorDb = -55.0;
  measured.recommendedCleanup = 0.0;
  measured.recommendedTargetLevelDb = -18.0;
  measured.recommendedStudioCharacter = 32.0;
  measured.recommendedPreampDrive = 12.0;
  measured.recommendedOptoAmount = 24.0;
  measured.recommendedHighPassHz = 65.0;
  return measured;
}

// Has to run before the plan's values are clamped: `std::clamp` hands a NaN through unchanged, and
// it would end up in a parameter.
bool finitePlan(const corvane::analysis::MasteringPlan& plan) {
  const double values[] = {plan.gainDb,       plan.ceilingDbtp, plan.outputReleaseMs,    plan.transientPreservation,
                           plan.bassWeightDb, plan.warmthDb,    plan.foundationEnergyDb, plan.widthPercent};
  return std::all_of(std::begin(values), std::end(values), [](double v) { return std::isfinite(v); });
}

}  // namespace

void CorvaneMelodrixAudioProcessor::beginPerformanceCapture() {
  refreshAudioSuiteCaptureLockout();
  if (captureLockout.load()) return;

  const bool withFile = fileLoaded.load();
  if (withFile) {
    transportSource.stop();  // waits (bounded) until the audio side has stopped pulling the file
    transportSource.setPosition(0.0);
  }

  profileHitMapAvailable.store(false);
  // A finish request carries the generation it was made for, so raising the number makes
  // `runCaptureFinish` discard one left over from an earlier capture.
  captureGeneration.requested.fetch_add(1);
  captureFinishRequest.store(false);
  captureProgress.store(0.0f);
  capturedSeconds.store(0.0f);
  capturedSampleCount.store(0);
  captureTakeUnavailable.store(false);
  captureAppliedNeutralProfile.store(false);

  const int profile = captureProfileFromParameters();
  captureProfile.store(profile);

  captureFromFile.store(withFile);
  captureStartSeen.store(false);
  captureReachedEnd.store(false);
  std::int64_t fileLength = 0;
  if (withFile && fileReaderSource != nullptr) {
    if (const auto* reader = fileReaderSource->getAudioFormatReader(); reader != nullptr && reader->sampleRate > 0.0) {
      // The length is converted from the file's rate to the processor's, since `runCaptureFinish`
      // compares it with captured time at that rate: 441,000 samples at 44.1 kHz become 480,000 at
      // 48 kHz. It stays 0 when no usable length is known, and the length comparison then passes.
      const double length = static_cast<double>(reader->lengthInSamples) / reader->sampleRate * currentSampleRate;
      if (std::isfinite(length) && length > 0.0) fileLength = static_cast<std::int64_t>(length);
    }
  }
  captureFileLengthSamples.store(fileLength);

  // Raised after the counters and flags above are reset. While it is still up, the chain has not
  // begun measuring, which is how `finishPerformanceCapture` recognises a capture with nothing to
  // finish.
  captureBeginRequest.store(true);
  captureArmed.store(true);

  // The take: the chain stops appending before the buffer changes, and the buffer changes only
  // while the chain's capture work is locked out, so no block writes into storage being replaced.
  vocalTakeRecording.store(false);
  if (profile == static_cast<int>(Mode::vocal) && currentSampleRate > 0.0) {
    bool takeReady = false;
    if (lockCaptureMeasurers()) {
      const double samples = std::floor(currentSampleRate * kTakeSeconds);
      // The take length is an int; a rate that would overrun it gets no take rather than a wrap.
      if (samples <= static_cast<double>(INT_MAX)) {
        const auto size = static_cast<std::size_t>(samples);
        try {
          // A buffer of the right size is reused with its old samples in place; setting the length
          // to 0 below is what hides them.
          if (vocalTakeBuffer.size() != size) {
            vocalTakeBuffer = {};  // the old take goes first, so both never occupy memory at once
            vocalTakeBuffer.resize(size, 0.0f);
          }
          takeReady = true;
        } catch (const std::bad_alloc&) {
          // Up to a gigabyte at the highest rates: when it is not there, capture without a take.
          vocalTakeBuffer = {};
        }
      } else {
        vocalTakeBuffer = {};
      }
      // These are reset even when the allocation failed, so the previous take cannot be analysed
      // as the result of this capture.
      vocalTakeLength.store(0, std::memory_order_release);
      vocalTakeFull.store(false);
      vocalTakeReady.store(false);
      captureTryLock.store(0);
    }
    // Without a take the other measurers still run; the status line reads this flag to say that
    // no gain plan will follow.
    captureTakeUnavailable.store(!takeReady);
    // Recording starts only after the try-lock is released and the buffer has its final size. If
    // the lock was never obtained, `takeReady` is still false and the buffer stays untouched.
    vocalTakeRecording.store(takeReady);
  }

  // The file starts last, once the capture is armed and its state is 1, so its first blocks are
  // not played past a capture that is still being set up.
  captureState.store(1);
  if (withFile) transportSource.start();
}

bool CorvaneMelodrixAudioProcessor::lockCaptureMeasurers() {
  for (int attempt = 0; attempt < kTryLockAttempts; ++attempt) {
    // Declared anew in each turn because a failed exchange writes the value it found into it.
    // Carried over, it would hold 1, and the next exchange would succeed on a lock someone else
    // holds. On true, the caller must store 0 when done.
    int unlocked = 0;
    if (captureTryLock.compare_exchange_strong(unlocked, 1)) return true;
    std::this_thread::yield();
  }
  return false;
}

// Has three outcomes: a live capture, or a file played to its end, is handed to `runCaptureFinish`
// by a request; one that never began measuring goes back to idle; a file stopped early is
// discarded.
void CorvaneMelodrixAudioProcessor::finishPerformanceCapture() {
  refreshAudioSuiteCaptureLockout();
  if (captureLockout.load() || captureState.load() != 1) return;

  if (!captureFromFile.load() || captureReachedEnd.load()) {
    captureArmed.store(false);
    // The exchange withdraws the begin request in the same step that tests it, so the chain cannot
    // pick it up afterwards.
    if (captureBeginRequest.exchange(false)) {
      // The chain never began measuring: nothing to finish.
      captureProgress.store(0.0f);
      capturedSeconds.store(0.0f);
      captureState.store(0);
      return;
    }
    // Stored before the request is raised, because `runCaptureFinish` reads the generation once it
    // has seen the request.
    captureFinishGeneration.store(captureGeneration.requested.load());
    captureFinishRequest.store(true);
    // Recording is switched off before the take is marked ready, and an empty take is never
    // marked. `analyseFinishedTake` relies on that order.
    if (vocalTakeRecording.exchange(false) && vocalTakeLength.load(std::memory_order_acquire) > 0)
      vocalTakeReady.store(true);
    return;
  }

  // A file capture stopped before the end of the file measured only part of it: drop it.
  resetCaptureState();
  // `stop()` can wait for the audio side, so it belongs on this path and not on the end-of-file
  // path above, which the audio thread takes.
  if (fileLoaded.load()) transportSource.stop();
}

// Cancels through the generation as well as the flags: a `runCaptureFinish` already under way
// finds the number changed at its second check and applies nothing. It takes no lock and only
// stores atomics.
void CorvaneMelodrixAudioProcessor::resetCaptureState() noexcept {
  profileHitMapAvailable.store(false);
  captureGeneration.requested.fetch_add(1);
  captureBeginRequest.store(false);
  captureArmed.store(false);
  captureFinishRequest.store(false);
  captureProgress.store(0.0f);
  capturedSeconds.store(0.0f);
  captureFromFile.store(false);
  captureStartSeen.store(false);
  captureReachedEnd.store(false);
  captureFileLengthSamples.store(0);
  capturedSampleCount.store(0);
  captureAppliedNeutralProfile.store(false);
  captureState.store(0);
}

// The clamp keeps an out-of-range choice from reaching the cast to `CaptureProfileMode` and the
// comparisons with its values.
int CorvaneMelodrixAudioProcessor::captureProfileFromParameters() const noexcept {
  return std::clamp(parameterValues.choice(P::captureSource), 0, 7);
}

// The active flag drops before the values return to their defaults, the reverse of
// `applyCapturedMasteringProfile`, which raises it after writing them. The defaults lie within the
// ranges that method clamps to.
void CorvaneMelodrixAudioProcessor::clearMasteringProfile() noexcept {
  masteringProfileActive.store(false);
  masteringProfileVersion.store(0);
  masteringProfileConfidence.store(0.0f);
  masteringPredictedPeakControlDb.store(0.0f);
  masteringProfileRelease.store(120.0f);
  masteringProfileTransient.store(0.8f);
  masteringProfileBassWeight.store(3.8f);
  masteringProfileWarmth.store(0.7f);
  masteringProfileFoundation.store(2.31f);
}

void CorvaneMelodrixAudioProcessor::appendVocalTake(std::span<const float> left,
                                                    std::span<const float> right) noexcept {
  if (!vocalTakeRecording.load()) return;
  const auto size = vocalTakeBuffer.size();
  // Relaxed is enough here, since appending is the only thing that advances the length; the reset
  // to 0 in `beginPerformanceCapture` happens under the capture lock.
  auto length = static_cast<std::size_t>(std::max(vocalTakeLength.load(std::memory_order_relaxed), 0));
  if (size > 0 && length >= size) {
    vocalTakeFull.store(true);
    return;
  }
  // An empty right span means mono. With two channels the shorter one sets the count, so neither
  // is read past its end.
  const std::size_t frames = right.empty() ? left.size() : std::min(left.size(), right.size());
  // The block that reaches the end is cut to fit: with 200 samples of room, a block of 512 stores
  // 200, and the take is marked full in this same call. Nothing is allocated, as this runs on the
  // audio thread.
  const std::size_t count = std::min(frames, size - length);
  float* out = vocalTakeBuffer.data() + length;
  if (right.empty()) {
    std::copy_n(left.data(), count, out);
  } else {
    // The average keeps a signal that is equal in both channels at its level; 1.0 and 0.5 give
    // 0.75.
    for (std::size_t i = 0; i < count; ++i)
      out[i] = static_cast<float>((static_cast<double>(left[i]) + static_cast<double>(right[i])) * 0.5);
  }
  length += count;
  // Release: a reader that sees the new length also sees the samples behind it.
  vocalTakeLength.store(static_cast<int>(length), std::memory_order_release);
  if (size > 0 && length >= size) vocalTakeFull.store(true);
}

std::vector<corvane::analysis::PitchEstimate> CorvaneMelodrixAudioProcessor::analyseTakePitch(
    std::span<const float> take, double sampleRate) {
  std::vector<corvane::analysis::PitchEstimate> pitch;
  // Written as a negated comparison so that a NaN rate is turned away too.
  if (!(sampleRate > 0.0) || !std::isfinite(sampleRate)) return pitch;
  const auto frame = static_cast<std::size_t>(kTakeFrameSeconds * sampleRate);
  const auto hop = static_cast<std::size_t>(kTakeHopSeconds * sampleRate);
  // A rate below 100 Hz truncates the hop to 0, and the loop below would then never advance. A
  // take no longer than one frame yields no estimates.
  if (frame == 0 || hop == 0 || take.size() <= frame) return pitch;

  corvane::analysis::YinPitchDetector detector;
  detector.prepare(sampleRate, frame);
  pitch.reserve(take.size() / hop + 2);
  // Estimate i describes the frame starting at i hops, the spacing `analyseFinishedTake` passes on
  // to the plan. The strict comparison leaves out a frame ending exactly at the take's end. One
  // second at 48 kHz gives 96 estimates, within the 102 reserved.
  for (std::size_t start = 0; start + frame < take.size(); start += hop)
    pitch.push_back(detector.process(take.subspan(start, frame)));
  return pitch;
}

void CorvaneMelodrixAudioProcessor::analyseFinishedTake() {
  if (!vocalTakeReady.load()) return;
  // The length is read once, while the chain cannot be appending; the recording flag was cleared
  // before the take was marked ready, so no later block writes into the samples read below.
  int unlocked = 0;
  if (!captureTryLock.compare_exchange_strong(unlocked, 1)) return;  // the next tick tries again
  // Tested again under the lock, because the check above ran without it. Clearing the flag here
  // means one take is analysed once, whatever comes of it.
  const bool ready = vocalTakeReady.exchange(false);
  const int length =
      std::min(vocalTakeLength.load(std::memory_order_acquire), static_cast<int>(vocalTakeBuffer.size()));
  // Released before the pitch analysis, which may cover six minutes of audio; holding it that long
  // would shut the chain out of its capture work.
  captureTryLock.store(0);

  const double rate = currentSampleRate;
  if (!ready || length <= 0 || !(rate > 0.0)) return;
  const std::span<const float> take(vocalTakeBuffer.data(), static_cast<std::size_t>(length));
  const auto pitch = analyseTakePitch(take, rate);
  // Without pitch estimates, or without a built plan below, the plan in use stays and no result is
  // announced.
  if (pitch.empty()) return;

  corvane::dsp::VocalMixPlan plan;
  const auto summary = plan.build(take, rate, pitch, kTakeHopSeconds, corvane::dsp::VocalMixPlanSettings{});
  if (!summary.built) return;
  {
    // The chain reads the plan per sample inside a block; the swap waits for the block to end.
    const juce::ScopedLock lock(getCallbackLock());
    std::swap(vocalMixPlan, plan);
  }
  // `plan` now holds the old plan, freed here outside the lock so no block waits on it.
  captureResultReady.store(true);
}

// Works in two phases. Under `prepareLock` and the capture try-lock it finalises the measurers,
// decides success and copies the results into locals; after both are released it writes parameters
// and publishes key and tempo from those copies. When the try-lock is taken, the request stays up
// for the next tick.
void CorvaneMelodrixAudioProcessor::runCaptureFinish() {
  bool ran = false;
  bool success = false;
  bool applySource = false;
  bool applyPlan = false;
  bool setTempo = false;
  bool neutral = false;
  corvane::analysis::SourceProfileResult source;
  corvane::analysis::MasteringPlan plan;
  Mode mode = Mode::vocal;
  int tonic = -1;
  auto musicMode = corvane::analysis::MusicMode::None;
  double bpm = 0.0, keyConf = 0.0, tempoConf = 0.0;

  {
    const juce::ScopedLock prepare(prepareLock);
    if (!captureFinishRequest.load()) return;
    int unlocked = 0;
    if (!captureTryLock.compare_exchange_strong(unlocked, 1)) return;  // the chain is measuring: next tick
    const int generation = captureFinishGeneration.load();
    // The exchange consumes the request even when it turns out stale. A finish stamped 7 is
    // dropped once a reset or a new capture has moved the generation to 8.
    if (!captureFinishRequest.exchange(false) || generation != captureGeneration.requested.load() ||
        captureArmed.load() || captureBeginRequest.load()) {
      captureTryLock.store(0);
      return;
    }

    // A live capture counts as complete whenever it is stopped. A file must have been seen from
    // start to end, with one block of tolerance: for 480,000 samples and a block size of 512,
    // 479,488 captured samples suffice.
    const bool complete =
        !captureFromFile.load() || (captureStartSeen.load() && captureReachedEnd.load() &&
                                    static_cast<double>(capturedSeconds.load()) * currentSampleRate + maxBlockSize >=
                                        static_cast<double>(captureFileLengthSamples.load()));

    captureMusicProfiler.finishFullSourceCapture();
    // Copied while the lock is held, since a capture that begins after the release may change the
    // profiler.
    tonic = captureMusicProfiler.keyTonic;
    musicMode = captureMusicProfiler.mode;
    bpm = captureMusicProfiler.bpm;
    keyConf = captureMusicProfiler.keyConfidence;
    tempoConf = captureMusicProfiler.tempoConfidence;

    mode = static_cast<Mode>(std::clamp(captureProfile.load(), 0, 7));
    const bool fullMix = mode == Mode::fullMix;
    bool hitMapReady = false;
    // Only one branch finalises its measurers: a full mix needs a valid measurement and a valid
    // plan, while the other modes use the source profiler and the leveler.
    if (fullMix) {
      captureMasteringProfiler.finishFullSourceCapture();
      hitMapReady = bassHitMap.finalize();
      const double outputDb = corvane::dsp::finiteOr(parameterValues.value(P::output), 0.0);
      const auto& measured = captureMasteringProfiler.result();
      plan = corvane::analysis::planModernRapEnergyV1(measured, outputDb);
      success = complete && measured.valid && plan.valid;
    } else {
      captureSourceProfiler.finishFullSourceCapture();
      source = captureSourceProfiler.result();
      // An unrecognised source does not fail the capture; it continues with the neutral values and
      // is flagged as such.
      if (!source.valid || source.profile == corvane::analysis::SourceProfile::Unknown) {
        source = neutralVocalResult(source);
        neutral = true;
      }
      // Must follow the neutral replacement, so the leveler gets the target that will be applied,
      // -18 dB in that case. Its verdict decides success for vocals only.
      const bool levelled = performanceLeveler.finalize(source.recommendedTargetLevelDb);
      success = complete && (mode != Mode::vocal || levelled);
    }

    // Checked a second time because `resetCaptureState` raises the generation without taking the
    // try-lock, so a cancel can arrive while the measurers are being finalised.
    if (captureGeneration.requested.load() == generation) {
      ran = true;
      profileHitMapAvailable.store(fullMix && success && hitMapReady);
      if (success) {
        captureProgress.store(1.0f);
        captureState.store(2);
      } else {
        captureState.store(0);
        captureProgress.store(0.0f);
        capturedSeconds.store(0.0f);
      }
      applySource = !fullMix && success;
      applyPlan = fullMix && success && plan.valid;
      setTempo = success && bpm > 0.0 && tempoConf > 0.0;
    } else {
      // The results belong to a capture that has been superseded, so the state follows the newer
      // one: 1 if it is armed or about to begin, else idle.
      captureState.store(captureArmed.load() || captureBeginRequest.load() ? 1 : 0);
    }
    captureTryLock.store(0);
  }
  if (!ran) return;

  if (applySource) {
    captureAppliedNeutralProfile.store(neutral);
    applyCapturedSourceProfileForMode(source, mode);
  }
  if (applyPlan) applyCapturedMasteringProfile(plan, true);

  const bool keyValid =
      tonic >= 0 && tonic < 12 &&
      (musicMode == corvane::analysis::MusicMode::Major || musicMode == corvane::analysis::MusicMode::Minor);
  // Key and tempo are judged apart from the capture's success, so a failed capture can still
  // report them. Whichever is not valid is cleared below, so no value from an earlier capture
  // remains.
  const bool tempoValid = bpm > 0.0 && tempoConf > 0.0;
  detectedKey.store(keyValid ? tonic : -1);
  detectedMode.store(keyValid ? static_cast<int>(musicMode) : 0);
  detectedBpm.store(tempoValid ? static_cast<float>(bpm) : 0.0f);
  keyConfidence.store(keyValid ? static_cast<float>(std::clamp(keyConf, 0.0, 1.0)) : 0.0f);
  bpmConfidence.store(tempoValid ? static_cast<float>(std::min(tempoConf, 1.0)) : 0.0f);
  musicLearnProgress.store(1.0f);
  musicLearnState.store(keyValid || tempoValid ? 3 : 4);
  // Unlike `detectedBpm`, which falls to 0, the overall tempo keeps its previous value when this
  // capture found none or failed.
  if (setTempo) {
    overallBpm.store(static_cast<float>(bpm));
    overallBpmConfidence.store(static_cast<float>(std::clamp(tempoConf, 0.0, 1.0)));
  }

  // The state is read again because `applyCapturedMasteringProfile` may have met the lockout and
  // reset the capture, in which case it has made its own reset request.
  if (success && captureState.load() == 2) stageResetRequest.store(true);
}

void CorvaneMelodrixAudioProcessor::applyCapturedSourceProfileForMode(
    const corvane::analysis::SourceProfileResult& result, CaptureProfileMode mode) {
  if (!result.valid || result.profile == corvane::analysis::SourceProfile::Unknown) return;
  // Stays raised across the parameter writes and is lowered at the end. The early return comes
  // before it; one added further down would have to lower it again.
  captureLinkGuard = true;
  writeParameterWithGesture(P::captureSource, static_cast<float>(mode));
  writeParameterWithGesture(P::captureMode, mode == Mode::fullMix ? 1.0f : 0.0f);

  sourceLearnResult.profileIndex.store(static_cast<int>(result.profile));
  sourceLearnResult.confidence.store(static_cast<float>(std::clamp(result.confidence, 0.0, 1.0)));

  const ScaledSource scaled = scaleForMode(result, mode);
  const double target = result.recommendedTargetLevelDb;  // the level goal holds for every kind of source
  // The measured floor is used only when the scaled cleanup exceeds 25. With a recommendation of
  // 40 and a floor of -62 dB, a vocal gets -62, while bass scales to 10 and gets -55.
  const double noiseFloor = scaled.cleanup > 25.0 ? std::clamp(result.noiseFloorDb, -80.0, -30.0) : -55.0;

  sourceLearnResult.cleanup.store(static_cast<float>(scaled.cleanup));
  sourceLearnResult.noiseFloorDb.store(static_cast<float>(noiseFloor));
  sourceLearnResult.targetLevelDb.store(static_cast<float>(target));
  sourceLearnResult.highPassHz.store(static_cast<float>(scaled.highPass));
  sourceLearnResult.studioCharacter.store(static_cast<float>(scaled.character));
  sourceLearnResult.preampDrive.store(static_cast<float>(scaled.drive));
  sourceLearnResult.optoAmount.store(static_cast<float>(scaled.opto));
  // A source profile replaces a mastering profile: its values are cleared here and its premix
  // energy is set to 0 below, so nothing of it acts on the new settings.
  clearMasteringProfile();

  writeParameterWithGesture(P::cleanup, static_cast<float>(scaled.cleanup));
  writeParameterWithGesture(P::noiseFloor, static_cast<float>(noiseFloor));
  writeParameterWithGesture(P::highPass, static_cast<float>(scaled.highPass));
  writeParameterWithGesture(P::targetLevel, static_cast<float>(target));
  writeParameterWithGesture(P::studioCharacter, static_cast<float>(scaled.character));
  writeParameterWithGesture(P::preampDrive, static_cast<float>(scaled.drive));
  writeParameterWithGesture(P::optoAmount, static_cast<float>(scaled.opto));
  writeParameterWithGesture(P::premixEnergy, 0.0f);
  captureLinkGuard = false;
}

void CorvaneMelodrixAudioProcessor::applyCapturedMasteringProfile(const corvane::analysis::MasteringPlan& plan,
                                                                  bool fromCapture) {
  // During the lockout the plan is dropped, and the capture, take and profile are cleared as well.
  // The stage reset is requested because the cleared profile may have been active.
  if (captureLockout.load()) {
    resetCaptureState();
    vocalTakeRecording.store(false);
    vocalTakeReady.store(false);
    captureResultReady.store(false);
    profileHitMapAvailable.store(false);
    clearMasteringProfile();
    stageResetRequest.store(true);
    return;
  }
  // Comes before the guard is raised and before any parameter is written, so a rejected plan
  // leaves the present settings whole.
  if (!plan.valid || !finitePlan(plan)) return;
  captureLinkGuard = true;

  const double ceiling = std::clamp(plan.ceilingDbtp, -3.0, -0.1);
  // A ceiling that is not finite falls back to the plan's. With the user at -1.5 and the plan at
  // -1.0 the result is -1.5; with the user at -0.5 it is -1.0.
  const double current = corvane::dsp::finiteOr(parameterValues.value(P::outputCeiling), ceiling);
  // A captured plan may lower the ceiling the user set, never raise it.
  const double newCeiling = std::min(current, ceiling);
  // A capture cannot lower the premix level. With a gain of 1.5 dB and a foundation of 2.31 dB the
  // difference is -0.81: a capture writes 0, another caller -0.81.
  const double premixFloor = fromCapture ? 0.0 : -12.0;

  writeParameterWithGesture(P::captureSource, static_cast<float>(Mode::fullMix));
  writeParameterWithGesture(P::captureMode, 1.0f);
  // From here to the opto amount, the source settings go to neutral, so a mix does not keep
  // processing chosen for an earlier voice or instrument.
  writeParameterWithGesture(P::cleanup, 0.0f);
  writeParameterWithGesture(P::noiseFloor, -55.0f);
  writeParameterWithGesture(P::highPass, 35.0f);
  writeParameterWithGesture(P::studioCharacter, 0.0f);
  writeParameterWithGesture(P::preampDrive, 0.0f);
  writeParameterWithGesture(P::optoAmount, 0.0f);
  writeParameterWithGesture(P::spatialWidth, static_cast<float>(std::clamp(plan.widthPercent, 100.0, 112.0)));
  // The foundation energy is published on its own below, so it is taken out of the gain here.
  writeParameterWithGesture(P::premixEnergy,
                            static_cast<float>(std::clamp(plan.gainDb - plan.foundationEnergyDb, premixFloor, 3.0)));
  writeParameterWithGesture(P::outputProtect, 1.0f);
  writeParameterWithGesture(P::outputCeiling, static_cast<float>(newCeiling));

  sourceLearnResult.profileIndex.store(0);
  sourceLearnResult.confidence.store(0.0f);

  masteringProfileVersion.store(1);
  masteringProfileConfidence.store(static_cast<float>(std::clamp(plan.confidence, 0.0, 1.0)));
  // A ceiling held below the plan's needs that much more peak control. With a prediction of 2.0, a
  // foundation of 2.31 and a ceiling 0.5 dB lower, the result is 2.0 + 3.0 - 2.31 + 0.5 = 3.19 dB.
  masteringPredictedPeakControlDb.store(static_cast<float>(
      std::clamp(plan.predictedPeakControlDb + 3.0 - plan.foundationEnergyDb + (ceiling - newCeiling), 0.0, 6.0)));
  // A planned release of 200 ms becomes 130. Plans below about 154 ms end at 100, those above
  // about 231 ms at 150.
  masteringProfileRelease.store(static_cast<float>(std::clamp(0.65 * plan.outputReleaseMs, 100.0, 150.0)));
  masteringProfileTransient.store(static_cast<float>(std::clamp(plan.transientPreservation, 0.65, 0.9)));
  masteringProfileBassWeight.store(static_cast<float>(std::clamp(plan.bassWeightDb, 0.0, 6.5)));
  masteringProfileWarmth.store(static_cast<float>(std::clamp(plan.warmthDb, -3.0, 3.0)));
  masteringProfileFoundation.store(static_cast<float>(std::clamp(plan.foundationEnergyDb, 0.0, 3.5)));
  // Raised after the values above are stored, so a reader that first sees it go up finds this
  // plan's values and not the defaults.
  masteringProfileActive.store(true);
  captureLinkGuard = false;
}

void CorvaneMelodrixAudioProcessor::refreshAudioSuiteCaptureLockout() {
  const bool locked = offlineRenderCount > 0;
  // The exchange publishes the new lockout and returns the old one, which tells the start of a
  // lockout from a repeated call during it.
  const bool wasLocked = captureLockout.exchange(locked);
  if (!locked) return;
  const bool anyCaptureState = captureState.load() != 0 || captureBeginRequest.load() || captureArmed.load() ||
                               captureFinishRequest.load() || captureResultReady.load() ||
                               masteringProfileActive.load() || profileHitMapAvailable.load();
  // The first call of a lockout clears regardless; later ones do so only if some capture or
  // profile state has reappeared. Without this return, repeated calls would keep requesting stage
  // resets while a render runs.
  if (wasLocked && !anyCaptureState) return;
  resetCaptureState();
  vocalTakeRecording.store(false);
  vocalTakeReady.store(false);
  captureResultReady.store(false);
  clearMasteringProfile();
  profileHitMapAvailable.store(false);
  stageResetRequest.store(true);
}
