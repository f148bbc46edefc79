#pragma once

// The export's body, headless: a private processor with a copy of the live state renders the
// imported source to the chosen file, after up to two whole-source passes (Spectral Match, then
// Loudness Target) that measure the source so that the render applies one frozen spectral
// correction and one planned static gain to the whole file. A progress window runs `run` on its
// thread; tests and the probe call it directly.

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/BandTable.h"
#include "dsp/CpuFeatures.h"
#include "io/ConvertResult.h"
#include "io/OutputFormat.h"
#include "jobs/JobControl.h"
#include "processor/ParameterIds.h"
#include "processor/PluginProcessor.h"

namespace juce {
class AudioFormatReader;
}

namespace corvane::io {

class ExportPipeline;
class VocalTake;

/** What the measuring passes of one export found, for the completion's notice and message. */
struct ExportLoudnessReport {
  bool spectralEnabled = false;   // `spectral_match_enable` was on for this export
  bool spectralMeasured = false;  // the Spectral Match pass produced a correction
  bool spectralClamped = false;   // at least one band's requested correction was clamped
  int clampedBandCount = 0;       // 0 to 9
  float maxCorrectionDb = 0.0f;   // largest absolute band correction applied
  bool loudnessEnabled = false;   // `loudness_target_enable` was on for this export
  bool loudnessMeasured = false;  // the Loudness Target pass measured the source and planned a gain
  bool targetReached = false;
  float requestedLufs = -10.4f;
  float plannedLufs = -120.0f;
  float gainDb = 0.0f;       // static gain the Loudness Target stage applies
  float shortfallLu = 0.0f;  // how far the plan stays below the target: a boost stopped by a limit
  float overshootLu = 0.0f;  // how far it stays above: a cut stopped by its limit
};

/** The true-peak ceilings of one export, in dBTP. */
struct ExportCeilings {
  double promisedDbtp = -1.0;  // what the written file holds: the lower of `output_ceiling` and -1.0
  // What the render holds before writing: for MP3 and Ogg-Vorbis a margin under the promise, as
  // their encoders add to the peaks; for every other format the promise itself.
  double renderDbtp = -1.0;
};

/** One entry of the export menu. */
struct ExportChoice {
  OutputFormat format = OutputFormat::wav;
  int mp3BitrateKbps = 320;  // travels with every format, used only for MP3
  juce::String extension = "wav";
};

class ExportJob {
 public:
  /** Blocks of every pass and of the render, and the block size the private processor is prepared for. */
  static constexpr int kBlockFrames = 8192;

  /** The menu choice 1…7 (WAV, FLAC, MP3 320, MP3 256, AIFF, Ogg-Vorbis, ADM BW64); any other value
      exports WAV. */
  [[nodiscard]] static ExportChoice choiceFor(int exportFormatChoice);
  /** "<source name>_processed.<extension>" in the source's folder. */
  [[nodiscard]] static juce::File defaultTargetFor(const juce::File& source, const juce::String& extension);
  /** The ceilings of an export whose user ceiling is `outputCeilingDb` (a value that is not finite
      counts as -1.0): the file promises the lower of it and the reference's -1.0 dBTP; a lossy
      format renders the reference's lossy margin (1 dB) under that and is verified against it
      after decoding. */
  [[nodiscard]] static ExportCeilings ceilingsFor(OutputFormat format, double outputCeilingDb);
  /** The ceilings of an export from `live`'s `output_ceiling`. */
  [[nodiscard]] static ExportCeilings ceilingsFor(OutputFormat format, const CorvaneMelodrixAudioProcessor& live);
  /** Why an export cannot take a source of this channel count and rate, before any work: the
      chain's refusal (`CorvaneMelodrixAudioProcessor::chainChannelRefusal`) first, then the
      format's (`formatLimitRefusal`); empty when it can. */
  [[nodiscard]] static juce::String sourceRefusal(OutputFormat format, int numChannels, double sampleRate);
  /** The information notice shown once the private processor is prepared, naming the format
      ("EXPORTING FLAC | TRUE-PEAK CEILING -1.0 dBTP") and the ceilings in force. */
  [[nodiscard]] static juce::String startNotice(OutputFormat format, const ExportCeilings& ceilings);

  /** The private processor of an export: a new instance holding a copy of `live`'s saved state,
      output protection forced on, `output_ceiling` lowered to the render ceiling of `ceilingsFor`
      (as far as its range goes), non-realtime, prepared for the source's rate and channel count
      with 8192-frame blocks, and reserved for the thread that will render it. Message thread;
      `live` is only read. */
  [[nodiscard]] static std::unique_ptr<CorvaneMelodrixAudioProcessor> createPrivateProcessor(
      CorvaneMelodrixAudioProcessor& live, OutputFormat format, int numChannels, double sampleRate);

  /** The job takes the private processor; `skipSamples` is its latency after preparation, and
      `ceilings` those of `ceilingsFor` over the live processor. */
  ExportJob(std::unique_ptr<CorvaneMelodrixAudioProcessor> privateProcessor, juce::File source, juce::File target,
            OutputFormat format, int mp3BitrateKbps, int skipSamples, const ExportCeilings& ceilings);
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  /** The whole export, driven from the calling thread: the enabled passes, each running the chain
      only up to the stage it measures, then the conversion with the processor rendering every
      block. Where the process may use more than one processor, the private processor's chain
      runs on the threads of an `ExportPipeline` (a lossy format's render, which may encode more
      than once, runs it on the calling thread), which the calling thread drains between passes
      and joins before it returns; the inline reference measurement uses worker threads of its
      own. The first pass keeps the vocal sections' results in a `VocalTake` where the later runs
      can replay them. No other thread may touch the processor meanwhile. The outcome is left in
      `result()` and `report()`; after a cancel in a pass the error text is empty. A source that
      the chain or the format cannot take (`sourceRefusal`) ends the run before the first pass. A lossy
      render ceiling below the processor's range is reached by lowering the rendered blocks by the
      rest, which the loudness report counts. */
  void run(const JobControl& control);

