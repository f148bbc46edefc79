#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

#include "io/ConvertResult.h"
#include "io/Mp3Encoder.h"
#include "io/OutputFormat.h"

namespace corvane::io {

/** What to write and how. */
struct ConvertOptions {
  OutputFormat format = OutputFormat::wav;
  int mp3BitrateKbps = 320;                 // clamped to 64 .. 320
  int skipSamples = 0;                      // processed frames dropped at the start (the render's latency)
  double ceilingDbfs = -1.0;                // linked sample ceiling; finite and at most 0
  std::optional<double> verifyCeilingDbtp;  // decoded true-peak limit; absent: no check
  BlockRenderer process;                    // may be empty
  ProgressReporter progress;                // may be empty
};

/** Turns a source audio file into an export file block by block: optional render, latency skip,
    end fade, linked ceiling, then the chosen format's writer. With a verify ceiling the finished
    file is decoded and, while its true peak is above the ceiling, encoded again lower (at most four
    encodings). Never throws; every outcome is a ConvertResult. An existing target is replaced only
    by a complete, checked file. */
class AudioFileConverter {
 public:
  /** The file extension without a dot: "aiff", "flac", "ogg", "mp3", else "wav". */
  [[nodiscard]] static juce::String extensionFor(OutputFormat format);

  [[nodiscard]] static ConvertResult convert(const juce::File& source, const juce::File& target,
                                             const ConvertOptions& options);
};

}  // namespace corvane::io
