/*
 * Builds the processor, prepares its stages for a sample rate and block size, and returns them to
 * rest between runs. The constructor binds the value pointers first, because preparing and
 * resetting read their settings through them. `prepareToPlay` sizes the buffers, sets each stage
 * up and raises `prepared` last; `releaseResources` takes that flag down again under the same
 * lock. `reset` goes through the stages in much the same order but keeps the buffers and the rates
 * in force. Readouts and requests shared between threads are atomics, and a change of settings
 * that affects delay reaches the host through `applyOversamplingLatency`.
 */
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "dsp/DspConventions.h"

namespace {

// Twenty timer ticks a second.
constexpr int kTimerPeriodMs = 50;
constexpr int kThreadStopTimeoutMs = 4000;
constexpr double kReferenceSeconds = 12.0;
// Shorter host blocks are rounded up to this when buffers are sized, so a host that announces 0
// samples still gets usable storage.
constexpr int kSmallestBlock = 16;
constexpr float kMeterFloorDb = -72.0f;

// Keeps later divisions and buffer sizes within bounds: NaN or infinity becomes 48000, while 0 or
// a negative rate becomes 8000.
double sanitisedRate(double sampleRate) noexcept {
  if (!std::isfinite(sampleRate)) return 48000.0;
  return std::clamp(sampleRate, 8000.0, 768000.0);
}

// Reallocates only when the shape changes, so preparing again with the same settings reuses the
// memory. The content is silenced either way.
void sizeWorkBuffer(juce::AudioBuffer<float>& buffer, int channels, int samples) {
  if (buffer.getNumChannels() != channels || buffer.getNumSamples() != samples) buffer.setSize(channels, samples);
  buffer.clear();
}

// Each stage doubles the rate, so one stage gives 2x and two give 4x.
std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler(int channels, int stages) {
  using Filter = juce::dsp::Oversampling<float>;
  auto oversampler = std::make_unique<Filter>(static_cast<std::size_t>(channels));
  // The first pair of numbers is the transition width and stopband level on the way up, the second
  // pair the same on the way down.
  oversampler->addOversamplingStage(Filter::filterHalfBandFIREquiripple, 0.05f, -90.0f, 0.06f, -75.0f);
  // The second stage can be looser, with a wider transition and less attenuation, because the
  // first has already left the upper half of its band nearly empty.
  if (stages > 1) oversampler->addOversamplingStage(Filter::filterHalfBandFIREquiripple, 0.10f, -80.0f, 0.12f, -65.0f);
  // Rounds the filter delay up to whole samples, so the dry path can be lined up by a plain sample
  // delay and the host told an exact figure.
  oversampler->setUsingIntegerLatency(true);
  return oversampler;
}

}  // namespace

// Sizes everything for the largest block, so a block up to that length fits without growing a
// buffer. The counts go to zero because the cleared buffers hold nothing valid yet.
void CorvaneMelodrixAudioProcessor::BlockWork::prepare(int channels, int maxBlock) {
  sizeWorkBuffer(preConditioning, channels, maxBlock);
  sizeWorkBuffer(dryReference, channels, maxBlock);
  sizeWorkBuffer(bypassShadow, channels, maxBlock);
  hitMapGainDb.assign(static_cast<std::size_t>(maxBlock), 0.0f);
  hitMapSegmentGainDb.assign(static_cast<std::size_t>(maxBlock), 0.0f);
  preConditioningCount = 0;
  hitMapSampleCount = 0;
}

