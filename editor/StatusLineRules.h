#pragma once
// The status line's rules: what one timer tick shows in the editor's status label, built from the
// values that tick read. Everything here is a pure function of plain values except
// `applyStatusLine`, which writes a built line into the label; the editor's timer gathers the
// inputs, calls `buildStatusLine`, and applies what it returns.
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

namespace corvane::editor {

//==================================================================================================
// Inputs the status line shares with the rest of the tick

// The states the processor publishes for each learn (`sourceLearnState`, `musicLearnState`; 0 is
// idle) and for the capture (`captureState`; 0 is idle).
inline constexpr int kLearnArmed = 1;    // waiting for input
inline constexpr int kLearnRunning = 2;  // measuring
inline constexpr int kLearnDone = 3;
inline constexpr int kLearnGivenUp = 4;  // ended without a usable result
inline constexpr int kCapturing = 1;
inline constexpr int kCaptured = 2;

/** What the tick knows of the imported file and the transport. */
struct FileState {
  bool standalone = false;        // the editor runs inside the standalone application
  bool fileImported = false;      // the editor's `importedFile` holds a path
  bool fileLoaded = false;        // the processor's `fileLoaded`
  bool transportPlaying = false;  // the processor's transport source plays
};

/** Where the audio comes from this tick. */
struct SourceFlags {
  bool fileMode = false;    // the standalone application with an imported file
  bool filePlays = false;   // file mode, a file loaded and the transport playing
  bool audioFlows = false;  // live input, or the file plays
};

[[nodiscard]] SourceFlags sourceFlags(const FileState& file) noexcept;

/** The processor's automatic listening, as the status line names it: "AUTO-DETECTED VOICE | " for
    1, "AUTO-DETECTED MUSIC | " for 2, empty otherwise. */
[[nodiscard]] juce::String inputKindPrefix(int detectedInputKind);

inline constexpr float kSilenceThresholdDb = -66.0f;  // an input at or below this counts as silent
inline constexpr int kMostSilenceTicks = 300;         // the count stops here (about 9.9 s)
inline constexpr int kNoInputSignalTicks = 91;        // about 3 s of silence turns the line red

/** The silence count after one tick: one more (at most 300) while the input meter reads -66 dB or
    less, else 0. */
[[nodiscard]] int countSilence(int silenceTicks, float inputMeterDb) noexcept;

//==================================================================================================
// Colours

/** The five colours a status line can take. */
enum class StatusColour { amber, sage, green, red, grey };

/** The colour opaque, as a rule or notice chooses it. */
[[nodiscard]] juce::Colour statusColourValue(StatusColour colour) noexcept;

/** A lowercase name ("amber"), for tools and test output. */
[[nodiscard]] const char* statusColourName(StatusColour colour) noexcept;

/** The label's three colours for a status colour: text opaque, outline at alpha 0xB8, background
    at 0x24 for red and 0x12 otherwise. */
struct StatusLabelColours {
  juce::Colour text;
  juce::Colour outline;
  juce::Colour background;
};

[[nodiscard]] StatusLabelColours statusLabelColours(StatusColour colour) noexcept;

//==================================================================================================
// Transient notice

inline constexpr int kStatusNoticeTicks = 120;  // about 4 s at the timer's 33 ms

/** The pending transient notice: the editor's `statusNoticeText`, `statusNoticeIsError` and
    `statusNoticeTicks`. */
struct StatusNotice {
  juce::String text;
  bool isError = false;
  int ticks = 0;  // timer ticks for which the notice still holds the line

  /** What `showStatusNotice` stores: the text holds the line for the next 120 ticks, replacing
      any notice still pending. */
  [[nodiscard]] static StatusNotice posted(const juce::String& text, bool isError) {
    return {text, isError, kStatusNoticeTicks};
  }
};

//==================================================================================================
// The status step

/** Everything one tick reads for the status line. Processor values are its published members as
    loaded this tick; parameter values are plain values, absent when the id is not in the layout. */
struct StatusInputs {
  FileState file;
  int detectedInputKind = 0;  // 0 undecided, 1 voice, 2 music
  int silenceTicks = 0;       // the editor's count after this tick's `countSilence`
  float inputMeterDb = -72.0f;
  bool importedFileCaptured = false;  // the editor's flag, set by a whole-file capture

  int captureState = 0;  // 0 idle, 1 capturing, 2 captured
  float capturedSeconds = 0.0f;

  int sourceLearnState = 0;  // 0 idle, 1 armed, 2 learning, 3 done, 4 given up
  float sourceLearnProgress = 0.0f;
  int sourceLearnProfile = 0;          // `sourceLearnResult.profileIndex`, a `SourceProfile`
  float sourceLearnConfidence = 0.0f;  // `sourceLearnResult.confidence`
  float gainReductionDb = 0.0f;

  int musicLearnState = 0;  // as `sourceLearnState`
  float musicLearnProgress = 0.0f;
  juce::String musicKeyText;  // the processor's `musicKeyText()` as it returns it
  float detectedBpm = 0.0f;
  float keyConfidence = 0.0f;
  float bpmConfidence = 0.0f;

  bool masteringProfileActive = false;
  int masteringProfileVersion = 0;
  float appliedPremixEnergyDb = 0.0f;

  float outputCeilingDb = 0.0f;               // `output_ceiling`
  std::optional<float> loudnessTargetEnable;  // `loudness_target_enable`
  std::optional<float> spectralMatchEnable;   // `spectral_match_enable`
  std::optional<float> deEssFrequencyHz;      // `deess_freq`

  StatusNotice notice;  // the notice pending before this tick
};

/** The de-ess frequencies the three buttons stand for, lowest first. */
inline constexpr std::array<double, 3> kDeEssFrequenciesHz{4000.0, 6000.0, 8000.0};

/** Which of `kDeEssFrequenciesHz` lies nearest to `frequencyHz`; on a tie the lower one. */
[[nodiscard]] int nearestDeEssBand(double frequencyHz) noexcept;

/** What the tick applies. */
struct StatusLine {
  juce::String text;  // also the label's accessibility description
  StatusColour colour = StatusColour::grey;
  /** Toggle states of the 4K, 6K and 8K buttons, set without notification; absent when
      `deess_freq` is missing (or not a number), and then the buttons are left as they are. */
  std::optional<std::array<bool, 3>> deEssLamps;
  int noticeTicks = 0;  // the new value of the editor's `statusNoticeTicks`
};

/** One tick's status line: the first matching rule's text and colour, the whole-source hints, the
    de-ess lamps, and the pending notice where it may cover the line (counted down either way). */
[[nodiscard]] StatusLine buildStatusLine(const StatusInputs& in);

/** Writes a built line into the status label: the text without notification, the three colours
    and the accessibility description, each only when it differs from what the label holds (so an
    unchanged line repaints nothing). The accessibility title is left to the label's owner.
    Returns whether anything changed. */
bool applyStatusLine(juce::Label& label, const StatusLine& line);

}  // namespace corvane::editor
