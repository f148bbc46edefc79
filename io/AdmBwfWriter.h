#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "io/ReplacementFile.h"

namespace corvane::io {

/** Writes an ADM Broadcast Wave file: a BW64 container (ds64, fmt, bext, chna, data, axml) holding
    24-bit PCM at 48 kHz, one mono object track per source channel, 1 to 118 of them, described by an
    audio definition model document. The file is built beside the target and renamed over it only by a
    successful finalise; a writer destroyed unfinished leaves no file and an existing target untouched. */
class AdmBwfWriter {
 public:
  static constexpr int kMaxTracks = 118;

  /** Opens the output and writes everything up to the "data" chunk header; null with `error` set. */
  [[nodiscard]] static std::unique_ptr<AdmBwfWriter> create(const juce::File& target, int trackCount,
                                                            juce::String programmeName, juce::String& error);

  ~AdmBwfWriter();
  AdmBwfWriter(const AdmBwfWriter&) = delete;
  AdmBwfWriter& operator=(const AdmBwfWriter&) = delete;

  /** Appends samples [firstSample, firstSample + numSamples) of the first trackCount channels. */
  bool write(const juce::AudioBuffer<float>& buffer, int firstSample, int numSamples, juce::String& error);

  /** Pads the data, appends the model document, fills in the sizes, closes and moves the file in place. */
  bool finalise(juce::String& error);

  [[nodiscard]] std::int64_t framesWritten() const noexcept { return frameCount; }

 private:
  AdmBwfWriter(const juce::File& target, int tracks, juce::String name);

  bool writeChunkHeader(const char* id, std::uint32_t length, juce::String& error);
  bool writeBytes(const void* bytes, std::size_t length, juce::String& error);
  [[nodiscard]] std::string buildDocument() const;

  juce::File targetFile;
  int trackCount = 0;
  juce::String programmeName;
  std::unique_ptr<juce::FileOutputStream> stream;
  std::int64_t ds64PayloadPosition = 0;
  std::int64_t frameCount = 0;
  std::int64_t dataByteCount = 0;
  bool finalised = false;
  ReplacementFile replacement;
  std::vector<std::uint8_t> scratch;  // one block's converted samples, reused across writes
};

}  // namespace corvane::io
