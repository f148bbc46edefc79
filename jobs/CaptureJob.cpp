/*
 * Measures an audio file in one pass and later installs the findings in the live processor. A run
 * checks and opens the file, prepares the analysers, feeds them the same blocks in file order,
 * then closes them and derives the leveller, hit map and, for a vocal, the gain plan from what
 * they gathered. All of it collects in one local result, which is moved into the job on each way
 * out. Installation is a separate static step that takes this result, so it must follow the run;
 * it turns back cancelled, failed and outdated results before it touches the processor.
 */
#include "jobs/CaptureJob.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "analysis/ModernRapEnergyV1.h"
#include "io/AudioFileReaderChain.h"
#include "io/SourceFileCheck.h"

namespace corvane::io {

namespace {

using Mode = CorvaneMelodrixAudioProcessor::CaptureProfileMode;

constexpr int kVocal = static_cast<int>(Mode::vocal);
constexpr int kFullMix = static_cast<int>(Mode::fullMix);
constexpr double kDecimatedRateLimit = 24000.0;

/** The analysers of one run, together on the heap: the pitch analyser can be neither copied nor moved. */
struct Analysers {
  analysis::SourceProfiler source;
  analysis::MusicProfiler music;
  // Prepared and fed for a full mix only; with other profiles it is left alone and its result is
  // not read.
  analysis::MasteringProfiler mastering;
  analysis::VocalAnalyzer pitch;
};

/** Used when the profiler cannot classify the source: a balanced vocal with gentle settings. */
void makeNeutral(analysis::SourceProfileResult& profile) {
  // Valid with zero confidence: the run goes on with usable settings while the result still shows
  // that nothing was recognised. The target level set below is also what the leveller is finalized
  // with.
  profile.valid = true;
  profile.confidence = 0.0;
  profile.profile = analysis::SourceProfile::BalancedVocal;
  profile.noiseFloorDb = -55.0;
  profile.recommendedCleanup = 0.0;
  profile.recommendedTargetLevelDb = -18.0;
  profile.recommendedStudioCharacter = 24.0;
  profile.recommendedPreampDrive = 12.0;
  profile.recommendedOptoAmount = 20.0;
  profile.recommendedHighPassHz = 65.0;
}

/** The gain-plan settings of the processor's own take analysis. */
dsp::VocalMixPlanSettings takePlanSettings() {
  dsp::VocalMixPlanSettings settings;
  settings.enabled = true;
  settings.eventsEnabled = true;
  settings.wordAmount = 1.0;
  settings.sibilanceAmount = 1.0;
  settings.breathAmount = 1.0;
  settings.tonalAmount = 0.0;
  settings.wordGainReduction = 0.18;
  settings.maxGainDb = 9.0;
  settings.rampSeconds = 0.008;
  settings.targetLowLufs = -14.0;
  settings.targetHighLufs = -12.0;
  settings.maxCorrectionDb = 12.0;
  return settings;
}

}  // namespace

int CaptureJob::currentCaptureProfile(const CorvaneMelodrixAudioProcessor& processor) {
  return processor.captureProfileFromParameters();
}

int CaptureJob::decimationFor(double sampleRate) noexcept {
  // Doubles until the rate fits: 44100 gives 2 (22050), 48000 gives 2 (exactly 24000 is low
  // enough), 96000 gives 4, and 24000 or less gives 1. The cap of 1 << 20 ends the loop for an
  // infinite rate before the int could overflow.
  int factor = 1;
  while (sampleRate / factor > kDecimatedRateLimit && factor < (1 << 20)) factor *= 2;
  return factor;
}

CaptureJob::CaptureJob(juce::File source, int profile) : sourceFile(std::move(source)), captureProfile(profile) {}

void CaptureJob::run(const JobControl& control) {
  Result result;
  // The processor's own profile lies in 0 to 7 as well, so the clamped number can be compared with
  // it and cast to a mode when the result is installed.
  result.captureProfile = std::clamp(captureProfile, 0, 7);
  const bool vocal = result.captureProfile == kVocal;
  const bool fullMix = result.captureProfile == kFullMix;

  // Moves the local result out, so each use must be followed by a return; nothing may read the
  // result after it.
  const auto finish = [this, &result] { result_ = std::move(result); };

  if (const auto problem = SourceFileCheck::check(sourceFile); problem != SourceFileCheck::Problem::none) {
    result.errorText = SourceFileCheck::captureText(problem);
    return finish();
  }
  juce::String readError;
  std::unique_ptr<juce::AudioFormatReader> reader = openAudioFileReader(sourceFile, &readError);
  // The negated comparison also refuses a rate that is NaN, which a plain "<= 0" would let
  // through.
  if (reader == nullptr || !(reader->sampleRate > 0.0) || reader->numChannels < 1 || reader->lengthInSamples < 1) {
    // Where the damage lies is worth more than the general text.
    result.errorText =
        isDamagedAudioText(readError) ? readError : juce::String("Capture source is unsupported, corrupt, or empty.");
    return finish();
  }
  // The vocal's mono copy holds the whole file, and a bogus header can claim any length: refuse
  // what the leveller and the hit map could not hold before anything is sized by it.
  if (static_cast<double>(reader->lengthInSamples) / reader->sampleRate > kMaxSourceSeconds) {
    result.errorText = "Capture source is too long.";
    return finish();
  }
  const double rate = reader->sampleRate;
  result.sourceSampleRate = rate;
  result.sourceLengthSamples = reader->lengthInSamples;

  // Of a source with more than two channels only the first two are analysed.
  const int channels = reader->numChannels == 1 ? 1 : 2;
  juce::AudioBuffer<float> block(channels, kBlockFrames);

  auto analysers = std::make_unique<Analysers>();
  analysers->source.prepare(rate, 5.0);
  analysers->source.beginFullSourceCapture();
  analysers->music.prepare(rate, 12.0);
  analysers->music.beginFullSourceCapture();
  if (fullMix) {
    if (!analysers->mastering.prepare(rate)) {
      result.errorText = "Could not prepare the mastering analyzer.";
      return finish();
    }
    analysers->mastering.beginFullSourceCapture();
  }
  // Sized by the same limit the length check used, so a source that got this far fits at its own
  // rate.
  result.leveler.prepare(rate, kMaxSourceSeconds, 0.1);
  result.leveler.beginCapture();
  if (!result.hitMap.prepare(rate, kMaxSourceSeconds)) {
    result.errorText = "Could not prepare the transient analyzer.";
    return finish();
  }
  result.hitMap.beginCapture();
  const int decimation = decimationFor(rate);
  analysers->pitch.prepare(rate / decimation, 1024, 128);

  std::vector<float> monoCopy;
  std::vector<analysis::PitchEstimate> pitchList;
  if (vocal) {
    monoCopy.reserve(static_cast<std::size_t>(result.sourceLengthSamples));
    // At most one estimate comes from each block. The division rounds down, and the spare 4 covers
    // a short last block: 100000 samples give 12 + 4 places for 13 blocks.
    pitchList.reserve(static_cast<std::size_t>(result.sourceLengthSamples / kBlockFrames + 4));
  }
  std::vector<float> decimated;
  decimated.reserve(kBlockFrames);
  // Sum and count live outside the loop, so a group of samples that a block leaves unfinished is
  // carried into the next. What is left over at the end of the file is dropped.
  double decimationSum = 0.0;
  int decimationCount = 0;

  for (std::int64_t position = 0; position < reader->lengthInSamples;) {
    const std::int64_t length = reader->lengthInSamples;
    control.progress(static_cast<double>(position) / static_cast<double>(length));
    // Asked once per block, so a cancel waits for no more than 8192 frames of work, about 0.17 s
    // of audio at 48 kHz.
    if (control.exitRequested()) {
      result.cancelled = true;
      result.errorText = "Capture cancelled.";
      return finish();
    }
    const int n = static_cast<int>(std::min<std::int64_t>(length - position, kBlockFrames));
    block.clear();
    if (!reader->read(&block, 0, n, position, true, channels == 2)) {
      result.errorText = "Read error while analyzing the capture source.";
      return finish();
    }

    // The spans end at the frames really read; a short last block must not feed the cleared rest
    // of the buffer to the analysers as silence.
    const auto count = static_cast<std::size_t>(n);
    const std::span<float> left(block.getWritePointer(0), count);
    if (channels == 2) {
      const std::span<float> right(block.getWritePointer(1), count);
      analysers->source.process(left, right);
      analysers->music.process(left, right);
      result.leveler.capture(left, right, position);
      if (fullMix) analysers->mastering.process(left, right);
      result.hitMap.captureStereo(left, right, position);
    } else {
      analysers->source.process(left);
      analysers->music.process(left);
      result.leveler.capture(left, position);
      if (fullMix) analysers->mastering.process(left);
      result.hitMap.captureMono(left, position);
    }

    decimated.clear();
    for (std::size_t i = 0; i < count; ++i) {
      const double mono = channels == 2 ? (static_cast<double>(left[i]) + block.getSample(1, static_cast<int>(i))) * 0.5
                                        : static_cast<double>(left[i]);
      if (vocal) monoCopy.push_back(static_cast<float>(mono));
      // Each decimated sample is the plain mean of one group: at 48 kHz two neighbours become one,
      // so 8192 frames yield 4096 values.
      decimationSum += mono;
      if (++decimationCount == decimation) {
        decimated.push_back(static_cast<float>(decimationSum / decimation));
        decimationSum = 0.0;
        decimationCount = 0;
      }
    }
    // Empty when the block did not complete a group, as with a last block of one frame at a factor
    // of 2. Otherwise the block gives one estimate, taken after its last decimated sample, and the
    // source profiler gets it after the audio it belongs to.
    if (!decimated.empty()) {
      analysers->pitch.process(decimated);
      const analysis::PitchEstimate estimate = analysers->pitch.pitch();
      if (vocal) pitchList.push_back(estimate);
      analysers->source.updatePitch(estimate.frequencyHz, estimate.confidence);
    }
    position += n;
  }

  analysers->source.finishFullSourceCapture();
  analysers->music.finishFullSourceCapture();
  result.sourceProfile = analysers->source.result();
  result.keyTonic = analysers->music.keyTonic;
  result.keyMode = analysers->music.mode;
  result.tempoBpm = analysers->music.bpm;
  result.keyConfidence = analysers->music.keyConfidence;
  result.tempoConfidence = analysers->music.tempoConfidence;
  if (fullMix) {
    analysers->mastering.finishFullSourceCapture();
    result.masteringProfile = analysers->mastering.result();
  }
  // Must come before the leveller is finalized below, which takes its target level from this
  // profile.
  if (!result.sourceProfile.valid || result.sourceProfile.profile == analysis::SourceProfile::Unknown)
    makeNeutral(result.sourceProfile);
  if (vocal && !monoCopy.empty() && !pitchList.empty()) {
    // The mono copy is at the full source rate, while the pitch list has one entry per block; the
    // spacing passed with it, 8192 / rate, is what lines the two up (about 0.171 s at 48 kHz).
    result.mixPlanSummary = result.mixPlan.build(monoCopy, rate, pitchList, kBlockFrames / rate, takePlanSettings());
    result.mixPlanReady = result.mixPlanSummary.built;
  }
  result.levelerReady = result.leveler.finalize(result.sourceProfile.recommendedTargetLevelDb);
  result.hitMapReady = result.hitMap.finalize();

  // A full mix stands or falls with its mastering measurement, a vocal with its leveller. The
  // other profiles succeed once the whole file was read, and a missing hit map or gain plan fails
  // no run.
  result.success = fullMix ? result.masteringProfile.valid : !(vocal && !result.levelerReady);
  if (!result.success) result.errorText = "The source did not contain enough usable audio to capture.";
  control.progress(1.0);
  finish();
}

CaptureJob::Outcome CaptureJob::applyResult(CorvaneMelodrixAudioProcessor& processor, Result&& result,
                                            bool userCancelled) {
  Outcome outcome;
  // Either flag is enough: a cancel that came after the run had ended still discards its result.
  if (userCancelled || result.cancelled) return outcome;

  const auto failure = [&outcome](const juce::String& text) {
    outcome.showNotice = true;
    outcome.isError = true;
    outcome.notice = "CAPTURE FAILED | " + text;
    return outcome;
  };
  if (!result.success) return failure(result.errorText);
  // Settings measured for one profile must not land on another chosen while the file was being
  // read. This is tested before the reset below, so the processor keeps its present state.
  if (currentCaptureProfile(processor) != result.captureProfile)
    return failure(juce::CharPointer_UTF8("PROFILE CHANGED \xe2\x80\x94 TRY AGAIN"));

  auto& p = processor;
  p.resetCaptureState();
  p.captureProfile.store(result.captureProfile);
  const std::int64_t captured = std::max<std::int64_t>(0, result.sourceLengthSamples);
  p.capturedSampleCount.store(captured);
  // The floor of 1.0 keeps a zero rate from dividing; 2880000 samples at 48000 give 60 seconds.
  p.capturedSeconds.store(static_cast<float>(static_cast<double>(captured) / std::max(1.0, result.sourceSampleRate)));

  const bool fullMix = result.captureProfile == kFullMix;
  if (fullMix) {
    const double outputDb = p.parameterValues.value(ParameterId::output);
    const analysis::MasteringPlan plan = analysis::planModernRapEnergyV1(result.masteringProfile, outputDb);
    if (!plan.valid) {
      p.captureState.store(0);
      return failure("No mastering plan could be made from this source.");
    }
    p.applyCapturedMasteringProfile(plan, true);
  } else {
    p.applyCapturedSourceProfileForMode(result.sourceProfile, static_cast<Mode>(result.captureProfile));
    // A vocal without a leveller has already failed above, so only the other profiles can skip
    // this block.
    if (result.levelerReady) {
      // The audio callback runs under this lock, so no block can see the new leveller beside the
      // old gain plan. The plan is moved in even if it was not built; the flag stored with it
      // tells the difference.
      const juce::ScopedLock lock(p.getCallbackLock());
      p.performanceLeveler = std::move(result.leveler);
      p.vocalMixPlan = std::move(result.mixPlan);
      p.captureResultReady.store(result.mixPlanReady);
    }
  }
  if (result.hitMapReady) {
    {
      const juce::ScopedLock lock(p.getCallbackLock());
      p.bassHitMap = std::move(result.hitMap);
    }
    // The map is installed for every profile but announced as available for a full mix only.
    p.profileHitMapAvailable.store(fullMix);
  }

  // A key counts only with a tonic of 0 to 11 and a definite mode; otherwise tonic -1, mode 0 and
  // confidence 0 are published together, so no half of a key remains.
  const bool keyValid = result.keyTonic >= 0 && result.keyTonic <= 11 &&
                        (result.keyMode == analysis::MusicMode::Major || result.keyMode == analysis::MusicMode::Minor);
  const bool tempoValid = result.tempoBpm > 0.0 && result.tempoConfidence > 0.0;
  p.detectedKey.store(keyValid ? result.keyTonic : -1);
  p.detectedMode.store(keyValid ? static_cast<int>(result.keyMode) : 0);
  p.keyConfidence.store(keyValid ? static_cast<float>(std::clamp(result.keyConfidence, 0.0, 1.0)) : 0.0f);
  p.detectedBpm.store(tempoValid ? static_cast<float>(result.tempoBpm) : 0.0f);
  p.bpmConfidence.store(tempoValid ? static_cast<float>(std::clamp(result.tempoConfidence, 0.0, 1.0)) : 0.0f);
  p.musicLearnProgress.store(1.0f);
  // One usable finding is enough for 3; state 4 means that neither key nor tempo was found.
  p.musicLearnState.store(keyValid || tempoValid ? 3 : 4);
  // Without a usable tempo the overall values are not written here, unlike the detected ones
  // above, which fall to 0.
  if (tempoValid) {
    p.overallBpm.store(static_cast<float>(result.tempoBpm));
    p.overallBpmConfidence.store(static_cast<float>(std::clamp(result.tempoConfidence, 0.0, 1.0)));
  }

  p.captureProgress.store(1.0f);
  // Set once the profile, curves, key and tempo are in place, so whoever sees state 2 finds them
  // installed.
  p.captureState.store(2);
  p.stageResetRequest.store(true);

  // setPosition does nothing until the transport knows its rate.
  if (p.fileLoaded.load()) p.transportSource.setPosition(0.0);
  p.setFilePlaying(true);

  outcome.applied = true;
  outcome.showNotice = true;
  outcome.notice = "CAPTURE READY | AUDITIONING PROCESSED RESULT";
  return outcome;
}

}  // namespace corvane::io
