#pragma once

// The whole-file capture's body, headless: reads an imported file once through private analysers
// (source class, key and tempo, levelling curve, bass-hit map; the mastering measurement for a full
// mix; the event gain plan for a vocal) and fills an OfflineCaptureResult. It touches no member of
// the live processor; `applyResult`, on the message thread, installs the result afterwards.

#include <juce_core/juce_core.h>

#include "jobs/JobControl.h"
#include "processor/PluginProcessor.h"

namespace corvane::io {

class CaptureJob {
 public:
  using Result = CorvaneMelodrixAudioProcessor::OfflineCaptureResult;

  static constexpr int kBlockFrames = 8192;
  /** The longest source the leveller and the hit map can hold. */
  static constexpr double kMaxSourceSeconds = 1800.0;

  /** What the completion did with a result, for the editor's notice. */
  struct Outcome {
    bool applied = false;     // the result is installed and the file plays from its start
    bool showNotice = false;  // false after a cancel: nothing is shown
    bool isError = false;
    juce::String notice;
  };

  /** The capture profile now: `capture_source` rounded (halves away from zero) and clamped to 0..7;
      without that parameter, 1 when `capture_mode` is on, else 0. */
  [[nodiscard]] static int currentCaptureProfile(const CorvaneMelodrixAudioProcessor& processor);
  /** The smallest power of two that brings the rate to 24 kHz or below. */
  [[nodiscard]] static int decimationFor(double sampleRate) noexcept;

  CaptureJob(juce::File source, int captureProfile);

  /** The whole analysis on the calling thread. The outcome is left in `result()`. */
  void run(const JobControl& control);

  [[nodiscard]] Result& result() noexcept { return result_; }

  /** Installs a finished capture into `processor` (message thread): the capture state is reset, the
      profile's settings applied, the levelling curve, gain plan and hit map moved in under the
      callback lock, key and tempo published, and the loaded file played from its start. A failed
      or outdated result changes nothing and is reported as an error; a cancelled one is not
      reported at all. */
  [[nodiscard]] static Outcome applyResult(CorvaneMelodrixAudioProcessor& processor, Result&& result,
                                           bool userCancelled);

 private:
  juce::File sourceFile;
  int captureProfile;
  Result result_;
};

}  // namespace corvane::io
