#pragma once

// An MP3 encoder starts its stream late (its own delay, then the decoder's) and fills the last
// frame with padding. Encoders that know this write both figures into the information frame that
// opens the file (the Xing or "Info" frame and the LAME tag after it), so that a reader can give
// back exactly the samples that were encoded. This reads those figures.

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

namespace corvane::io {

class Mp3GaplessHeader {
 public:
  /** The delay every standard MPEG layer III decoder adds on top of the encoder's own delay. */
  static constexpr int kDecoderDelay = 529;

  /** The header of the MP3 stream in `in`, read from its start (after any ID3v2 tag); none when
      the first frame carries no information frame with a frame count, or its tag is not from an
      encoder whose delay and padding fields are known to be filled in (LAME and FFmpeg's). */
  [[nodiscard]] static std::optional<Mp3GaplessHeader> read(juce::InputStream& in);
  [[nodiscard]] static std::optional<Mp3GaplessHeader> read(const juce::File& file);

  /** The samples a decoder delivers before the first encoded one: the encoder's delay plus the
      decoder's own. */
  [[nodiscard]] std::int64_t leadingFrames() const { return encoderDelay_ + kDecoderDelay; }

  /** The number of samples that were encoded: the stream's frames less the encoder's delay and
      padding. */
  [[nodiscard]] std::int64_t sourceFrames() const { return sourceFrames_; }

  [[nodiscard]] int encoderDelay() const { return encoderDelay_; }
  [[nodiscard]] int encoderPadding() const { return encoderPadding_; }
  [[nodiscard]] int samplesPerFrame() const { return samplesPerFrame_; }

 private:
  Mp3GaplessHeader(int delay, int padding, int samplesPerFrame, std::int64_t sourceFrames)
      : encoderDelay_(delay),
        encoderPadding_(padding),
        samplesPerFrame_(samplesPerFrame),
        sourceFrames_(sourceFrames) {}

  int encoderDelay_ = 0;
  int encoderPadding_ = 0;
  int samplesPerFrame_ = 0;
  std::int64_t sourceFrames_ = 0;
};

}  // namespace corvane::io
