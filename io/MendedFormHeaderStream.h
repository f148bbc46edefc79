#pragma once

// Some writers leave the size of a WAV file's RIFF form (or an AIFF file's FORM) too small, for
// instance when they were stopped before finishing the header, while the chunks and the samples
// behind it are whole. The framework's readers stop at the stated end of the form and so find no
// samples, and the file would read as empty. Other readers take such a file to the end, and so does
// this: the stream presents the form's size as reaching the end of the file.

#include <juce_core/juce_core.h>

#include <array>
#include <memory>

#include "io/PcmContainer.h"

namespace corvane::io {

class MendedFormHeaderStream final : public juce::InputStream {
 public:
  /** `file` as a stream: mended when its form is too small to hold its sample data's chunk header
      and the chunks from the start of the form lead to that chunk within the file; the file as it
      is otherwise. Null when the file cannot be opened. */
  [[nodiscard]] static std::unique_ptr<juce::InputStream> open(const juce::File& file, PcmContainer container);

  juce::int64 getTotalLength() override { return source_->getTotalLength(); }
  bool isExhausted() override { return source_->isExhausted(); }
  int read(void* destBuffer, int maxBytesToRead) override;
  juce::int64 getPosition() override { return source_->getPosition(); }
  bool setPosition(juce::int64 newPosition) override { return source_->setPosition(newPosition); }

 private:
  MendedFormHeaderStream(std::unique_ptr<juce::InputStream> source, std::array<char, 4> sizeField)
      : source_(std::move(source)), sizeField_(sizeField) {}

  std::unique_ptr<juce::InputStream> source_;
  std::array<char, 4> sizeField_{};  // the mended size, as the file would hold it
};

}  // namespace corvane::io
