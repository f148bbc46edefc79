// Starting and cancelling the voice and music learns, the timer's application of their results
// and the auto-listen that starts a learn when the input turns loud. The audio thread's half (gate,
// profilers, publishing) lives with the chain's feeds; the two sides meet only through atomics and
// generation counters, so a result of a cancelled or restarted learn is never applied.
#include <array>

#include "analysis/NoteNames.h"
#include "processor/PluginProcessor.h"

namespace {

// Each timer tick stands for 50 ms of input.
constexpr float kTickSeconds = 0.05f;
constexpr float kAutoListenLoudDb = -50.0f;
constexpr float kAutoListenLoudSeconds = 1.5f;
constexpr float kAutoListenQuietSeconds = 4.0f;
// Tick counts summed in float drift from whole multiples of 0.05; a margin far below one tick keeps
// "1.5 s or more" true on exactly the 30th tick.
constexpr float kSecondsMargin = 1.0e-4f;
constexpr float kVoicedActivityForVoice = 0.45f;
constexpr float kLeastAppliedConfidence = 0.45f;

bool learnBusy(int state) noexcept { return state == 1 || state == 2; }

}  // namespace

void CorvaneMelodrixAudioProcessor::startSourceLearn(bool autoApply) {
  if (learnBusy(musicLearnState.load())) cancelMusicLearn();
  requestSourceLearn(LearnRequest::listen, autoApply, true);
}

void CorvaneMelodrixAudioProcessor::cancelSourceLearn() {
  captureResultReady.store(false);
  requestSourceLearn(LearnRequest::stop, false, false);
}

void CorvaneMelodrixAudioProcessor::startMusicLearn(bool applyResult) {
  if (learnBusy(sourceLearnState.load())) cancelSourceLearn();
  const int generation = requestMusicLearn(LearnRequest::listen);
  if (applyResult) {
    musicLearnApplyGeneration.store(generation);
    musicLearnOutcome.store(0);
    musicLearnResultPending.store(true);
  }
}

void CorvaneMelodrixAudioProcessor::cancelMusicLearn() { requestMusicLearn(LearnRequest::stop); }

void CorvaneMelodrixAudioProcessor::endLearnsForNewSettings() {
  // Unlike a cancel, the values saved before a learn go too: they belong to the settings being
  // replaced.
  preLearnValuesSaved.store(false);
  requestSourceLearn(LearnRequest::stop, false, true);
  cancelMusicLearn();
}

// A new generation comes first, so that the audio thread publishes nothing more of the request it
// replaces; a stop disarms next, before anything else changes, and a listen arms last, once
// everything the audio thread reads is in place.
void CorvaneMelodrixAudioProcessor::requestSourceLearn(LearnRequest request, bool autoApply,
                                                       bool clearResult) noexcept {
  const bool listen = request == LearnRequest::listen;
  sourceLearnGeneration.requested.fetch_add(1);
  if (listen)
    sourceLearnStopRequest.store(false);
  else
    sourceLearnArmed.store(false);
  sourceLearnResultPending.store(false);
  sourceLearnAutoApply.store(autoApply);
  if (!listen) sourceLearnStopRequest.store(true);
  sourceLearnProgress.store(0.0f);
  if (clearResult) {
    sourceLearnResult.profileIndex.store(0);
    sourceLearnResult.confidence.store(0.0f);
  }
  sourceLearnState.store(listen ? 1 : 0);
  if (listen) sourceLearnArmed.store(true);
}

int CorvaneMelodrixAudioProcessor::requestMusicLearn(LearnRequest request) noexcept {
  const bool listen = request == LearnRequest::listen;
  if (!listen) musicLearnResultPending.store(false);
  const int generation = musicLearnGeneration.requested.fetch_add(1) + 1;
  if (!listen) musicLearnArmed.store(false);
  musicLearnStopRequest.store(!listen);
  musicLearnProgress.store(0.0f);
  detectedKey.store(-1);
  detectedMode.store(0);
  detectedBpm.store(0.0f);
  keyConfidence.store(0.0f);
  bpmConfidence.store(0.0f);
  musicLearnState.store(listen ? 1 : 0);
  if (listen) musicLearnArmed.store(true);
  return generation;
}

void CorvaneMelodrixAudioProcessor::returnToRestForNewSettings() {
  endLearnsForNewSettings();
  resetCaptureState();

  overallBpm.store(0.0f);
  overallBpmConfidence.store(0.0f);
  clearMasteringProfile();
  appliedPremixEnergyDb.store(0.0f);

  loudnessMeasuring = false;
  clearLoudnessTargetMeasurement();

  monitorOriginalRequested.store(false);
  detectedInputKind.store(0);
}

