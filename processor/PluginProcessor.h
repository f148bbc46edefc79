#pragma once
// The audio processor: its 60 parameters, every analyser and stage of the chain held by value, and
// the published members through which the audio thread, the processor's timer, the reference
// thread, the editor, the shell's watchdog and the offline jobs exchange state without locks.
//
// Threads: members marked atomic may be read by any thread at any time; plain members are touched
// by one thread at a time (the audio thread, or preparation and reset while no block runs). A
// value that another thread reads together with a payload (a ring position after its samples, a
// take length before its ready flag) is stored with release and loaded with acquire.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_dsp/juce_dsp.h>

#include "analysis/MasteringPlan.h"
#include "analysis/MasteringProfiler.h"
#include "analysis/MusicProfiler.h"
#include "analysis/SourceProfiler.h"
#include "analysis/TruePeakDetector.h"
#include "analysis/VocalAnalyzer.h"
#include "analysis/VocalMixPlan.h"
#include "dsp/AlignmentDelay.h"
#include "dsp/BassHitMap.h"
#include "dsp/DeadChannelRepair.h"
#include "dsp/GainRamp.h"
#include "dsp/LevelMatchWindow.h"
#include "dsp/PitchFeedDecimator.h"
#include "dsp/master/BassAmpStage.h"
#include "dsp/master/HighEndTextureStage.h"
#include "dsp/master/LoudnessMatcher.h"
#include "dsp/master/LoudnessRangeStage.h"
#include "dsp/master/LoudnessTargetStage.h"
#include "dsp/master/MasterBassStage.h"
#include "dsp/master/OutputProtector.h"
#include "dsp/master/ReferenceMatchStage.h"
#include "dsp/master/SelectiveWidener.h"
#include "dsp/master/SideHarmonicEnhancer.h"
#include "dsp/master/SoftClipStage.h"
#include "dsp/master/SpatialImager.h"
#include "dsp/master/ToneShelves.h"
#include "dsp/master/VocalSizingStage.h"
#include "dsp/master/WidthCorrectionStage.h"
#include "dsp/master/WidthMatchStage.h"
#include "dsp/vocal/AnalogCrosstalk.h"
#include "dsp/vocal/AnalogNoiseFloor.h"
#include "dsp/vocal/AurelleEngine.h"
#include "dsp/vocal/ClassicAnalogStage.h"
#include "dsp/vocal/DeClickStage.h"
#include "dsp/vocal/DeEsser.h"
#include "dsp/vocal/KeyScaleSpectralStage.h"
#include "dsp/vocal/PerformanceLeveler.h"
#include "dsp/vocal/PremixExpander.h"
#include "dsp/vocal/ResonanceSuppressor.h"
#include "dsp/vocal/StudioVocalChain.h"
#include "dsp/vocal/TimingHumanizer.h"
#include "dsp/vocal/VocalConditioner.h"
#include "dsp/vocal/VocalDynamicsV2.h"
#include "dsp/vocal/VocalOverdriveStage.h"
#include "processor/ParameterValues.h"
#include "session/EditHistory.h"
#include "session/InstanceRegistry.h"

