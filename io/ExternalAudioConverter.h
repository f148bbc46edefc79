#pragma once

// The last resort of the reader chain: the `ffmpeg` program on the executable search path decodes
// the file into a temporary 32-bit float WAV file, which is then read with the framework's WAV
// reader. The temporary file lives in a private folder of this process and exactly as long as the
// reader returned for it.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <string>
#include <vector>

namespace corvane::io {

class ExternalAudioConverter {
 public:
  /** Ten minutes: long enough for hours of audio, short enough that a hung converter gives up. */
  static constexpr int kTimeoutMs = 600000;

  /** Converts `input` and returns a reader that owns the temporary file and deletes it when it is
      destroyed; null on any failure (program missing, non-zero exit, ended by a signal, timed out,
      stopped because the calling thread was asked to exit, or an unusable result), in which case no
      temporary file and no child process is left. Blocks the calling thread while it runs. */
  static std::unique_ptr<juce::AudioFormatReader> convert(const juce::File& input, int timeoutMs = kTimeoutMs);

  /** True for a reader `convert` returned: one that reads a converted temporary file. */
  [[nodiscard]] static bool isConvertedReader(const juce::AudioFormatReader& reader);

  /** The converter's argument vector, program name first. `-rf64 auto` lets a decoded stream above
      4 GiB grow into an RF64 file instead of being cut at the WAV size limit. */
  static std::vector<std::string> arguments(const std::string& inputPath, const std::string& outputPath);

  /** This process's private folder for converted files (mode 0700, made on first use inside the
      system's temporary folder, removed when the process ends); empty when it cannot be made. */
  static juce::File temporaryFolder();
};

}  // namespace corvane::io