void CorvaneMelodrixAudioProcessor::applySettingsForNewValues() {
  {
    // The chain refreshes these settings at the start of every block; holding the callback lock
    // keeps this refresh from interleaving with one.
    const juce::ScopedLock lock(getCallbackLock());
    updateStudioChainTargets(readRoutingSnapshot());
    vocalOverdrive.setSettings(overdriveSettingsFromParameters());
  }
  stageResetRequest.store(true, std::memory_order_release);
}

juce::String CorvaneMelodrixAudioProcessor::musicKeyText() const {
  const int key = detectedKey.load();
  const int mode = detectedMode.load();
  if (key < 0 || key >= 12 || mode == 0) return juce::String(juce::CharPointer_UTF8("\xe2\x80\x94"));
  return juce::String(corvane::analysis::kNoteNames[static_cast<std::size_t>(key)]) + (mode == 1 ? " major" : " minor");
}

void CorvaneMelodrixAudioProcessor::applySourceLearnResult() {
  if (!sourceLearnResultPending.exchange(false)) return;
  if (sourceLearnState.load() != 2 || sourceLearnCompletedGeneration.load() != sourceLearnGeneration.requested.load())
    return;

  const auto& learned = sourceLearnResult;
  if (learned.profileIndex.load() == 0 || learned.confidence.load() < kLeastAppliedConfidence) {
    sourceLearnState.store(4);
    return;
  }

  const struct {
    ParameterId id;
    float value;
    float* before;
  } rows[] = {
      {ParameterId::cleanup, learned.cleanup.load(), &preLearnValues.cleanup},
      {ParameterId::noiseFloor, learned.noiseFloorDb.load(), &preLearnValues.noiseFloor},
      {ParameterId::highPass, learned.highPassHz.load(), &preLearnValues.highPass},
      {ParameterId::targetLevel, learned.targetLevelDb.load(), &preLearnValues.targetLevel},
      {ParameterId::studioCharacter, learned.studioCharacter.load(), &preLearnValues.studioCharacter},
      {ParameterId::preampDrive, learned.preampDrive.load(), &preLearnValues.preampDrive},
      {ParameterId::optoAmount, learned.optoAmount.load(), &preLearnValues.optoAmount},
  };
  for (const auto& row : rows) {
    *row.before = parameterValues.value(row.id);
    writeParameterWithGesture(row.id, row.value);
  }
  preLearnValuesSaved.store(true);
  sourceLearnAutoApply.store(false);
  sourceLearnState.store(3);
}

void CorvaneMelodrixAudioProcessor::runAutoListen() {
  if (!prepared.load()) return;
  const bool busy = learnBusy(sourceLearnState.load()) || learnBusy(musicLearnState.load()) || captureState.load() == 1;

  if (inputPeakDb.load() > kAutoListenLoudDb) {
    autoListenQuietSeconds = 0.0f;
    if (!autoListenArmed || busy) return;
    autoListenLoudSeconds += kTickSeconds;
    if (autoListenLoudSeconds < kAutoListenLoudSeconds - kSecondsMargin) return;
    autoListenArmed = false;
    if (voicedActivity > kVoicedActivityForVoice) {
      detectedInputKind.store(1);
      startSourceLearn(false);  // cancels an armed or running music learn first
    } else {
      detectedInputKind.store(2);
      musicLearnResultPending.store(false);
      startMusicLearn(false);  // cancels an armed or running voice learn first
    }
    return;
  }

  autoListenLoudSeconds = 0.0f;
  const bool showingResult = sourceLearnState.load() == 3 || musicLearnState.load() == 3;
  if (busy || autoListenArmed || showingResult) return;
  autoListenQuietSeconds += kTickSeconds;
  if (autoListenQuietSeconds >= kAutoListenQuietSeconds - kSecondsMargin) {
    autoListenArmed = true;
    autoListenQuietSeconds = 0.0f;
    detectedInputKind.store(0);
  }
}

void CorvaneMelodrixAudioProcessor::applyMusicLearnResult() {
  if (!musicLearnResultPending.load()) return;
  if (musicLearnApplyGeneration.load() != musicLearnGeneration.requested.load()) {
    musicLearnResultPending.store(false);
    return;
  }
  const int state = musicLearnState.load();
  if (learnBusy(state)) return;  // still listening: the request waits
  if (state == 3) {
    const int key = detectedKey.load();
    const int mode = detectedMode.load();
    if (key >= 0 && key < 12 && (mode == 1 || mode == 2)) {
      // Choice 0 of `key` is Auto, so the tonic sits one further on; `scale` 1 is Major, 2 Natural Minor.
      writeParameterWithGesture(ParameterId::key, static_cast<float>(key + 1));
      writeParameterWithGesture(ParameterId::scale, mode == 1 ? 1.0f : 2.0f);
      musicLearnOutcome.store(1);
    } else {
      musicLearnOutcome.store(2);
    }
  } else {
    musicLearnOutcome.store(2);
  }
  musicLearnOutcomeCount.fetch_add(1);
  musicLearnResultPending.store(false);
}