class CorvaneMelodrixAudioProcessor : public juce::AudioProcessor,
                                      private juce::Timer,
                                      private juce::AudioProcessorValueTreeState::Listener {
 public:
  //==================================================================================================
  // Nested types

  /** Turns each block into one level reading in dB for the chosen meter type: sample peak, true
      peak, a 0.3 s running RMS and K-weighted momentary (0.4 s) and short-term (3 s) loudness.
      The K-weighting is this meter's own two-section approximation (a +4 dB shelf at 1500 Hz and a
      38 Hz high-pass, cookbook designs), not the standard's published coefficients. */
  class MeterEngine {
   public:
    /** The `meter_type` choices, by index. */
    enum Type { peak = 0, rms = 1, lufsMomentary = 2, lufsShortTerm = 3, k14 = 4, k20 = 5, truePeak = 6 };
    /** Lowest and highest reading in dB. */
    static constexpr float kFloorDb = -72.0f;
    static constexpr float kCeilingDb = 12.0f;

    /** One transposed-direct-form-II section with a guard against runaway states. */
    struct Section {
      double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
      double z1 = 0.0, z2 = 0.0;
      double process(double x) noexcept;
    };

    /** Coefficients for the rate (at least 1 Hz), true-peak detector for two channels, cleared state. */
    void prepare(double sampleRate);
    /** Zeroes the section states, the averages and the peaks; the coefficients stay. */
    void reset() noexcept;
    /** Measures the first min(length, numSamples) samples of the first one or two channels. */
    void processBlock(const juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    /** The reading for a meter-type index; an index outside 1…6 reads as "Peak". */
    [[nodiscard]] float valueDbFor(int meterType) const noexcept;

    [[nodiscard]] const Section& shelf(int channel) const noexcept { return shelf_[channel == 0 ? 0 : 1]; }
    [[nodiscard]] const Section& highPass(int channel) const noexcept { return highPass_[channel == 0 ? 0 : 1]; }
    [[nodiscard]] double rmsCoefficient() const noexcept { return rmsCoefficient_; }
    [[nodiscard]] double momentaryCoefficient() const noexcept { return momentaryCoefficient_; }
    [[nodiscard]] double shortTermCoefficient() const noexcept { return shortTermCoefficient_; }

   private:
    std::array<Section, 2> shelf_{};
    std::array<Section, 2> highPass_{};
    corvane::dsp::TruePeakDetector truePeakDetector_;
    double rms_ = 0.0;
    double momentary_ = 0.0;
    double shortTerm_ = 0.0;
    double rmsCoefficient_ = 0.0;
    double momentaryCoefficient_ = 0.0;
    double shortTermCoefficient_ = 0.0;
    double blockPeak_ = 0.0;
    double blockTruePeak_ = 0.0;
  };

  /** The capture profile, numerically the `capture_source` choice. */
  enum class CaptureProfileMode : int { vocal = 0, fullMix, bass, kick, snare, hiHat, percussion, instrument };

  /** A generation counter: the one requested (each start, restart and cancel increments it) and
      the one the consumer last took up. A result of another generation is ignored. */
  struct Generation {
    std::atomic<int> requested{0};
    std::atomic<int> current{0};
  };

  /** The time-slice client of the reference-analysis thread; it looks every 200 ms for a full
      reference buffer. */
  class ReferenceAnalyser : public juce::TimeSliceClient {
   public:
    explicit ReferenceAnalyser(CorvaneMelodrixAudioProcessor& owner) noexcept : processor(owner) {}
    int useTimeSlice() override;

   private:
    CorvaneMelodrixAudioProcessor& processor;
  };

  /** The per-block routing record, read once per block from the parameters and the toggles. */
  struct RoutingSnapshot {
    bool premixEnabled = false;
    bool deEsserActive = false;
    bool classicOn = false;
    int classicCircuit = 0;
    bool spatialEnabled = false;
    int sideHarmonicsMode = 0;
    bool outputProtect = false;
    bool monitorOriginal = false;
    bool renderMonitor = false;
    bool gainMatch = false;
    bool masteringProfileApplied = false;
    bool profileFromFile = false;
  };

  /** The work buffers one block's sections hand on to each other: the trimmed input before
      conditioning, the dry reference (written by the front section, delayed and read by the vocal
      and stereo sections, mixed back by the master section), the monitor's shadow copy and the
      bass-hit gains. The processor holds one set for the blocks it runs itself; an export's
      pipeline holds one set per block in flight, so that no two blocks share one. */
  struct BlockWork {
    juce::AudioBuffer<float> preConditioning;
    juce::AudioBuffer<float> dryReference;
    juce::AudioBuffer<float> bypassShadow;
    std::vector<float> hitMapGainDb;
    std::vector<float> hitMapSegmentGainDb;
    int preConditioningCount = 0;
    int hitMapSampleCount = 0;
    /** Sizes every buffer for blocks of up to `maxBlock` frames of `channels` channels, cleared.
        Allocates: preparation only. */
    void prepare(int channels, int maxBlock);
  };

  /** What one block's steps share: the block, its shape, its routing and the transport's view of
      it. Filled by the chain frame and handed to the feeds, the vocal and the master section. */
  struct BlockContext {
    juce::AudioBuffer<float>* block = nullptr;
    // The block's work buffers; null: the processor's own set (`ownWork`).
    BlockWork* work = nullptr;
    int numSamples = 0;
    int numChannels = 0;
    bool bypassed = false;
    bool monitoring = false;
    RoutingSnapshot snapshot;
    bool fileLoaded = false;
    bool filePlaying = false;
    // With a file loaded: the transport's play position; 0 without one.
    double filePositionSeconds = 0.0;
    bool hasPosition = false;
    std::int64_t position = 0;
    // The buffer that the studio chain and the stages after it work on (the block, or the shadow
    // buffer while monitoring); null when those steps are skipped.
    juce::AudioBuffer<float>* working = nullptr;
    // No file loaded, or the file plays: the learns and the capture advance.
    bool liveFeeds = true;
    // Set by the front section: the block holds audio (the master section takes the loudness
    // target's reset request), and of at most two channels (the chain's stages run).
    bool hasAudio = false;
    bool chainRuns = false;
    // Taken by the front section for the stages of later sections: a pending stage reset, and the
    // pre-mix switch turning since the last block.
    bool stageReset = false;
    bool premixSwitched = false;
    // The live analyser's estimates after the front section fed it, and the studio stages' gain
    // reduction after the vocal section: what later sections and the readouts of this block read,
    // while the front and the vocal section may already work on a later block.
    corvane::analysis::PitchEstimate pitch;
    corvane::analysis::TempoEstimate tempo;
    corvane::analysis::KeyEstimate key;
    float studioGainReductionDb = 0.0f;
    // Set by the studio section: the factor its chain ran at for this block (1: the base rate, where
    // the vocal section runs the de-esser and the classic stage), and whether those two still have
    // the block's samples to run on.
    int studioFactor = 1;
    bool studioTailPending = false;
  };

  /** What a whole-file capture job hands back to the message thread. The leveller, the plan and the
      hit map are whole analyser objects, moved into the processor's members of the same types. */
  struct OfflineCaptureResult {
    bool success = false;
    bool cancelled = false;
    juce::String errorText;
    int captureProfile = 0;
    corvane::analysis::SourceProfileResult sourceProfile;
    int keyTonic = -1;
    corvane::analysis::MusicMode keyMode = corvane::analysis::MusicMode::None;
    double tempoBpm = 0.0;
    double keyConfidence = 0.0;
    double tempoConfidence = 0.0;
    corvane::analysis::MasteringProfileResult masteringProfile;
    corvane::dsp::PerformanceLeveler leveler;
    corvane::dsp::VocalMixPlan mixPlan;
    corvane::dsp::VocalMixPlanSummary mixPlanSummary;
    bool mixPlanReady = false;
    corvane::dsp::BassHitMap hitMap;
    bool levelerReady = false;
    bool hitMapReady = false;
    double sourceSampleRate = 0.0;
    std::int64_t sourceLengthSamples = 0;
  };

  //==================================================================================================
  CorvaneMelodrixAudioProcessor();
  ~CorvaneMelodrixAudioProcessor() override;

  /** Builds the editor `createEditor` returns. The processor library knows no editor of its own
      (the GUI editor sits above it, so the processor tests link without it): the plug-in installs
      the editor's factory before any processor exists; without one the framework's generic editor
      stands in. */
  using EditorFactory = juce::AudioProcessorEditor* (*)(CorvaneMelodrixAudioProcessor&);
  static void setEditorFactory(EditorFactory factory) noexcept;

  /** The 60 parameters in host order (the order of `ParameterId`). */
  static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
  /** Text of the `side_harmonics` value ("Off", "Low", "High") and back. */
  static juce::String sideHarmonicsToText(float value, int maximumLength);
  static float sideHarmonicsFromText(const juce::String& text);

  // juce::AudioProcessor
  const juce::String getName() const override;
  void prepareToPlay(double sampleRate, int samplesPerBlock) override;
  void releaseResources() override;
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using juce::AudioProcessor::processBlock;
  juce::AudioProcessorEditor* createEditor() override;
  bool hasEditor() const override;
  bool acceptsMidi() const override;
  bool producesMidi() const override;
  double getTailLengthSeconds() const override;
  bool isBusesLayoutSupported(const BusesLayout& layouts) const override;
  int getNumPrograms() override;
  int getCurrentProgram() override;
  void setCurrentProgram(int index) override;
  const juce::String getProgramName(int index) override;
  void changeProgramName(int index, const juce::String& newName) override;
  void getStateInformation(juce::MemoryBlock& destination) override;
  void setStateInformation(const void* data, int sizeInBytes) override;

  void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  using juce::AudioProcessor::processBlockBypassed;
  void reset() override;
  bool isMidiEffect() const override;

  /** Reports the latency of an oversampling factor (1, 2 or 4): the output protector's look-ahead
      plus that oversampler's own; publishes the factor and `latencyMs`. Call under `prepareLock`. */
  void applyOversamplingLatency(int factor);

  //==================================================================================================
  // Chain frame (ChainFrame.cpp)

  /** The chain processes mono and stereo: a block of more channels comes out silent. */
  static constexpr int kChainMaxChannels = 2;
  /** Why a source of `numChannels` cannot be run through the chain, naming its count ("The chain
      processes mono or stereo sources; this source has 6 channels."); empty when it can. A source
      without channels is its reader's to report. Every offline run of the chain over a file asks
      this before any work, so that a source is never rendered into silence. */
  [[nodiscard]] static juce::String chainChannelRefusal(int numChannels);

  /** Runs the whole chain over the block in place: the seven sections below, in order. */
  void processAudioBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool bypassed) noexcept;

  // The chain's seven sections. `processAudioBlock` runs them one after the other; an export's
  // pipeline (jobs/ExportPipeline.h) runs each on a thread of its own, section k of one block
  // beside section k+1 of the block before it. The threading contract that allows this:
  //   front   (runFrontSection) owns the input, the trim and input meter, the transport, the
  //           learns and capture, the live analyser and its feed, the conditioner and expander,
  //           `lastPremixEnabled`, `liveFeedsOn`, the key and scale choices.
  //   studio  (runStudioSection) owns the studio chain's first three stages and their rate and the
  //           oversamplers; while the chain oversamples, also the de-esser and the classic stage.
  //   vocal   (runVocalSection) owns the de-esser and the classic stage while the chain runs at the
  //           base rate, the dry alignment and the master bass. Which of the two runs the de-esser
  //           and the classic stage follows the oversampling factor, which only the timer changes:
  //           while an export's pipeline exists, it stays as prepared.
  //   character (runCharacterSection) owns the character engine, resonance suppressor and
  //           key-aware stage, with their entries of `stageActive`.
  //   stereo  (runStereoSection) owns the selective widener, width match, glue, timing
  //           humaniser, spatial imager, side harmonics, pre-mix energy gain and loudness matcher,
  //           with their entries of `stageActive`.
  //   master  (runMasterSection) owns the output gain, tone, dry/wet and level match, the
  //           reference chain and its buffer (with the inline reference measurement) and the
  //           spectral match.
  //   output  (runOutputSection) owns the analog colour, loudness target (with its reset request
  //           and readouts), soft clip, output protector, the output meter and the display feeds.
  // Each section sets only the stages it owns (their settings included) and reads another
  // section's results only through the context and the block's `BlockWork`, which travel with the
  // block. One coupling crosses blocks backwards: the reference measurement that the master section
  // runs when the reference buffer fills publishes targets that the stereo section's widener reads
  // in the next block, so a pipeline lets the stereo section start a block only once the master
  // section has passed the previous one where `mayRunReferenceMeasurement` says it could fire. The
  // other values a later section publishes (the reference's pitch statistics for the live
  // analyser's correction settings) shape nothing that reaches the output.
  /** The front, studio, vocal and character sections, in order: all that the stereo section and
      those after it take from the block is then in the block, its `BlockWork` and the context. */
  void runVocalSections(BlockContext& context) noexcept;
  /** The stereo, master and output sections, in order, on a block the vocal sections have run on. */
  void runMixSections(BlockContext& context) noexcept;
  /** Counts the block, sanitises and trims its input, runs the feeds and the pre-mix stages and
      fills the context; `context.block` (and optionally `context.work`) set by the caller. */
  void runFrontSection(BlockContext& context) noexcept;
  /** The studio chain's first stages, or all of them inside the oversampler as chosen. */
  void runStudioSection(BlockContext& context) noexcept;
  /** The studio chain's last two stages at the base rate, the dry reference held back to match
      the chain and the master bass. */
  void runVocalSection(BlockContext& context) noexcept;
  /** The vocal-character stages: engine, resonance suppressor, key-aware harmonics. */
  void runCharacterSection(BlockContext& context) noexcept;
  /** Width and glue, timing, spatial imager and side harmonics, pre-mix energy and the loudness
      match against the dry input. */
  void runStereoSection(BlockContext& context) noexcept;
  /** The master controls, the reference chain and spectral match. */
  void runMasterSection(BlockContext& context) noexcept;
  /** The output stages as far as `offlineReach` goes, and the block's readouts. */
  void runOutputSection(BlockContext& context) noexcept;
  /** Whether the master section of this block may fill the reference buffer and run the inline
      reference measurement (a safe over-estimate). Read by the master section's thread, before it
      runs the block. */
  [[nodiscard]] bool mayRunReferenceMeasurement(const BlockContext& context) const noexcept;
  [[nodiscard]] RoutingSnapshot readRoutingSnapshot() const noexcept;
  /** Copies the loudness target's plan into `loudnessTargetReadouts`. */
  void publishLoudnessTargetReadouts() noexcept;
  /** Drops the loudness target's measurement at the next block and clears its readouts now. */
  void clearLoudnessTargetMeasurement() noexcept;

  /** The oversampled studio chain runs later than the dry reference and the monitor path by the
      oversampler's latency; this delay line holds those back by the same amount, so dry/wet does
      not comb-filter and A|B keeps its timing. Sized by preparation for the larger latency. */
  corvane::dsp::AlignmentDelay dryAlignment;

  /** Gives a dead side of a stereo input (or file) the live side's signal. */
  corvane::dsp::DeadChannelRepair deadChannelRepair;

  //==================================================================================================
  // File playback transport (FileTransport.cpp)

  /** Attaches a file in place of the live input, stopped at its start. On failure returns false
      with the reader's error text, and the previous file stays attached. */
  bool loadPlaybackFile(const juce::File& file, juce::String* error = nullptr);
  void setFilePlaying(bool shouldPlay);
  void clearPlaybackFile();

  //==================================================================================================
  // Reference analysis (ReferenceAnalysis.cpp)

  void runReferenceAnalysis(bool force);

  //==================================================================================================
  // Vocal section (VocalSection.cpp)

  /** Hands the studio chain, vocal dynamics, classic analog, master bass, spatial imager, de-esser
      and side-harmonic stages their settings from the parameters, the snapshot and the applied
      mastering profile. Takes the callback lock, so a call from the message thread never lands in
      the middle of a block; the chain itself applies the same settings lock-free every block. */
  void updateStudioChainTargets(const RoutingSnapshot& snapshot);

  //==================================================================================================
  // Live learn and auto-listen (LiveLearn.cpp)

  void startSourceLearn(bool autoApply);
  void cancelSourceLearn();
  void startMusicLearn(bool applyResult);
  void cancelMusicLearn();
  [[nodiscard]] juce::String musicKeyText() const;
  /** Ends both learns and forgets the values saved before one: a state load and a reset to
      defaults replace the settings the learns belong to. */
  void endLearnsForNewSettings();
  /** Before a state load or a reset to defaults: the learns, capture, tempo, mastering profile,
      loudness measurement, A|B request and input kind that belong to the old settings, at rest. */
  void returnToRestForNewSettings();
  /** After new parameter values: the message thread's stage settings, and a stage reset request. */
  void applySettingsForNewValues();
  // The timer's learn steps, called by its tick in this order (after the capture finish).
  /** Applies a finished voice learn that was started with automatic application. */
  void applySourceLearnResult();
  /** Starts a learn without application once the input has stayed loud; nothing while unprepared. */
  void runAutoListen();
  /** Sets `key` and `scale` from a finished music learn that was started with application. */
  void applyMusicLearnResult();

  //==================================================================================================
  // Capture, take and applied profiles (CaptureProfiles.cpp)

  void beginPerformanceCapture();
  void finishPerformanceCapture();
  /** Once the transport has played the file out: marks the file capture's end as reached and
      finishes it. The audio thread calls it after each captured block; the editor's timer calls it
      too, for a file that ran out when no block followed (a plain finish would cancel the capture
      as stopped early and lose what was measured). */
  void finishFileCaptureAtEnd() noexcept;
  void appendVocalTake(std::span<const float> left, std::span<const float> right) noexcept;
  void applyCapturedSourceProfileForMode(const corvane::analysis::SourceProfileResult& result, CaptureProfileMode mode);
  void applyCapturedMasteringProfile(const corvane::analysis::MasteringPlan& plan, bool fromCapture);
  /** The capture profile that `capture_source` chooses, 0 to 7. */
  [[nodiscard]] int captureProfileFromParameters() const noexcept;
  void refreshAudioSuiteCaptureLockout();
  /** Returns the capture to idle and drops what it measured (generation bumped, flags cleared). */
  void resetCaptureState() noexcept;
  /** The nine mastering-profile values back to their defaults, the profile inactive. */
  void clearMasteringProfile() noexcept;
  /** Timer step: turns a finished vocal take into the gain plan the chain applies. */
  void analyseFinishedTake();
  /** Timer step: finishes a requested capture under prepareLock, then applies its results and
      publishes its key and tempo once the lock is released. Call it without holding prepareLock. */
  void runCaptureFinish();
  /** Takes the capture try-lock from the message thread, waiting out the chain's block (bounded). */
  [[nodiscard]] bool lockCaptureMeasurers();
  /** Pitch of a take at 10 ms hops over 46 ms frames; empty unless the take exceeds one frame. */
  [[nodiscard]] static std::vector<corvane::analysis::PitchEstimate> analyseTakePitch(std::span<const float> take,
                                                                                      double sampleRate);
  // Set when the take buffer could not be allocated: the capture runs without a take, so no gain
  // plan follows it; cleared by the next capture start.
  std::atomic<bool> captureTakeUnavailable{false};
  // Set when a finished source capture measured nothing usable and neutral values were applied
  // instead (confidence 0); cleared by the next capture start and by the capture reset.
  std::atomic<bool> captureAppliedNeutralProfile{false};

  //==================================================================================================
  // Saved state and reset to defaults (SavedState.cpp, ResetToDefaults.cpp)

  void revertAutoSettings();
  /** The document inside saved-state bytes, the root of an older version renamed to this one's;
      invalid when the bytes are no saved state (wrong container, unreadable or too deeply nested
      XML, another root). `setStateInformation` loads exactly what this accepts, so a caller can
      check bytes first without touching the processor. */
  [[nodiscard]] static juce::ValueTree readSavedStateDocument(const void* data, int sizeInBytes);
  static juce::ValueTree findParameterChild(const juce::ValueTree& tree, const juce::String& id);
  void resetParametersToDefaults();
  /** The vocal overdrive's settings for the current `overdrive_mode` choice ("Off", "Soft", "Hard"). */
  [[nodiscard]] corvane::dsp::VocalOverdriveSettings overdriveSettingsFromParameters() const noexcept;

  [[nodiscard]] juce::RangedAudioParameter& parameter(ParameterId id) const noexcept;
  /** Writes a plain value with a change gesture (the processor's own writes) or without one. */
  void writeParameterWithGesture(ParameterId id, float plainValue);
  void writeParameterWithoutGesture(ParameterId id, float plainValue);

  //==================================================================================================
  // Parameter tree

  juce::AudioProcessorValueTreeState parameterState;
  // One cached value pointer per parameter id, in host order, and the one reader of them: every
  // thread reads parameters through these.
  ParameterValues parameterValues;

  //==================================================================================================
  // Analysers and stages, with the chain's own state beside them

  corvane::analysis::VocalAnalyzer vocalAnalyzer;
  corvane::analysis::SourceProfiler sourceLearnProfiler;
  corvane::analysis::MusicProfiler musicLearnProfiler;
  corvane::analysis::SourceProfiler captureSourceProfiler;
  corvane::analysis::MusicProfiler captureMusicProfiler;
  corvane::analysis::MasteringProfiler captureMasteringProfiler;
  corvane::dsp::BassHitMap bassHitMap;
  corvane::dsp::VocalConditioner conditioner;
  corvane::dsp::PremixExpander expander;  // the chain's own, behind the conditioner
  corvane::dsp::StudioVocalChain studioChain;
  corvane::dsp::VocalDynamicsV2 vocalDynamics;
  corvane::dsp::DeEsser deEsser;
  corvane::dsp::PerformanceLeveler performanceLeveler;
  corvane::dsp::TimingHumanizer timingHumanizer;
  corvane::dsp::SpatialImager spatialImager;
  corvane::dsp::SideHarmonicEnhancer sideHarmonicEnhancer;
  aurelle::AurelleEngine aurelleEngine;
  corvane::dsp::ReferenceMatchStage spectralMatch;
  corvane::dsp::KeyScaleSpectralStage keyScaleStage;
  corvane::dsp::ResonanceSuppressor resonanceSuppressor;
  corvane::dsp::SelectiveWidener selectiveWidener;
  corvane::dsp::WidthMatchStage widthMatch;
  corvane::dsp::DeClickStage declick;
  corvane::dsp::LoudnessRangeStage glueStage;
  corvane::dsp::ClassicAnalogStage classicAnalog;
  corvane::dsp::AnalogCrosstalk analogCrosstalk;
  corvane::dsp::AnalogNoiseFloor analogNoiseFloor;
  corvane::dsp::MasterBassStage masterBass;
  corvane::dsp::LoudnessMatcher loudnessMatcher;
  corvane::dsp::LoudnessTargetStage loudnessTarget;
  corvane::dsp::OutputProtector outputProtector;
  corvane::dsp::SoftClipStage softClip;
  corvane::dsp::VocalOverdriveStage vocalOverdrive;
  corvane::dsp::BassAmpStage bassAmp;
  corvane::dsp::WidthCorrectionStage widthCorrection;
  corvane::dsp::HighEndTextureStage highEndTexture;
  corvane::dsp::VocalSizingStage vocalSizing;

  /** Whether each optional stage was active in the previous block: a stage is reset in the block
      in which it becomes active again. */
  struct StageActive {
    bool aurelleEngine = false;
    bool resonanceSuppressor = false;
    bool keyScaleStage = false;
    bool widthMatch = false;
    bool glueStage = false;
  } stageActive;
  bool spectralMatchEnabledLast = false;

  //==================================================================================================
  // Spectral match and loudness target

  bool spectralMatchFrozen = false;
  struct SpectralMatchReport {
    std::atomic<bool> frozenForRender{false};
    std::atomic<bool> correctionClamped{false};  // the measured correction reached a band's limit
    std::atomic<int> clampedBands{0};
    std::atomic<float> largestCorrectionDb{0.0f};
    void clear() noexcept;
  } spectralMatchReport;
  // Set by an export's measuring pass; cleared by a state load or a reset on the message thread
  // while the chain may read it.
  std::atomic<bool> loudnessMeasuring{false};
  std::atomic<bool> loudnessMeasurementResetRequest{false};
  struct LoudnessTargetReadouts {
    std::atomic<bool> valid{false};
    std::atomic<bool> onTarget{false};
    std::atomic<float> targetLufs{0.0f};
    std::atomic<float> appliedGainDb{0.0f};
    std::atomic<float> resultingLufs{0.0f};
    std::atomic<float> remainingDb{0.0f};
    std::atomic<float> overshootDb{0.0f};
  } loudnessTargetReadouts;

  //==================================================================================================
  // Reference analysis. The client and the buffer it reads are declared before the thread, so the
  // thread is destroyed (and stopped) first; the destructor also stops it explicitly before
  // anything else goes.

  ReferenceAnalyser referenceAnalyser{*this};
  juce::AudioBuffer<float> referenceBuffer;
  int referenceFillPosition = 0;
  std::atomic<bool> referenceBufferFull{false};
  std::atomic<int> referenceMatchIndex{-1};
  std::atomic<float> referenceMatchConfidence{0.0f};
  std::atomic<std::uint64_t> referenceAnalysisCount{0};
  std::atomic<float> referenceHighBandSustain{0.0f};
  std::atomic<float> referenceHighBandSustainTarget{0.0f};
  std::atomic<float> referenceHarshness{0.0f};
  std::atomic<float> referencePresenceToAir{1.0f};
  std::atomic<float> referencePresenceToAirTarget{1.0f};
  std::atomic<float> referenceCentreToSide{0.0f};
  std::atomic<float> referenceCentreToSideTarget{0.0f};
  std::atomic<float> referenceCentreSteadyFraction{0.0f};
  std::atomic<float> referenceOddEven{0.0f};
  std::atomic<float> referenceOddEvenTarget{0.0f};
  std::array<std::atomic<double>, 9> referenceSideShareTargets{};
  std::atomic<float> referenceSideShareFluxTarget{0.0f};
  std::atomic<bool> referenceTargetsValid{false};
  // Held by a measurement while it reads the buffer and by preparation while it resizes it; never
  // by the audio thread.
  juce::CriticalSection referenceBufferLock;
  juce::TimeSliceThread referenceThread{"corvane reference analysis"};

  //==================================================================================================
  // Edit history, work buffers, file path and requests

  corvane::session::EditHistory<juce::ValueTree> editHistory;
  // The work buffers of the blocks the processor runs itself; the chain reaches them through
  // `workOf`, and these names stay for preparation and the tests.
  BlockWork ownWork;
  juce::AudioBuffer<float>& preConditioningBuffer = ownWork.preConditioning;
  juce::AudioBuffer<float>& dryReferenceBuffer = ownWork.dryReference;
  juce::AudioBuffer<float>& bypassShadowBuffer = ownWork.bypassShadow;
  int& preConditioningCount = ownWork.preConditioningCount;
  std::vector<float>& hitMapGainDb = ownWork.hitMapGainDb;
  std::vector<float>& hitMapSegmentGainDb = ownWork.hitMapSegmentGainDb;
  int& hitMapSampleCount = ownWork.hitMapSampleCount;
  // The dry/wet mix's copy of the dry reference: the master section's alone.
  juce::AudioBuffer<float> mixDryBuffer;
  juce::String importedFilePath;
  bool lastPremixEnabled = false;
  std::atomic<bool> stageResetRequest{false};

  //==================================================================================================
  // Rate, block and oversampling state (written by preparation under prepareLock)

  double currentSampleRate = 48000.0;
  int maxBlockSize = 512;
  std::unique_ptr<juce::dsp::Oversampling<float>> oversampler2x;
  std::unique_ptr<juce::dsp::Oversampling<float>> oversampler4x;
  int oversamplerChannels = 0;
  int oversampler2xLatency = 0;
  int oversampler4xLatency = 0;
  double studioChainRate = 48000.0;
  // The rate the de-esser and the classic stage run at: the studio chain's last two stages, which
  // the vocal section runs at the base rate.
  double studioChainTailRate = 48000.0;
  std::atomic<int> oversamplingFactor{1};
  /** The decimating feed into the live analyser. */
  corvane::dsp::PitchFeedDecimator pitchFeed;
  // The decimated samples of one stretch of a block, and the input sample that completed each,
  // handed to the analyser together. One decimated sample comes from at least one input sample.
  static constexpr std::size_t kPitchFeedStretch = 1024;
  std::array<float, kPitchFeedStretch> pitchFeedSamples{};
  std::array<int, kPitchFeedStretch> pitchFeedIndices{};
  int lastKeyChoice = -1;
  int lastScaleChoice = -1;
  juce::CriticalSection prepareLock;
  std::atomic<bool> prepared{false};
  // Written by the chain every block, read by the timer: shared across threads, hence atomic.
  std::atomic<bool> audioRunning{false};
  std::atomic<int> protectorLookaheadSamples{0};

  //==================================================================================================
  // Voice learn

  /** Values of the seven learned parameters just before a learned result is applied. */
  struct PreLearnValues {
    float cleanup = 0.0f;
    float noiseFloor = 0.0f;
    float highPass = 0.0f;
    float targetLevel = 0.0f;
    float studioCharacter = 0.0f;
    float preampDrive = 0.0f;
    float optoAmount = 0.0f;
  } preLearnValues;
  std::atomic<bool> preLearnValuesSaved{false};
  std::atomic<bool> sourceLearnArmed{false};
  std::atomic<bool> sourceLearnStopRequest{false};
  std::atomic<bool> sourceLearnResultPending{false};
  std::atomic<bool> sourceLearnAutoApply{false};
  Generation sourceLearnGeneration;
  std::atomic<int> sourceLearnCompletedGeneration{0};
  std::atomic<int> sourceLearnState{0};
  std::atomic<float> sourceLearnProgress{0.0f};
  /** A voice learn's outcome: the source class with its confidence and the recommended values. */
  struct SourceLearnResult {
    std::atomic<int> profileIndex{0};
    std::atomic<float> confidence{0.0f};
    std::atomic<float> cleanup{20.0f};
    std::atomic<float> noiseFloorDb{-55.0f};
    std::atomic<float> targetLevelDb{-18.0f};
    std::atomic<float> highPassHz{65.0f};
    std::atomic<float> studioCharacter{55.0f};
    std::atomic<float> preampDrive{35.0f};
    std::atomic<float> optoAmount{40.0f};
  } sourceLearnResult;
  std::uint64_t sourceLearnWaited = 0;

  //==================================================================================================
  // Capture and take

  std::atomic<bool> captureBeginRequest{false};
  std::atomic<bool> captureArmed{false};
  std::atomic<bool> captureFinishRequest{false};
  Generation captureGeneration;
  std::atomic<int> captureFinishGeneration{0};
  std::atomic<int> captureTryLock{0};
  std::atomic<int> captureState{0};
  std::atomic<float> captureProgress{0.0f};
  std::atomic<float> capturedSeconds{0.0f};
  std::atomic<bool> captureFromFile{false};
  std::atomic<bool> captureLockout{false};
  int offlineRenderCount = -1;
  corvane::dsp::VocalMixPlan vocalMixPlan;
  // Set by the timer and the capture completion, read by the chain.
  std::atomic<bool> captureResultReady{false};
  std::vector<float> vocalTakeBuffer;
  // The chain appends samples and then publishes the length (release); the timer reads the
  // length (acquire) before it reads the samples.
  std::atomic<int> vocalTakeLength{0};
  std::atomic<bool> vocalTakeRecording{false};
  std::atomic<bool> vocalTakeFull{false};
  std::atomic<bool> vocalTakeReady{false};
  float planWeight = 0.0f;
  std::atomic<bool> captureStartSeen{false};
  std::atomic<bool> captureReachedEnd{false};
  std::atomic<std::int64_t> captureFileLengthSamples{0};
  std::atomic<int> captureProfile{0};
  bool captureLinkGuard = false;
  std::atomic<std::int64_t> capturedSampleCount{0};
  float levelerGainDb = 0.0f;

  //==================================================================================================
  // Mastering profile

  std::atomic<bool> masteringProfileActive{false};
  std::atomic<int> masteringProfileVersion{0};
  std::atomic<float> appliedPremixEnergyDb{0.0f};
  std::atomic<float> masteringProfileConfidence{0.0f};
  std::atomic<float> masteringPredictedPeakControlDb{0.0f};
  std::atomic<float> masteringProfileRelease{120.0f};
  std::atomic<float> masteringProfileTransient{0.8f};
  std::atomic<float> masteringProfileBassWeight{3.8f};
  std::atomic<float> masteringProfileWarmth{0.7f};
  std::atomic<float> masteringProfileFoundation{2.31f};
  // Written by the timer and the capture completion, read by the chain: atomic.
  std::atomic<bool> profileHitMapAvailable{false};

  //==================================================================================================
  // Music learn

  std::atomic<bool> musicLearnArmed{false};
  std::atomic<bool> musicLearnStopRequest{false};
  std::atomic<bool> musicLearnResultPending{false};
  Generation musicLearnGeneration;
  std::atomic<int> musicLearnApplyGeneration{0};
  std::atomic<int> musicLearnOutcome{0};
  std::atomic<int> musicLearnOutcomeCount{0};
  std::atomic<int> musicLearnState{0};
  std::atomic<float> musicLearnProgress{0.0f};
  std::atomic<int> detectedKey{-1};
  std::atomic<int> detectedMode{0};
  std::atomic<float> detectedBpm{0.0f};
  std::atomic<float> keyConfidence{0.0f};
  std::atomic<float> bpmConfidence{0.0f};
  std::uint64_t musicLearnWaited = 0;

  //==================================================================================================
  // Overall tempo, readouts and meters

  std::atomic<float> overallBpm{0.0f};
  std::atomic<float> overallBpmConfidence{0.0f};
  /** The live analyser's readout at the end of each block. */
  struct PitchReadout {
    std::atomic<float> pitchHz{0.0f};
    std::atomic<float> tempoBpm{0.0f};
    std::atomic<int> keyTonic{-1};
    std::atomic<float> confidence{0.0f};
  } pitchReadout;
  std::atomic<float> inputPeakDb{-72.0f};
  std::atomic<float> outputPeakDb{-72.0f};
  std::atomic<std::uint64_t> processedBlockCount{0};
  std::atomic<float> appliedShiftReadout{0.0f};
  std::atomic<float> latencyMs{0.0f};
  std::atomic<float> gainReductionDb{0.0f};
  MeterEngine inputMeter;
  MeterEngine outputMeter;

  //==================================================================================================
  // Smoothers, meter values and toggles

  corvane::dsp::GainRamp inputTrimGain{0.0f};
  corvane::dsp::GainRamp premixEnergyGain{0.0f};
  corvane::dsp::GainRamp masterMixAmount{0.0f};
  corvane::dsp::ToneShelves toneGains;  // low shelf, high shelf and air
  std::atomic<float> inputMeterDb{-72.0f};
  std::atomic<float> outputMeterDb{-72.0f};
  std::atomic<bool> monitorOriginalRequested{false};
  std::atomic<bool> renderMonitorEnabled{true};
  std::atomic<bool> gainMatchEnabled{false};
  corvane::dsp::GainRamp levelMatchGain{0.0f};
  corvane::dsp::LevelMatchWindow levelMatchWindow;
  float inputRmsDb = -120.0f;
  corvane::dsp::GainRamp outputGain{1.0f};  // `output`, ramped across each block from the last

  //==================================================================================================
  // Display feeds

  static constexpr int kAnalysisRingSize = 16384;
  // Samples the chain may write into the ring before it publishes their position.
  static constexpr int kAnalysisRingPublishInterval = 256;
  static constexpr int kWaveformColumns = 480;
  // The spectrum view reads the ring while the chain writes it: the samples are atomics too, and
  // the position is stored with release after them so a reader that loads it with acquire sees
  // every sample behind it; the samples are stored with release as well, so a reader that sees an
  // overwritten cell also sees the position published before it.
  std::array<std::atomic<float>, kAnalysisRingSize> analysisRing{};
  std::atomic<std::uint64_t> analysisRingWritePosition{0};
  std::atomic<double> analysisRingSampleRate{48000.0};
  // Measured and matched pitch behaviour of the reference, for the correction settings.
  std::atomic<float> referencePitchMedianCents{0.0f};
  std::atomic<float> referencePitchMedianSlew{0.0f};
  std::atomic<float> referencePitchVoicedFraction{0.0f};
  std::atomic<float> referenceChartMedianCents{0.0f};
  std::atomic<float> referenceChartMedianSlew{0.0f};
  struct WaveformColumns {
    std::array<std::atomic<float>, kWaveformColumns> peak{};
    std::array<std::atomic<float>, kWaveformColumns> lowest{};
    std::array<std::atomic<float>, kWaveformColumns> highest{};
  } waveformColumns;
  std::atomic<int> waveformColumnIndex{0};
  int waveformColumnLength = 200;
  struct WaveformColumnAccumulator {
    int sampleCount = 0;
    float peak = 0.0f;
    float lowest = 0.0f;
    float highest = 0.0f;
  } waveformColumnAccumulator;

  //==================================================================================================
  // File playback

  juce::TimeSliceThread fileReadThread{"corvane file read"};
  juce::AudioTransportSource transportSource;
  std::unique_ptr<juce::AudioFormatReaderSource> fileReaderSource;
  juce::AudioBuffer<float> fileBlockBuffer;
  std::atomic<bool> fileLoaded{false};
  // Set by the import on the message thread, read by the chain: atomic.
  std::atomic<int> fileChannelCount{0};

  //==================================================================================================
  // Registry and auto-listen

  corvane::session::PresenceSlot* presenceSlot = nullptr;
  float voicedActivity = 0.0f;
  int presenceTickCount = 0;
  bool autoListenArmed = true;
  float autoListenLoudSeconds = 0.0f;
  float autoListenQuietSeconds = 0.0f;
  std::atomic<int> detectedInputKind{0};

  //==================================================================================================
  // Export support (ExportSupport.cpp)

  /** While set, the chain runs the spectral match with its settings disabled and does not reset it
      for a switch change, so that an export's whole-source pass measures the source and corrects
      nothing. Plain stores: only the export's measuring pass sets it, on its private instance,
      while no block runs (its section pipeline drained, whose hand-offs order the store before
      every section's next read), and clears it when the pass ends. */
  bool spectralMatchAnalysisMode = false;

  /** How far an export's blocks must run: the whole chain for the written file, or only up to the
      stage a measuring pass reads (the spectral match, or the loudness target's measurement). Every
      pass ends in a reset of the chain, so nothing behind that stage reaches the file. */
  enum class OfflineReach { file, spectralMeasurement, loudnessMeasurement };

  /** While set, the chain leaves out what no export reads: the meters, the peak, gain-reduction and
      pitch readouts, the analysis ring and the waveform columns, the live analyser's pitch tracking
      (its tempo still runs for the timing humaniser) while no learn or capture reads the pitch, the
      reference measurement's pitch statistics, and every stage behind `offlineReach`. The written
      file is the same bytes either way. Plain members, like `spectralMatchAnalysisMode`: only an
      export sets them, on its private instance, while no block runs; a live instance never does. */
  bool leaveOutUnreadWork = false;
  OfflineReach offlineReach = OfflineReach::file;

  /** The spectral match's record for the chain and the export's passes; `enabled` is the caller's. */
  [[nodiscard]] static corvane::dsp::ReferenceMatchStage::Settings spectralMatchSettings(bool enabled) noexcept;

  /** Hands an export's private instance to the one thread that renders it: stops its housekeeping
      timer and its reference-analysis thread (a non-realtime instance analyses its reference
      inline), so that nothing else acts on its chain until it is destroyed. Message thread, after
      `prepareToPlay`. The chain then runs on the export's section threads (the threading contract
      above `runFrontSection`), each section on one thread at a time; besides them, the inline
      reference measurement reads the full reference buffer on worker threads of its own while the
      master section's thread waits for them inside the same block, so the buffer is never written
      meanwhile. */
  void reserveForOfflineRender();
  /** Whether the 50 ms housekeeping timer runs. */
  [[nodiscard]] bool housekeepingTimerRunning() const noexcept;

 private:
  static BusesProperties defaultBuses();
  void timerCallback() override;
  void parameterChanged(const juce::String& parameterID, float newValue) override;
  // Tests drive the timer's tick directly instead of waiting for it.
  friend class ProcessorTimerTestAccess;

  // The tests and the probe's render command drive the timer through this; each program that needs
  // it defines it once.
  friend struct ProcessorInternals;

  // Lifecycle (PluginProcessor.cpp).
  void restartActiveLearns() noexcept;
  /** The oversampling factor (1, 2 or 4) the `oversample` choice asks for. */
  [[nodiscard]] int chosenOversamplingFactor() const noexcept;

  // Live learn (LiveLearn.cpp).
  /** What a learn's request asks of its audio-thread side. */
  enum class LearnRequest { listen, stop };
  /** The request side of a voice learn, which its start, its cancel and the end for new settings
      share: a new generation, the flags, the progress and the state, and with `clearResult` the
      published class and confidence. */
  void requestSourceLearn(LearnRequest request, bool autoApply, bool clearResult) noexcept;
  /** The same for a music learn, whose readouts (key, mode, tempo and their confidences) it always
      clears; the new request's generation. */
  int requestMusicLearn(LearnRequest request) noexcept;
  void clearWaveformColumns() noexcept;
  [[nodiscard]] float inputTrimTargetGain() const noexcept;
  [[nodiscard]] float outputTargetGain() const noexcept;
  [[nodiscard]] double premixEnergyOffsetDb(const RoutingSnapshot& snapshot) const noexcept;

  // The chain's steps, in the order `processAudioBlock` runs them (its opening comment lists the
  // whole chain); each section's file holds its own steps and helpers.
  // Chain frame (ChainFrame.cpp).
  void readTransportAndHost(BlockContext& context) noexcept;
  void prepareInput(BlockContext& context) noexcept;
  void alignDryWithOversampledPath(BlockContext& context) noexcept;
  void runMasterControls(BlockContext& context) noexcept;
  /** Measures the level match over fixed windows and applies its gain, sample by sample. */
  void runLevelMatch(BlockContext& context) noexcept;
  void publishBlock(const BlockContext& context) noexcept;
  /** The block's work buffers: its own, or the processor's. */
  [[nodiscard]] BlockWork& workOf(const BlockContext& context) noexcept {
    return context.work != nullptr ? *context.work : ownWork;
  }

  // Feeds (ChainFeeds.cpp).
  void clearVocalPlanGainState() noexcept;
  void runFeedsBeforeSettings(BlockContext& context) noexcept;
  void runFeedsAfterPremix(BlockContext& context) noexcept;
  void renderSegment(BlockWork& work, juce::AudioBuffer<float>& buffer, int startSample, int numSamples,
                     bool bypassed) noexcept;
  /** What the learn and capture feeds read: the pre-conditioning copy when it was made, else the block. */
  struct FeedSource {
    const juce::AudioBuffer<float>* buffer = nullptr;
    int channels = 0;
    int count = 0;
  };
  [[nodiscard]] FeedSource feedSource(const BlockContext& context) noexcept;
  void computeBassHitGains(BlockContext& context) noexcept;
  void feedVoiceLearn(const FeedSource& source) noexcept;
  void feedMusicLearn(const FeedSource& source) noexcept;
  void applyCorrectionSettings() noexcept;
  void runCaptureFeed(const BlockContext& context, const FeedSource& source) noexcept;
  void applyVocalPlanGains(const BlockContext& context, int count) noexcept;
  void runPitchFeed(const BlockContext& context) noexcept;
  // Whether this block's learns and capture advance: no file loaded, or the file is playing.
  bool liveFeedsOn = false;
  friend struct ChainFeedsTestAccess;
  // Vocal section (VocalSection.cpp).
  /** The conditioner's and the expander's settings, and the pre-mix switch (front section). */
  void applyPremixSettings(BlockContext& context) noexcept;
  void runPremix(BlockContext& context) noexcept;
  /** The whole studio chain over the block: its head (studio section) and tail (vocal section),
      each of which sets the settings of the stages it runs. */
  void runStudioChain(BlockContext& context) noexcept;
  void runVocalCharacter(BlockContext& context) noexcept;
  /** The vocal-character engine's controls from the parameters. */
  [[nodiscard]] aurelle::Parameters aurelleParameters() const noexcept;
  void runTimingHumaniser(BlockContext& context) noexcept;
  friend class VocalSectionTest;
  /** The settings records `updateStudioChainTargets` hands out, as one value. */
  struct StudioChainTargets {
    corvane::dsp::StudioVocalChainSettings studioChain;
    corvane::dsp::VocalDynamicsV2Settings vocalDynamics;
    corvane::dsp::ClassicAnalogStageSettings classicAnalog;
    corvane::dsp::MasterBassStageSettings masterBass;
    corvane::dsp::SpatialImagerSettings spatialImager;
    corvane::dsp::DeEsserSettings deEsser;
    corvane::dsp::SideHarmonicEnhancer::Mode sideHarmonics = corvane::dsp::SideHarmonicEnhancer::Mode::Off;
  };
  [[nodiscard]] StudioChainTargets studioChainTargets(const RoutingSnapshot& snapshot) const noexcept;
  void applyStudioChainTargets(const RoutingSnapshot& snapshot) noexcept;
  /** The part of the targets whose stages the studio and vocal sections own, and the stereo
      section's part. */
  void applyVocalStageTargets(const StudioChainTargets& targets) noexcept;
  void applyStereoStageTargets(const StudioChainTargets& targets) noexcept;
  /** The studio chain's first two stages; its de-esser and classic stage. */
  void applyStudioHeadTargets(const StudioChainTargets& targets) noexcept;
  void applyStudioTailTargets(const StudioChainTargets& targets) noexcept;
  void runStudioChainHead(BlockContext& context, const StudioChainTargets& targets) noexcept;
  void runStudioChainTail(BlockContext& context, const StudioChainTargets& targets) noexcept;
  /** The de-esser and the classic stage at `rate`, restarted when it changed. */
  void runStudioChainLastStages(std::span<float> left, std::span<float> right, double rate,
                                const StudioChainTargets& targets) noexcept;
  void applyOverdriveSettings() noexcept;
  // Master section (MasterSection.cpp).
  /** The loudness matcher's settings (stereo section). */
  void applyMatcherSettings(BlockContext& context) noexcept;
  void applyMasterSettings(BlockContext& context) noexcept;
  void runMasterBass(BlockContext& context) noexcept;
  void runWidthAndGlue(BlockContext& context) noexcept;
  void runStereoStages(BlockContext& context) noexcept;
  void runPremixEnergyAndMatch(BlockContext& context) noexcept;
  void runReferenceAndSpectralMatch(BlockContext& context) noexcept;
  void runOutputStages(BlockContext& context) noexcept;
  friend struct MasterSectionTestAccess;

  JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CorvaneMelodrixAudioProcessor)
};