// Stereo by default: a host that takes the default layout instead of asking (most Linux hosts) would
// otherwise run one mono copy per channel of a stereo track, and the stereo stages would never see
// two channels. Mono in with mono or stereo out stays available to hosts that ask for it.
juce::AudioProcessor::BusesProperties CorvaneMelodrixAudioProcessor::defaultBuses() {
  return BusesProperties()
      .withInput("Input", juce::AudioChannelSet::stereo(), true)
      .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

// The base class comes first, since the parameter tree registers its parameters with it. The null
// pointer means the tree works without an undo manager.
CorvaneMelodrixAudioProcessor::CorvaneMelodrixAudioProcessor()
    : juce::AudioProcessor(defaultBuses()),
      parameterState(*this, nullptr, juce::Identifier("CORVANE_STATE"), createParameterLayout()) {
  parameterState.state.setProperty("front_controls_version", 3, nullptr);

  // A text missing from the tree would bind a null pointer, which then reads as 0. The layout and
  // this loop both walk the same ids, so each one finds its parameter.
  for (const auto& entry : kParameterIds)
    parameterValues.bind(entry.id, parameterState.getRawParameterValue(entry.text));

  // The edit history starts empty: the editor's first tick fills its current snapshot, so nothing
  // can be undone before a change.
  parameterState.addParameterListener(parameterIdText(ParameterId::captureMode), this);
  parameterState.addParameterListener(parameterIdText(ParameterId::captureSource), this);
  // The registry slot is held for the life of the processor, and the destructor gives it back.
  presenceSlot = corvane::session::InstanceRegistry::shared().join();
  // Started last, so a tick finds the pointers, the listeners and the slot in place.
  startTimer(kTimerPeriodMs);
}

// Callbacks are cut off first, the timer and then the listeners, so that neither can reach members
// while they are being taken down.
CorvaneMelodrixAudioProcessor::~CorvaneMelodrixAudioProcessor() {
  stopTimer();
  parameterState.removeParameterListener(parameterIdText(ParameterId::captureMode), this);
  parameterState.removeParameterListener(parameterIdText(ParameterId::captureSource), this);
  corvane::session::InstanceRegistry::shared().leave(presenceSlot);
  presenceSlot = nullptr;

  // The reference thread reads the reference buffer and writes published members: it is stopped
  // before any of them is destroyed, whatever the declaration order.
  referenceThread.removeTimeSliceClient(&referenceAnalyser);
  // Waits up to four seconds for a measurement in progress to end.
  referenceThread.stopThread(kThreadStopTimeoutMs);

  // The transport's read-ahead wraps the reader source: detach it before the source goes, or the
  // transport's own destructor would release a source already deleted.
  fileLoaded.store(false);
  transportSource.setSource(nullptr);
  fileReaderSource.reset();
}

// Dereferences without a test: the layout creates a parameter for each `ParameterId`, so the
// lookup succeeds for any enumerator.
juce::RangedAudioParameter& CorvaneMelodrixAudioProcessor::parameter(ParameterId id) const noexcept {
  return *parameterState.getParameter(parameterIdText(id));
}

// The begin and end calls tell the host that this is one complete touch, which it can record as a
// single edit. The host works in 0 to 1, so a plain output of 0 dB in the range -12 to 6 is sent
// as 12/18, about 0.667.
void CorvaneMelodrixAudioProcessor::writeParameterWithGesture(ParameterId id, float plainValue) {
  auto& p = parameter(id);
  p.beginChangeGesture();
  p.setValueNotifyingHost(p.convertTo0to1(plainValue));
  p.endChangeGesture();
}

// The host still hears of the new value, but not as a user's touch. Same conversion as above.
void CorvaneMelodrixAudioProcessor::writeParameterWithoutGesture(ParameterId id, float plainValue) {
  auto& p = parameter(id);
  p.setValueNotifyingHost(p.convertTo0to1(plainValue));
}

const juce::String CorvaneMelodrixAudioProcessor::getName() const { return "Corvane Audio Melodrix"; }

// Can be called again with another rate or block size, so it starts each stage afresh and does not
// assume a first run. Several steps use results of earlier ones, so their order matters.
void CorvaneMelodrixAudioProcessor::prepareToPlay(double sampleRate, int samplesPerBlock) {
  refreshAudioSuiteCaptureLockout();

  // A scoped lock: an allocation failure below unwinds through it with `prepared` still false.
  const juce::ScopedLock lock(prepareLock);
  // Lowered before any stage is touched and raised only at the very end, so `prepared` does not
  // vouch for a half-built chain.
  prepared.store(false);
  audioRunning.store(false);

  const double rate = sanitisedRate(sampleRate);
  currentSampleRate = rate;
  // A block size of 8 becomes 16, and 512 stays 512.
  maxBlockSize = samplesPerBlock <= kSmallestBlock ? kSmallestBlock : samplesPerBlock;
  // Mono in with stereo out needs two channels, because the buffers must hold the wider side.
  const int channels = std::max({getTotalNumInputChannels(), getTotalNumOutputChannels(), 1});

  pitchFeed.prepare(rate);
  // The analyser receives the thinned-out signal, so its rate is the host rate divided by the
  // decimation. That figure is read after the feed has been prepared for the new rate.
  vocalAnalyzer.prepare(rate / pitchFeed.decimation(), 1024, 128);

  deadChannelRepair.prepare(rate);
  conditioner.prepare(rate);
  expander.prepare(rate);

  // One snapshot serves the whole set-up, so every stage configured from it sees the same switches
  // even if a parameter moves meanwhile.
  const auto snapshot = readRoutingSnapshot();
  updateStudioChainTargets(snapshot);

  studioChain.prepare(rate);
  vocalDynamics.prepare(rate);
  deEsser.prepare(rate);
  // The overdrive runs inside the studio chain at its rate; without this it would keep the rate
  // of its construction until the first oversampling switch.
  vocalOverdrive.prepare(rate);
  timingHumanizer.prepare(rate, maxBlockSize);
  spatialImager.prepare(rate, maxBlockSize);
  sideHarmonicEnhancer.prepare(rate);
  aurelleEngine.prepare(rate, static_cast<std::size_t>(std::max(maxBlockSize, 1)), static_cast<std::size_t>(channels));
  // These flags go down with the stages they belong to, so none is still marked as running after
  // it was prepared. `reset` clears the whole set at once.
  stageActive.aurelleEngine = false;
  spectralMatch.prepare(rate);
  spectralMatchEnabledLast = false;
  spectralMatchFrozen = false;
  spectralMatchReport.clear();
  keyScaleStage.prepare(rate);
  stageActive.keyScaleStage = false;
  resonanceSuppressor.prepare(rate);
  stageActive.resonanceSuppressor = false;
  selectiveWidener.prepare(rate);
  declick.prepare(rate);
  widthMatch.prepare(rate);
  stageActive.widthMatch = false;
  glueStage.prepare(rate);
  stageActive.glueStage = false;
  sideHarmonicEnhancer.setMode(static_cast<corvane::dsp::SideHarmonicEnhancer::Mode>(snapshot.sideHarmonicsMode));
  classicAnalog.prepare(rate);
  analogCrosstalk.prepare(rate);
  analogNoiseFloor.prepare(rate);
  masterBass.prepare(rate);

  // Zero unless a mastering profile is applied and the pre-mix is on. The matcher, the published
  // readout and the gain further down all take this one value and so agree.
  const double premixOffsetDb = premixEnergyOffsetDb(snapshot);
  loudnessMatcher.setSettings({3.0, 0.85, 3.0, -55.0, premixOffsetDb});
  loudnessMatcher.prepare(rate);
  stageResetRequest.store(false);
  lastPremixEnabled = false;

  const double ceilingDb = parameterValues.value(ParameterId::outputCeiling);
  const double releaseMs = snapshot.masteringProfileApplied ? masteringProfileRelease.load() : 120.0;
  outputProtector.setSettings({snapshot.outputProtect, ceilingDb, releaseMs});

  loudnessTarget.prepare(rate);
  // A new preparation discards the loudness measured so far. `reset` does not make this call.
  loudnessTarget.clearMeasurement();
  loudnessMeasurementResetRequest.store(false);
  loudnessMeasuring = false;
  loudnessTarget.setSettings(
      {false, parameterValues.value(ParameterId::loudnessTargetLufs), ceilingDb, 9.0, 3.0, 6.0, 12.0, 0.05});
  publishLoudnessTargetReadouts();
  loudnessTarget.reset();

  softClip.setSettings({snapshot.outputProtect, ceilingDb, 1.0});
  appliedPremixEnergyDb.store(static_cast<float>(premixOffsetDb));

  outputProtector.prepare(rate);
  softClip.prepare(rate);
  bassAmp.prepare(rate);
  widthCorrection.prepare(rate);
  highEndTexture.prepare(rate);
  vocalSizing.prepare(rate);

  {
    // The worker may be measuring the buffer right now: wait for it before resizing.
    const juce::ScopedLock referenceLock(referenceBufferLock);
    // Twelve seconds in stereo: 576000 samples per channel at 48 kHz.
    const int referenceLength = static_cast<int>(rate * kReferenceSeconds);
    if (referenceBuffer.getNumChannels() != 2 || referenceBuffer.getNumSamples() != referenceLength)
      referenceBuffer.setSize(2, referenceLength);
    // JUCE remembers whether a buffer is already silent, which saves writing over a million
    // samples on a repeated call at 48 kHz.
    if (!referenceBuffer.hasBeenCleared()) referenceBuffer.clear();
    referenceFillPosition = 0;
    referenceBufferFull.store(false);
    referenceAnalysisCount.store(0);
  }
  // The thread survives repeated preparation and is started once; the destructor stops it.
  if (!referenceThread.isThreadRunning()) {
    referenceThread.addTimeSliceClient(&referenceAnalyser);
    referenceThread.startThread(juce::Thread::Priority::low);
  }

  inputMeter.prepare(rate);
  outputMeter.prepare(rate);

  inputTrimGain.reset(rate, 0.015);
  // Jumps straight to the setting, so the first block does not glide in from an old gain. The 15
  // ms ramp applies to later changes.
  inputTrimGain.setCurrentAndTargetValue(inputTrimTargetGain());
  levelMatchGain.reset(rate, 1.5);
  levelMatchGain.setCurrentAndTargetValue(1.0f);
  levelMatchWindow.prepare(rate);
  inputRmsDb = -120.0f;
  premixEnergyGain.reset(rate, 0.015);
  premixEnergyGain.setCurrentAndTargetValue(static_cast<float>(corvane::dsp::dbToGain(premixOffsetDb)));
  outputGain.setCurrentAndTargetValue(outputTargetGain());

  toneGains.prepare(rate);

  masterMixAmount.reset(rate, 0.02);
  // Percent to a share of 0 to 1: the default 100 is fully wet.
  masterMixAmount.setCurrentAndTargetValue(0.01f * parameterValues.value(ParameterId::masterMix));

  inputMeterDb.store(kMeterFloorDb);
  outputMeterDb.store(kMeterFloorDb);
  musicLearnResultPending.store(false);
  autoListenArmed = true;
  autoListenLoudSeconds = 0.0f;
  autoListenQuietSeconds = 0.0f;
  detectedInputKind.store(0);

  sourceLearnProfiler.prepare(rate, 5.0);
  musicLearnProfiler.prepare(rate, 12.0);
  captureSourceProfiler.prepare(rate, 5.0);
  captureMusicProfiler.prepare(rate, 12.0);
  captureMasteringProfiler.prepare(rate);
  bassHitMap.prepare(rate, 1800.0);
  profileHitMapAvailable.store(false);
  performanceLeveler.prepare(rate, 1800.0, 0.1);

  // The new generation number marks a capture begun before this call as out of date; the requests
  // below are withdrawn with it.
  captureGeneration.requested.fetch_add(1);
  captureBeginRequest.store(false);
  captureArmed.store(false);
  captureFinishRequest.store(false);
  captureTryLock.store(0);
  const int profile = captureProfileFromParameters();
  captureProfile.store(profile);
  // An applied full-mix profile outlives a new preparation, so the capture is shown as state 2
  // with full progress. Otherwise it goes back to state 0 with none.
  const bool fullMixApplied =
      profile == static_cast<int>(CaptureProfileMode::fullMix) && snapshot.masteringProfileApplied;
  captureState.store(fullMixApplied ? 2 : 0);
  captureProgress.store(fullMixApplied ? 1.0f : 0.0f);
  capturedSeconds.store(0.0f);
  captureFromFile.store(false);
  captureStartSeen.store(false);
  captureReachedEnd.store(false);
  captureFileLengthSamples.store(0);
  capturedSampleCount.store(0);
  levelerGainDb = 0.0f;

  analysisRingSampleRate.store(rate);
  // One column covers 1/240 second, which is 200 samples at 48 kHz. At 8 kHz that would be 33, so
  // the lower limit of 64 applies.
  waveformColumnLength = std::max(64, static_cast<int>(rate / 240.0));
  clearWaveformColumns();

  ownWork.prepare(channels, maxBlockSize);
  sizeWorkBuffer(mixDryBuffer, channels, maxBlockSize);
  // Two channels whatever the bus layout, unlike the work buffers around it.
  sizeWorkBuffer(fileBlockBuffer, 2, maxBlockSize);
  transportSource.prepareToPlay(maxBlockSize, rate);

  // Built anew each time, because the channel count is fixed when an oversampler is constructed.
  // Both factors are made ready here, so switching between them needs no construction.
  oversampler2x = makeOversampler(channels, 1);
  oversampler4x = makeOversampler(channels, 2);
  for (auto* oversampler : {oversampler2x.get(), oversampler4x.get()}) {
    oversampler->initProcessing(static_cast<std::size_t>(maxBlockSize));
    oversampler->reset();
  }
  oversamplerChannels = channels;
  oversampler2xLatency = static_cast<int>(std::lround(oversampler2x->getLatencyInSamples()));
  oversampler4xLatency = static_cast<int>(std::lround(oversampler4x->getLatencyInSamples()));
  studioChainRate = rate;
  studioChainTailRate = rate;
  // Sized for the longer of the two delays, so either factor fits without reallocating.
  dryAlignment.prepare(std::max(oversampler2xLatency, oversampler4xLatency), channels);

  // A learn in progress holds material from before this preparation, so it begins again.
  restartActiveLearns();

  // Must precede the next call, which adds this look-ahead to the oversampler's delay and reports
  // the sum.
  protectorLookaheadSamples.store(outputProtector.lookaheadSamples());
  applyOversamplingLatency(chosenOversamplingFactor());

  lastKeyChoice = -1;
  lastScaleChoice = -1;
  musicLearnResultPending.store(false);
  inputPeakDb.store(kMeterFloorDb);
  outputPeakDb.store(kMeterFloorDb);
  appliedShiftReadout.store(0.0f);
  gainReductionDb.store(0.0f);

  // Last on purpose: from here on the chain counts as ready.
  prepared.store(true);
}

// Reports the whole delay to the host, so that it can line up other tracks. For example, a
// look-ahead of 240 samples and an oversampler delay of 60 give 300 samples, or 6.25 ms at 48 kHz.
// A factor other than 2 or 4 adds no delay and is stored as 1.
void CorvaneMelodrixAudioProcessor::applyOversamplingLatency(int factor) {
  const int oversamplerLatency = factor == 2 ? oversampler2xLatency : factor == 4 ? oversampler4xLatency : 0;
  const int latency = protectorLookaheadSamples.load() + oversamplerLatency;
  oversamplingFactor.store(factor == 2 || factor == 4 ? factor : 1);
  setLatencySamples(latency);
  latencyMs.store(static_cast<float>(latency * 1000.0 / currentSampleRate));
}

// Maps the choice index to a factor: 0 to 1, 1 to 2, 2 to 4. A value that is not a number falls
// back to index 0 and so to no oversampling.
int CorvaneMelodrixAudioProcessor::chosenOversamplingFactor() const noexcept {
  const int choice = parameterValues.choice(ParameterId::oversample);
  return choice == 1 ? 2 : choice == 2 ? 4 : 1;
}

// Drops the half-filled column along with the finished ones, so old audio does not leak into the
// first new column.
void CorvaneMelodrixAudioProcessor::clearWaveformColumns() noexcept {
  waveformColumnAccumulator = {};
  for (std::size_t i = 0; i < kWaveformColumns; ++i) {
    waveformColumns.peak[i].store(0.0f);
    waveformColumns.lowest[i].store(0.0f);
    waveformColumns.highest[i].store(0.0f);
  }
  waveformColumnIndex.store(0);
}

// Only learns in state 1 or 2 start over, from state 1; any other state is left alone, so a learn
// that is not running is not started by this. The generation rises first and the state is written
// last, after the progress and arming flags it goes with.
void CorvaneMelodrixAudioProcessor::restartActiveLearns() noexcept {
  if (const int state = sourceLearnState.load(); state == 1 || state == 2) {
    sourceLearnGeneration.requested.fetch_add(1);
    sourceLearnResultPending.store(false);
    sourceLearnProgress.store(0.0f);
    sourceLearnArmed.store(true);
    sourceLearnState.store(1);
  }
  if (const int state = musicLearnState.load(); state == 1 || state == 2) {
    musicLearnGeneration.requested.fetch_add(1);
    musicLearnStopRequest.store(false);
    musicLearnProgress.store(0.0f);
    musicLearnArmed.store(true);
    musicLearnState.store(1);
  }
}

float CorvaneMelodrixAudioProcessor::inputTrimTargetGain() const noexcept {
  float trimDb = parameterValues.value(ParameterId::inputTrim);
  // A value that is not a number counts as 0 dB, a gain of 1. It needs its own test, because
  // clamping does not remove NaN.
  trimDb = std::isfinite(trimDb) ? std::clamp(trimDb, -24.0f, 24.0f) : 0.0f;
  // The limits are the gains of -24 and +24 dB, so rounding in the power cannot carry the result
  // past the range. A trim of 6 dB gives about 1.995.
  return std::clamp(std::pow(10.0f, trimDb / 20.0f), 0.0630957f, 15.8489f);
}

float CorvaneMelodrixAudioProcessor::outputTargetGain() const noexcept {
  // Far wider than the parameter's own -12 to 6 dB; it keeps the power finite and above zero for
  // any number.
  const float outputDb = std::clamp(parameterValues.value(ParameterId::output), -300.0f, 300.0f);
  return std::pow(10.0f, outputDb / 20.0f);
}

// Both conditions must hold, or the stored energy value is ignored and the offset is 0 dB, a gain
// of 1.
double CorvaneMelodrixAudioProcessor::premixEnergyOffsetDb(const RoutingSnapshot& snapshot) const noexcept {
  return snapshot.masteringProfileApplied && snapshot.premixEnabled ? parameterValues.value(ParameterId::premixEnergy)
                                                                    : 0.0;
}

// Takes the same lock as `prepareToPlay`, so the two cannot overlap. A second call finds
// `prepared` already down and skips the oversamplers.
void CorvaneMelodrixAudioProcessor::releaseResources() {
  const juce::ScopedLock lock(prepareLock);
  const bool wasPrepared = prepared.exchange(false);
  audioRunning.store(false);
  if (wasPrepared) {
    if (oversampler2x != nullptr) oversampler2x->reset();
    if (oversampler4x != nullptr) oversampler4x->reset();
  }
  transportSource.releaseResources();
}

// Brings the chain to rest for a new run with the parameters as they stand. Gains jump to their
// targets instead of gliding, so two runs over the same audio can begin alike.
void CorvaneMelodrixAudioProcessor::reset() {
  vocalAnalyzer.reset();
  pitchFeed.reset();
  deadChannelRepair.reset();
  levelMatchWindow.reset();
  conditioner.reset();
  expander.reset();

  const auto snapshot = readRoutingSnapshot();
  updateStudioChainTargets(snapshot);

  // The studio chain's stages start exactly as when a change of the oversampling factor prepares
  // them, at the rates they run at, and the oversamplers, the overdrive and the character engine
  // from rest at their settings as well: left alone they would carry filters and glides from the
  // last block into the next run, so an export's passes and its render would each begin
  // differently.
  studioChain.prepare(studioChainRate);
  vocalDynamics.prepare(studioChainRate);
  // The oversamplers do not exist until the first preparation, and a host may reset before that.
  if (oversampler2x != nullptr) oversampler2x->reset();
  if (oversampler4x != nullptr) oversampler4x->reset();
  applyOverdriveSettings();
  vocalOverdrive.prepare(studioChainRate);
  deEsser.prepare(studioChainTailRate);
  timingHumanizer.reset();
  spatialImager.reset();
  sideHarmonicEnhancer.reset();
  aurelleEngine.reset();
  aurelleEngine.setParameters(aurelleParameters());
  // Comes after the parameters are set, so that it settles on the current values and not on those
  // of the last run.
  aurelleEngine.settle();
  spectralMatch.reset();
  spectralMatchEnabledLast = false;
  spectralMatchFrozen = false;
  spectralMatchReport.clear();
  keyScaleStage.reset();
  resonanceSuppressor.reset();
  selectiveWidener.reset();
  declick.reset();
  widthMatch.reset();
  glueStage.reset();
  // Marks all the optional stages as inactive in one step, matching the resets above.
  stageActive = {};
  sideHarmonicEnhancer.setMode(static_cast<corvane::dsp::SideHarmonicEnhancer::Mode>(snapshot.sideHarmonicsMode));
  classicAnalog.prepare(studioChainTailRate);
  analogCrosstalk.reset();
  analogNoiseFloor.reset();
  masterBass.reset();

  const double premixOffsetDb = premixEnergyOffsetDb(snapshot);
  loudnessMatcher.setSettings({3.0, 0.85, 3.0, -55.0, premixOffsetDb});
  loudnessMatcher.reset();
  loudnessMeasuring = false;
  loudnessTarget.reset();
  publishLoudnessTargetReadouts();
  stageResetRequest.store(false);
  lastPremixEnabled = false;

  // Protection also applies when the loudness target is on and has a valid measurement, even with
  // its own switch off. The readouts were published a few lines earlier, so the test sees the
  // current state. `prepareToPlay` looks at the switch alone, having just cleared the measurement.
  const bool protect = snapshot.outputProtect ||
                       (parameterValues.on(ParameterId::loudnessTargetEnable) && loudnessTargetReadouts.valid.load());
  const double ceilingDb = parameterValues.value(ParameterId::outputCeiling);
  const double releaseMs = snapshot.masteringProfileApplied ? masteringProfileRelease.load() : 120.0;
  outputProtector.setSettings({protect, ceilingDb, releaseMs});
  softClip.setSettings({protect, ceilingDb, 1.0});
  outputProtector.reset();
  softClip.reset();

  inputMeter.reset();
  outputMeter.reset();

  inputTrimGain.setCurrentAndTargetValue(inputTrimTargetGain());
  premixEnergyGain.setCurrentAndTargetValue(static_cast<float>(corvane::dsp::dbToGain(premixOffsetDb)));
  outputGain.setCurrentAndTargetValue(outputTargetGain());
  toneGains.reset();
  bassAmp.reset();
  widthCorrection.reset();
  highEndTexture.reset();
  vocalSizing.reset();
  masterMixAmount.setCurrentAndTargetValue(0.01f * parameterValues.value(ParameterId::masterMix));
  dryAlignment.reset();

  inputMeterDb.store(kMeterFloorDb);
  outputMeterDb.store(kMeterFloorDb);
  clearWaveformColumns();
  // Returns the gains to 0 dB and keeps the length, which was set for the largest block.
  std::fill(hitMapGainDb.begin(), hitMapGainDb.end(), 0.0f);
  std::fill(hitMapSegmentGainDb.begin(), hitMapSegmentGainDb.end(), 0.0f);
  // No choice has index -1, so the remembered key and scale differ from whatever is chosen next.
  lastKeyChoice = -1;
  lastScaleChoice = -1;

  pitchReadout.pitchHz.store(0.0f);
  pitchReadout.tempoBpm.store(0.0f);
  pitchReadout.keyTonic.store(-1);
  pitchReadout.confidence.store(0.0f);
  inputPeakDb.store(kMeterFloorDb);
  outputPeakDb.store(kMeterFloorDb);
  appliedShiftReadout.store(0.0f);
  gainReductionDb.store(0.0f);

  // Material gathered before the reset does not belong to the new run, so active learns start
  // over.
  restartActiveLearns();
}

namespace {
// Set once by the plug-in's factory, read whenever a host asks for an editor; hosts may do either
// off the message thread.
std::atomic<CorvaneMelodrixAudioProcessor::EditorFactory> editorFactory{nullptr};
}  // namespace

void CorvaneMelodrixAudioProcessor::setEditorFactory(EditorFactory factory) noexcept { editorFactory.store(factory); }

juce::AudioProcessorEditor* CorvaneMelodrixAudioProcessor::createEditor() {
  // Loaded once into a local, so the pointer tested is the pointer called. Without a factory the
  // host gets JUCE's generic editor, which lists the parameters; either way the caller owns the
  // result.
  if (const auto factory = editorFactory.load()) return factory(*this);
  return new juce::GenericAudioProcessorEditor(*this);
}

bool CorvaneMelodrixAudioProcessor::hasEditor() const { return true; }
bool CorvaneMelodrixAudioProcessor::acceptsMidi() const { return false; }
bool CorvaneMelodrixAudioProcessor::producesMidi() const { return false; }
bool CorvaneMelodrixAudioProcessor::isMidiEffect() const { return false; }
double CorvaneMelodrixAudioProcessor::getTailLengthSeconds() const {
  // The pre-mix path, the imager and the side harmonics ring on after the input stops.
  const auto& v = parameterValues;
  // The side harmonics count as on from 0.5, so both "Low" and "High" ask for the half-second
  // tail.
  return v.on(ParameterId::premixEnable) || v.on(ParameterId::spatialEnable) || v.on(ParameterId::sideHarmonics) ? 0.5
                                                                                                                 : 0.0;
}

// Accepts mono to mono, mono to stereo and stereo to stereo. Stereo in with mono out is refused,
// as is any layout wider than two channels.
bool CorvaneMelodrixAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
  const auto mono = juce::AudioChannelSet::mono();
  const auto stereo = juce::AudioChannelSet::stereo();
  const auto in = layouts.getMainInputChannelSet();
  const auto out = layouts.getMainOutputChannelSet();
  return (in == mono && out == mono) || (in == mono && out == stereo) || (in == stereo && out == stereo);
}
// JUCE expects at least one program even from a plug-in without any, because some hosts handle
// zero badly.
int CorvaneMelodrixAudioProcessor::getNumPrograms() { return 1; }
int CorvaneMelodrixAudioProcessor::getCurrentProgram() { return 0; }
void CorvaneMelodrixAudioProcessor::setCurrentProgram(int /*index*/) {}
// Hosts list the one program by this name (a nameless entry fails the VST3 validator's program
// scan); nothing stores or compares it.
const juce::String CorvaneMelodrixAudioProcessor::getProgramName(int /*index*/) { return "Default"; }
void CorvaneMelodrixAudioProcessor::changeProgramName(int /*index*/, const juce::String& /*newName*/) {}
