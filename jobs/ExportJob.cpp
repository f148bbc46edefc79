#include "jobs/ExportJob.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "analysis/ModernRapEnergyV1.h"
#include "dsp/DspConventions.h"
#include "io/AudioFileConverter.h"
#include "io/AudioFileReaderChain.h"
#include "io/SourceFileCheck.h"
#include "jobs/ExportPipeline.h"
#include "jobs/VocalTake.h"
#include "processor/PluginProcessor.h"

namespace corvane::io {

namespace {

constexpr double kPassesShare = 0.6;
// The parameter holds its value as a float: a difference below this is its rounding, not a ceiling.
constexpr double kCeilingToleranceDb = 1e-4;
// How close to its target the Loudness Target stage counts a plan as reaching it.
constexpr double kOnTargetLu = 0.01;
// The Loudness Target stage's largest cut in an export: a source louder than its target by more
// stays over it.
constexpr double kMaxCutDb = 12.0;
// A replayed block whose input is not the one the take recorded: the source changed under the
// export, or the runs read it in other blocks. Never written as if it were the render.
constexpr const char* kTakeRefusedText = "The source read differently from one run of the export to the next.";

}  // namespace

ExportChoice ExportJob::choiceFor(int exportFormatChoice) {
  switch (exportFormatChoice) {
    case 2:
      return {OutputFormat::flac, 320, "flac"};
    case 3:
      return {OutputFormat::mp3, 320, "mp3"};
    case 4:
      return {OutputFormat::mp3, 256, "mp3"};
    case 5:
      return {OutputFormat::aiff, 320, "aiff"};
    case 6:
      return {OutputFormat::oggVorbis, 320, "ogg"};
    case 7:
      return {OutputFormat::admBwf, 320, "wav"};
    default:
      return {OutputFormat::wav, 320, "wav"};
  }
}

juce::File ExportJob::defaultTargetFor(const juce::File& source, const juce::String& extension) {
  return source.getParentDirectory().getChildFile(source.getFileNameWithoutExtension() + "_processed." + extension);
}

ExportCeilings ExportJob::ceilingsFor(OutputFormat format, double outputCeilingDb) {
  const auto& targets = analysis::modernRapEnergyV1().targets;
  ExportCeilings ceilings;
  ceilings.promisedDbtp = std::min(dsp::finiteOr(outputCeilingDb, targets.ceilingDbtp), targets.ceilingDbtp);
  ceilings.renderDbtp = ceilings.promisedDbtp;
  if (isLossy(format)) ceilings.renderDbtp -= targets.ceilingDbtp - targets.lossyCeilingDbtp;
  return ceilings;
}

ExportCeilings ExportJob::ceilingsFor(OutputFormat format, const CorvaneMelodrixAudioProcessor& live) {
  return ceilingsFor(format, live.parameterValues.value(ParameterId::outputCeiling));
}

juce::String ExportJob::sourceRefusal(OutputFormat format, int numChannels, double sampleRate) {
  // The chain would render a source of more channels into silence, whatever the format.
  if (auto refusal = CorvaneMelodrixAudioProcessor::chainChannelRefusal(numChannels); refusal.isNotEmpty())
    return refusal;
  return formatLimitRefusal(format, numChannels, sampleRate);
}

juce::String ExportJob::startNotice(OutputFormat format, const ExportCeilings& ceilings) {
  // The format is named: a typed file name may choose another than the menu shows.
  const auto name = "EXPORTING " + AudioFileConverter::extensionFor(format).toUpperCase();
  // A lossy file is held lower before encoding and checked after decoding: the notice names both.
  if (isLossy(format))
    return name + " | PRE-ENCODE " + juce::String(ceilings.renderDbtp, 1) + " dBTP | VERIFY " +
           juce::String(ceilings.promisedDbtp, 1) + " dBTP";
  if (format == OutputFormat::admBwf) return "EXPORTING ADM BWF | 48 KHZ | 24-BIT VOCAL OBJECT";
  return name + " | TRUE-PEAK CEILING " + juce::String(ceilings.promisedDbtp, 1) + " dBTP";
}

std::unique_ptr<CorvaneMelodrixAudioProcessor> ExportJob::createPrivateProcessor(CorvaneMelodrixAudioProcessor& live,
                                                                                 OutputFormat format, int numChannels,
                                                                                 double sampleRate) {
  auto processor = std::make_unique<CorvaneMelodrixAudioProcessor>();
  juce::MemoryBlock state;
  live.getStateInformation(state);
  processor->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

  // The parameter's range ends at -3.0: the render lowers whatever lies beyond it (see `run`).
  const auto ceilings = ceilingsFor(format, live);
  processor->writeParameterWithoutGesture(ParameterId::outputProtect, 1.0f);
  processor->writeParameterWithoutGesture(ParameterId::outputCeiling, static_cast<float>(ceilings.renderDbtp));

  processor->setNonRealtime(true);
  // The buses change one at a time and stereo in with mono out is refused, so a mono-to-stereo
  // change needs a second call to reach the input bus.
  for (int attempt = 0; attempt < 2; ++attempt)
    if (processor->getTotalNumInputChannels() != numChannels || processor->getTotalNumOutputChannels() != numChannels)
      processor->setPlayConfigDetails(numChannels, numChannels, sampleRate, kBlockFrames);
  processor->setRateAndBufferSizeDetails(sampleRate, kBlockFrames);
  processor->prepareToPlay(sampleRate, kBlockFrames);
  processor->reserveForOfflineRender();
  return processor;
}

ExportJob::ExportJob(std::unique_ptr<CorvaneMelodrixAudioProcessor> privateProcessor, juce::File source,
                     juce::File target, OutputFormat format, int mp3BitrateKbps, int skipSamples,
                     const ExportCeilings& ceilings)
    : processor_(std::move(privateProcessor)),
      sourceFile(std::move(source)),
      targetFile(std::move(target)),
      format_(format),
      mp3BitrateKbps_(mp3BitrateKbps),
      skipSamples_(skipSamples),
      ceilings_(ceilings) {}

ExportJob::~ExportJob() = default;

bool ExportJob::parameterOn(ParameterId id) const { return processor_->parameterValues.on(id); }

void ExportJob::run(const JobControl& control) {
  report_.spectralEnabled = parameterOn(ParameterId::spectralMatchEnable);
  report_.loudnessEnabled = parameterOn(ParameterId::loudnessTargetEnable);
  const int enabledPasses = (report_.spectralEnabled ? 1 : 0) + (report_.loudnessEnabled ? 1 : 0);
  passShare = enabledPasses > 0 ? kPassesShare / enabledPasses : 0.0;
  passesFinished = 0;
  processor_->leaveOutUnreadWork = leaveOutUnreadWork_;

  // The pipeline lives for this run only: whatever way it ends, its threads are joined before the
  // processor is used again or the job is destroyed.
  struct PipelineScope {
    ExportJob& job;
    ~PipelineScope() {
      if (job.pipeline_ == nullptr) return;
      job.pipelinedBlocks_ += job.pipeline_->blocksFinished();
      job.pipeline_.reset();
      job.aheadReader_.reset();
    }
  } pipelineScope{*this};
  // A source that cannot be opened leaves the work to the block-by-block path, which reports it.
  if (const auto reader = openAudioFileReader(sourceFile); reader != nullptr) {
    // A source the chain or the format cannot take is refused before any pass renders a block of it.
    const auto refusal = sourceRefusal(format_, static_cast<int>(reader->numChannels), reader->sampleRate);
    if (refusal.isNotEmpty()) {
      result_.error = refusal;
      return;
    }
    // Blocks of the source's channel count, as the passes and the converter read them.
    if (pipelined_) {
      const int channels = std::max(1, static_cast<int>(reader->numChannels));
      pipeline_ = std::make_unique<ExportPipeline>(*processor_, channels, kBlockFrames);
      aheadInputs_.assign(ExportPipeline::kSlots, juce::AudioBuffer<float>(channels, kBlockFrames));
    }
  }

  beginVocalTake(enabledPasses);

  using Reach = CorvaneMelodrixAudioProcessor::OfflineReach;
  processor_->offlineReach = Reach::spectralMeasurement;
  if (report_.spectralEnabled && !runSpectralMatchPass(control)) return;
  processor_->offlineReach = Reach::loudnessMeasurement;
  if (report_.loudnessEnabled && !runLoudnessTargetPass(control)) return;
  processor_->offlineReach = Reach::file;
  if (take_ != nullptr) take_->rewind();

  ConvertOptions options;
  options.format = format_;
  options.mp3BitrateKbps = mp3BitrateKbps_;
  options.skipSamples = skipSamples_;
  const bool lossy = isLossy(format_);
  options.ceilingDbfs = ceilings_.renderDbtp;
  if (lossy) options.verifyCeilingDbtp = ceilings_.promisedDbtp;
  // The chain holds no ceiling below its parameter's range; a render ceiling under it (a lossy
  // export below -2.0 dBTP) is reached by lowering the rendered blocks by the rest, which lowers
  // their true peak by exactly as much, and their loudness too: the report says so.
  const double chainCeilingDb = processor_->parameterValues.value(ParameterId::outputCeiling);
  const double trimDb =
      ceilings_.renderDbtp < chainCeilingDb - kCeilingToleranceDb ? ceilings_.renderDbtp - chainCeilingDb : 0.0;
  const auto trim = static_cast<float>(juce::Decibels::decibelsToGain(trimDb));
  if (trimDb < 0.0 && report_.loudnessMeasured) {
    report_.plannedLufs += static_cast<float>(trimDb);
    report_.gainDb += static_cast<float>(trimDb);
    const double remaining = static_cast<double>(report_.requestedLufs) - report_.plannedLufs;
    report_.shortfallLu = static_cast<float>(std::max(remaining, 0.0));
    report_.overshootLu = static_cast<float>(std::max(-remaining, 0.0));
    report_.targetReached = std::abs(remaining) <= kOnTargetLu;
  }
  // A lossy file may be encoded again from the source's start, rendering on from where the first
  // encoding left the chain: that render runs block by block on this thread.
  if (pipeline_ != nullptr && !lossy) {
    aheadReader_ = openAudioFileReader(sourceFile);
    aheadReadPosition_ = aheadFramesSubmitted_ = aheadBlocksSubmitted_ = aheadBlocksCollected_ = 0;
    renderError_.clear();
    options.process = [this, trim](juce::AudioBuffer<float>& buffer, int numFrames) {
      renderPipelinedBlock(buffer, numFrames);
      if (trim != 1.0f) buffer.applyGain(0, numFrames, trim);
    };
  } else {
    options.process = [this, trim](juce::AudioBuffer<float>& buffer, int numFrames) {
      if (renderError_.isEmpty() && !renderBlock(buffer, numFrames)) renderError_ = kTakeRefusedText;
      if (trim != 1.0f) buffer.applyGain(0, numFrames, trim);
    };
  }
  const bool passesRan = report_.spectralEnabled || report_.loudnessEnabled;
  options.progress = [this, &control, passesRan](double fraction) {
    control.progress(passesRan ? kPassesShare + (1.0 - kPassesShare) * fraction : fraction);
    // A failed render stops the conversion like a cancel; its text replaces "Cancelled." below.
    return renderError_.isEmpty() && !control.exitRequested();
  };
  result_ = AudioFileConverter::convert(sourceFile, targetFile, options);
  if (renderError_.isNotEmpty()) {
    result_.success = false;
    result_.error = renderError_;
  }
}

bool ExportJob::renderBlock(juce::AudioBuffer<float>& buffer, int numFrames) {
  // A view of the block's first frames: the chain sees exactly the frames that were read.
  juce::AudioBuffer<float> view(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numFrames);
  if (takeUse_ == TakeUse::none) {
    juce::MidiBuffer midi;
    processor_->processAudioBlock(view, midi, false);
    return true;
  }
  CorvaneMelodrixAudioProcessor::BlockContext context;
  if (!runVocalSectionsOfTake(view, context)) return false;
  processor_->runMixSections(context);
  return true;
}

bool ExportJob::runVocalSectionsOfTake(juce::AudioBuffer<float>& view,
                                       CorvaneMelodrixAudioProcessor::BlockContext& context) {
  context.block = &view;
  context.work = &takeWork_;
  const std::uint64_t input = VocalTake::fingerprint(view, view.getNumSamples());
  if (takeUse_ == TakeUse::replay) return take_->restore(input, context);
  processor_->runVocalSections(context);
  take_->keep(input, context);
  return true;
}

void ExportJob::beginVocalTake(int enabledPasses) {
  take_.reset();
  takeUse_ = TakeUse::none;
  const auto& p = *processor_;
  const auto learning = [](int state) { return state == 1 || state == 2; };
  // A lossy render may encode twice, the second time with the chain running on from the first:
  // only a chain that starts from its reset each time can be replayed. A learn or a capture
  // changes settings while it runs, so a run would not repeat the one before.
  if (!keepVocalTake_ || enabledPasses == 0 || isLossy(format_) || learning(p.sourceLearnState.load()) ||
      learning(p.musicLearnState.load()) || p.captureArmed.load() || p.captureBeginRequest.load())
    return;
  const auto reader = openAudioFileReader(sourceFile);
  if (reader == nullptr) return;
  const int channels = std::max(1, static_cast<int>(reader->numChannels));
  // The processed block and the input copy of every block the render will ask for, and the dry
  // reference apart from the copy when the oversampled chain holds it back: a source too long for
  // the budget is not recorded at all rather than given up near its end.
  const auto frames = static_cast<double>(reader->lengthInSamples) + std::max(0, skipSamples_) + kBlockFrames;
  const double buffers = p.oversamplingFactor.load() != 1 ? 3.0 : 2.0;
  if (frames * channels * buffers * sizeof(float) > static_cast<double>(takeBudgetBytes_)) return;
  take_ = std::make_unique<VocalTake>(takeBudgetBytes_);
  takeWork_.prepare(channels, kBlockFrames);
  takeUse_ = TakeUse::record;
  if (pipeline_ != nullptr) pipeline_->useTake(take_.get(), false);
}

void ExportJob::finishVocalTake(std::int64_t length, int numChannels) {
  if (takeUse_ != TakeUse::record) return;
  // The render goes on past the source's end with silent blocks until it has made up the latency
  // it drops; their vocal results are kept too, so that the render replays to its last block.
  if (length >= 1 && take_->keeping()) {
    juce::AudioBuffer<float> silence(numChannels, kBlockFrames);
    const std::int64_t skip = std::max(0, skipSamples_);
    for (std::int64_t frames = length; frames - skip < length; frames += kBlockFrames) {
      silence.clear();
      juce::AudioBuffer<float> view(silence.getArrayOfWritePointers(), numChannels, kBlockFrames);
      CorvaneMelodrixAudioProcessor::BlockContext context;
      (void)runVocalSectionsOfTake(view, context);
    }
    take_->finish();
  }
  const bool usable = take_->usable();
  if (!usable) take_.reset();
  takeUse_ = usable ? TakeUse::replay : TakeUse::none;
  if (pipeline_ != nullptr) pipeline_->useTake(take_.get(), true);
}

void ExportJob::fillRenderPipeline() {
  auto& pipeline = *pipeline_;
  const std::int64_t length = aheadReader_ != nullptr ? aheadReader_->lengthInSamples : 0;
  // The converter asks for blocks until it has written the source's length past the latency it
  // drops, silent blocks past the source's end carrying out the tail.
  const std::int64_t skip = std::max(0, skipSamples_);
  while (renderError_.isEmpty() && pipeline.pending() < ExportPipeline::kSlots &&
         aheadFramesSubmitted_ - skip < length) {
    auto& block = pipeline.input();
    block.clear();
    int n = kBlockFrames;
    if (aheadReadPosition_ < length) {
      n = static_cast<int>(std::min<std::int64_t>(length - aheadReadPosition_, kBlockFrames));
      const int channels = block.getNumChannels();
      if (!aheadReader_->read(&block, 0, n, aheadReadPosition_, true, channels > 1)) {
        renderError_ = "Read error while decoding the source.";
        return;
      }
      aheadReadPosition_ += n;
    }
    aheadInputs_[static_cast<std::size_t>(aheadBlocksSubmitted_ % ExportPipeline::kSlots)].makeCopyOf(block, true);
    pipeline.submit(n);
    aheadFramesSubmitted_ += n;
    ++aheadBlocksSubmitted_;
  }
}

void ExportJob::renderPipelinedBlock(juce::AudioBuffer<float>& buffer, int numFrames) {
  if (renderError_.isNotEmpty()) return;
  if (aheadReader_ == nullptr) {
    renderError_ = "Could not read the source for the render.";
    return;
  }
  fillRenderPipeline();
  if (renderError_.isNotEmpty()) return;
  if (pipeline_->pending() == 0) {
    renderError_ = "The render ran out of blocks before the converter did.";
    return;
  }
  const auto& input = aheadInputs_[static_cast<std::size_t>(aheadBlocksCollected_ % ExportPipeline::kSlots)];
  int n = 0;
  const auto& rendered = pipeline_->collect(n);
  ++aheadBlocksCollected_;
  if (pipeline_->takeWasRefused()) {
    renderError_ = kTakeRefusedText;
    return;
  }
  // The block was read ahead by a reader of the job's own: it must be the one the converter read.
  bool same = n == numFrames && buffer.getNumChannels() == rendered.getNumChannels();
  for (int ch = 0; same && ch < buffer.getNumChannels(); ++ch)
    same = std::equal(buffer.getReadPointer(ch), buffer.getReadPointer(ch) + numFrames, input.getReadPointer(ch));
  if (!same) {
    renderError_ = "The render read the source differently from the converter.";
    return;
  }
  for (int ch = 0; ch < buffer.getNumChannels(); ++ch) buffer.copyFrom(ch, 0, rendered, ch, 0, numFrames);
  // The sections work on the next blocks while the converter writes this one.
  fillRenderPipeline();
}

bool ExportJob::runPass(const juce::String& name, const JobControl& control) {
  juce::String openError;
  const auto reader = openAudioFileReader(sourceFile, &openError);
  if (reader == nullptr) {
    // A source that is no readable file is named as the conversion would name it.
    const auto problem = SourceFileCheck::check(sourceFile);
    result_.error = problem != SourceFileCheck::Problem::none ? SourceFileCheck::exportText(problem)
                    : openError.isNotEmpty()                  ? openError
                                                              : "Could not read the source for " + name + ".";
    return false;
  }
  juce::AudioBuffer<float> block(std::max(1, static_cast<int>(reader->numChannels)), kBlockFrames);
  const std::int64_t length = reader->lengthInSamples;
  if (take_ != nullptr) take_->rewind();
  if (length < 1) {
    finishVocalTake(length, block.getNumChannels());
    ++passesFinished;
    return true;
  }
  const auto reportProgress = [&](std::int64_t position) {
    control.progress(
        (static_cast<double>(position) / static_cast<double>(std::max<std::int64_t>(length, 1)) + passesFinished) *
        passShare);
  };
  const auto readBlock = [&](juce::AudioBuffer<float>& into, std::int64_t position, int n) {
    into.clear();
    if (reader->read(&into, 0, n, position, true, true)) return true;
    result_.error = "Read error during " + name + " analysis.";
    return false;
  };
  if (pipeline_ == nullptr) {
    for (std::int64_t position = 0; position < length;) {
      if (control.exitRequested()) return false;
      const int n = static_cast<int>(std::min<std::int64_t>(length - position, kBlockFrames));
      if (!readBlock(block, position, n)) return false;
      if (!renderBlock(block, n)) {
        result_.error = kTakeRefusedText;
        return false;
      }
      position += n;
      reportProgress(position);
    }
  } else {
    // Up to a slot per block ahead; the pass reads nothing of the blocks but what they leave in
    // the measuring stage, so each is dropped as it comes out.
    // However the pass stops, the blocks in flight finish before the caller touches the processor
    // again (a cancelled pass resets its modes at once).
    const auto drained = [this] {
      for (int n = 0; pipeline_->pending() > 0;) (void)pipeline_->collect(n);
      return false;
    };
    std::int64_t position = 0, done = 0;
    while (done < length) {
      while (position < length && pipeline_->pending() < ExportPipeline::kSlots) {
        if (control.exitRequested()) return drained();
        const int n = static_cast<int>(std::min<std::int64_t>(length - position, kBlockFrames));
        if (!readBlock(pipeline_->input(), position, n)) return drained();
        pipeline_->submit(n);
        position += n;
      }
      int n = 0;
      (void)pipeline_->collect(n);
      if (pipeline_->takeWasRefused()) {
        result_.error = kTakeRefusedText;
        return drained();
      }
      done += n;
      reportProgress(done);
    }
  }
  finishVocalTake(length, block.getNumChannels());
  ++passesFinished;
  return true;
}

void ExportJob::freezeSpectralCorrection(const Correction& correction, bool clamped, int clampedBandCount) {
  auto& p = *processor_;
  p.spectralMatch.restoreFrozenCorrectionForRender(correction);
  // The chain leaves a frozen stage alone and, seeing the switch already on, does not reset it.
  p.spectralMatchFrozen = true;
  p.spectralMatchEnabledLast = true;
  p.spectralMatch.setSettings(
      CorvaneMelodrixAudioProcessor::spectralMatchSettings(parameterOn(ParameterId::spectralMatchEnable)));

  double largest = 0.0;
  for (const double gain : correction) largest = std::max(largest, std::abs(gain));
  p.spectralMatchReport.frozenForRender.store(true);
  p.spectralMatchReport.correctionClamped.store(clamped);
  p.spectralMatchReport.clampedBands.store(clampedBandCount);
  p.spectralMatchReport.largestCorrectionDb.store(static_cast<float>(largest));
}

bool ExportJob::runSpectralMatchPass(const JobControl& control) {
  auto& p = *processor_;
  if (!parameterOn(ParameterId::spectralMatchEnable) || !p.isNonRealtime()) {
    result_.error = "Could not start Spectral Match analysis.";
    return false;
  }
  p.reset();
  p.spectralMatch.reset();
  p.spectralMatchAnalysisMode = true;
  p.spectralMatch.setSettings(CorvaneMelodrixAudioProcessor::spectralMatchSettings(false));
  p.spectralMatchReport.frozenForRender.store(false);
  p.spectralMatchReport.correctionClamped.store(false);
  p.spectralMatchReport.clampedBands.store(0);
  p.spectralMatchReport.largestCorrectionDb.store(0.0f);

  if (!runPass("Spectral Match", control)) {
    p.spectralMatchAnalysisMode = false;
    return false;
  }
  if (!p.spectralMatchAnalysisMode || !p.spectralMatch.hasMeasurement()) {
    p.spectralMatchAnalysisMode = false;
    result_.error = "Spectral Match could not measure this source.";
    return false;
  }

  const Correction correction = p.spectralMatch.targetCorrectionDb();
  const auto clamped = p.spectralMatch.clampedBands();
  const int clampedBandCount = static_cast<int>(std::count(clamped.begin(), clamped.end(), true));
  p.spectralMatchAnalysisMode = false;
  p.reset();
  freezeSpectralCorrection(correction, clampedBandCount > 0, clampedBandCount);

  report_.spectralMeasured = p.spectralMatchReport.frozenForRender.load();
  report_.spectralClamped = p.spectralMatchReport.correctionClamped.load();
  report_.clampedBandCount = p.spectralMatchReport.clampedBands.load();
  report_.maxCorrectionDb = p.spectralMatchReport.largestCorrectionDb.load();
  return true;
}

double ExportJob::exportCeilingDbtp() const {
  double ceiling = dsp::finiteOr(processor_->parameterValues.value(ParameterId::outputCeiling), -1.0);
  if (processor_->readRoutingSnapshot().renderMonitor) ceiling = std::min(-1.0, ceiling);
  return ceiling;
}

void ExportJob::setLoudnessSettings(bool enabled) {
  dsp::LoudnessTargetSettings settings;
  settings.enabled = enabled;
  settings.targetLufs = processor_->parameterValues.value(ParameterId::loudnessTargetLufs);
  settings.ceilingDbtp = exportCeilingDbtp();
  settings.minPlrDb = 9.0;
  settings.maxLimitDb = 3.0;
  settings.maxBoostDb = 6.0;
  settings.maxCutDb = kMaxCutDb;
  settings.smoothS = 0.05;
  processor_->loudnessTarget.setSettings(settings);
  processor_->publishLoudnessTargetReadouts();
}

bool ExportJob::runLoudnessTargetPass(const JobControl& control) {
  auto& p = *processor_;
  if (!parameterOn(ParameterId::loudnessTargetEnable) || !p.isNonRealtime()) {
    result_.error = "Could not start Loudness Target analysis.";
    return false;
  }

  // Every reset of the processor drops a frozen spectral correction: it is put back each time.
  const auto resetKeepingSpectralCorrection = [&p, this] {
    const bool keep = p.spectralMatchFrozen && p.spectralMatch.hasMeasurement();
    const Correction correction = p.spectralMatch.targetCorrectionDb();
    const bool clamped = p.spectralMatchReport.correctionClamped.load();
    const int clampedBandCount = p.spectralMatchReport.clampedBands.load();
    p.reset();
    processor_->publishLoudnessTargetReadouts();
    if (keep) freezeSpectralCorrection(correction, clamped, clampedBandCount);
    return keep;
  };

  resetKeepingSpectralCorrection();
  p.loudnessMeasurementResetRequest.store(false);
  p.loudnessTarget.clearMeasurement();
  setLoudnessSettings(false);
  if (!p.loudnessTarget.beginAnalysis()) {
    result_.error = "Could not start Loudness Target analysis.";
    return false;
  }
  p.loudnessMeasuring = true;

  if (!runPass("Loudness Target", control)) {
    p.loudnessMeasuring = false;
    return false;
  }
  if (!p.loudnessMeasuring || !p.loudnessTarget.isAnalysing()) {
    p.loudnessMeasuring = false;
    result_.error = "Loudness Target could not measure this source.";
    return false;
  }
  p.loudnessMeasuring = false;
  if (!p.loudnessTarget.finishAnalysis()) {
    processor_->publishLoudnessTargetReadouts();
    result_.error = "Loudness Target could not measure this source.";
    return false;
  }

  // The render starts from a reset chain; the stage keeps its measurement and plan across it.
  const bool enabled = parameterOn(ParameterId::loudnessTargetEnable);
  setLoudnessSettings(enabled);
  resetKeepingSpectralCorrection();
  setLoudnessSettings(enabled);
  p.loudnessTarget.reset();
  processor_->publishLoudnessTargetReadouts();

  const auto& readouts = p.loudnessTargetReadouts;
  if (!readouts.valid.load()) {
    result_.error = "Loudness Target could not measure this source.";
    return false;
  }
  report_.loudnessMeasured = true;
  report_.targetReached = readouts.onTarget.load();
  report_.requestedLufs = readouts.targetLufs.load();
  report_.plannedLufs = readouts.resultingLufs.load();
  report_.gainDb = readouts.appliedGainDb.load();
  report_.shortfallLu = readouts.remainingDb.load();
  report_.overshootLu = readouts.overshootDb.load();
  return true;
}

juce::String ExportJob::successNotice(const ConvertResult& result, const ExportLoudnessReport& report,
                                      const juce::File& target, OutputFormat format) {
  juce::String text = "EXPORT COMPLETE | " + target.getFileName();
  // A decode that measured no peak at all is below every ceiling.
  if (isLossy(format) && result.decodedTruePeakMeasured) {
    if (std::isfinite(result.decodedTruePeakDbtp))
      text << " | VERIFIED " << juce::String(result.decodedTruePeakDbtp, 2) << " dBTP";
    else
      text << " | VERIFIED SILENT";
  }
  if (report.loudnessEnabled && report.loudnessMeasured) {
    if (report.targetReached)
      text << " | TARGET " << juce::String(report.requestedLufs, 1) << " LUFS";
    else if (report.overshootLu > 0.0f)
      text << " | TARGET OVER " << juce::String(report.overshootLu, 1) << " LU";
    else
      text << " | TARGET SHORT " << juce::String(report.shortfallLu, 1) << " LU";
  }
  if (report.spectralEnabled && report.spectralMeasured) {
    if (report.spectralClamped)
      text << " | SPECTRAL CLAMPED " << juce::String(report.clampedBandCount) << " BANDS";
    else
      text << " | SPECTRAL MATCHED";
  }
  return text;
}

juce::String ExportJob::successMessage(const ExportLoudnessReport& report, const juce::File& target) {
  juce::String text = "Wrote \"" + target.getFileName() + "\".";
  if (report.loudnessEnabled && report.loudnessMeasured) {
    text << "\n\nLoudness Target: requested " << juce::String(report.requestedLufs, 1) << " LUFS, planned "
         << juce::String(report.plannedLufs, 1) << " LUFS with " << juce::String(report.gainDb, 2) << " dB gain.";
    if (!report.targetReached && report.overshootLu > 0.0f)
      text << " Still over the target by " << juce::String(report.overshootLu, 2) << " LU; the cut stops at "
           << juce::String(juce::roundToInt(kMaxCutDb)) << " dB.";
    else if (!report.targetReached)
      text << " Honest shortfall: " << juce::String(report.shortfallLu, 2)
           << " LU; the existing ceiling was not driven harder.";
  }
  if (report.spectralEnabled && report.spectralMeasured) {
    text << "\n\nSpectral Match: maximum applied correction " << juce::String(report.maxCorrectionDb, 2) << " dB.";
    if (report.spectralClamped)
      text << " Requested correction was clamped in " << juce::String(report.clampedBandCount)
           << " band(s) by the 4 dB cut / 3 dB boost safety bounds.";
    else
      text << " No band required safety clamping.";
  }
  return text;
}

juce::String ExportJob::failureNotice(const ConvertResult& result) { return "EXPORT FAILED | " + result.error; }

}  // namespace corvane::io