  [[nodiscard]] const ConvertResult& result() const noexcept { return result_; }
  [[nodiscard]] const ExportLoudnessReport& report() const noexcept { return report_; }
  [[nodiscard]] const ExportCeilings& ceilings() const noexcept { return ceilings_; }
  [[nodiscard]] CorvaneMelodrixAudioProcessor& privateProcessor() noexcept { return *processor_; }

  /** The status notice after a success: "EXPORT COMPLETE | name" and what was verified and measured;
      a plan that misses its target says which way ("TARGET SHORT", "TARGET OVER") and by how much. */
  [[nodiscard]] static juce::String successNotice(const ConvertResult& result, const ExportLoudnessReport& report,
                                                  const juce::File& target, OutputFormat format);
  /** The message box text after a success: "Wrote "name"." and the passes' figures. */
  [[nodiscard]] static juce::String successMessage(const ExportLoudnessReport& report, const juce::File& target);
  /** The status notice after a failure. */
  [[nodiscard]] static juce::String failureNotice(const ConvertResult& result);

 private:
  using Correction = std::array<double, dsp::kBandCount>;

  bool runSpectralMatchPass(const JobControl& control);
  bool runLoudnessTargetPass(const JobControl& control);
  bool runPass(const juce::String& name, const JobControl& control);
  /** The chain over one block on this thread; false when a replayed take did not hold its input. */
  bool renderBlock(juce::AudioBuffer<float>& buffer, int numFrames);
  /** The vocal sections of a block (`view`, all of it) kept in the take or replayed from it. */
  bool runVocalSectionsOfTake(juce::AudioBuffer<float>& view, CorvaneMelodrixAudioProcessor::BlockContext& context);
  /** Records the first run's vocal sections when the export's runs can replay them (see VocalTake). */
  void beginVocalTake(int enabledPasses);
  /** After the recording run: the render's silent tail blocks are kept too, and the later runs
      replay the take, or compute everything when it could not be kept whole. */
  void finishVocalTake(std::int64_t length, int numChannels);
  /** The render's block through the pipeline: the pipeline reads the source ahead of the converter
      on a reader of its own, and hands back the block the converter asks for, after checking that
      the converter read the same input. */
  void renderPipelinedBlock(juce::AudioBuffer<float>& buffer, int numFrames);
  /** Reads and submits blocks while a slot is free and the converter will still ask for one. */
  void fillRenderPipeline();
  void freezeSpectralCorrection(const Correction& correction, bool clamped, int clampedBandCount);
  [[nodiscard]] bool parameterOn(ParameterId id) const;
  [[nodiscard]] double exportCeilingDbtp() const;
  void setLoudnessSettings(bool enabled);

  // Tests export with the leaving-out switched off, to compare the bytes written.
  friend struct ExportJobTestAccess;

  std::unique_ptr<CorvaneMelodrixAudioProcessor> processor_;
  // The private processor leaves out what no pass and no render reads (see `leaveOutUnreadWork`).
  bool leaveOutUnreadWork_ = true;
  // The chain's sections run on threads of their own; tests switch it off to compare the bytes.
  // On a single processor the sections could only take turns, paying a hand-over and a thread
  // switch at every section of every block for nothing.
  bool pipelined_ = dsp::usableProcessorCount() > 1;
  // The vocal sections' results of the first run, replayed by the later ones (see VocalTake). Tests
  // switch it off or give it a small budget to compare the bytes.
  static constexpr std::size_t kTakeBudgetBytes = std::size_t{256} << 20;
  bool keepVocalTake_ = true;
  std::size_t takeBudgetBytes_ = kTakeBudgetBytes;
  enum class TakeUse { none, record, replay };
  TakeUse takeUse_ = TakeUse::none;
  std::unique_ptr<VocalTake> take_;
  // The work buffers of the blocks this thread runs while a take records or replays.
  CorvaneMelodrixAudioProcessor::BlockWork takeWork_;
  // Exists while `run` runs with the pipeline (declared after the processor and the take: it goes first).
  std::unique_ptr<ExportPipeline> pipeline_;
  std::int64_t pipelinedBlocks_ = 0;
  // The render's reader ahead of the converter, and the input of each block in flight.
  std::unique_ptr<juce::AudioFormatReader> aheadReader_;
  std::vector<juce::AudioBuffer<float>> aheadInputs_;
  std::int64_t aheadReadPosition_ = 0;
  std::int64_t aheadFramesSubmitted_ = 0;
  std::int64_t aheadBlocksSubmitted_ = 0;
  std::int64_t aheadBlocksCollected_ = 0;
  juce::String renderError_;
  juce::File sourceFile;
  juce::File targetFile;
  OutputFormat format_;
  int mp3BitrateKbps_;
  int skipSamples_;
  ExportCeilings ceilings_;
  ConvertResult result_;
  ExportLoudnessReport report_;
  double passShare = 0.0;
  int passesFinished = 0;
};

}  // namespace corvane::io
