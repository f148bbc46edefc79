#include "io/OutputFormat.h"

namespace corvane::io {

std::unique_ptr<juce::AudioFormat> makeOutputFormat(OutputFormat format) {
  switch (format) {
    case OutputFormat::wav:
      return std::make_unique<juce::WavAudioFormat>();
    case OutputFormat::aiff:
      return std::make_unique<juce::AiffAudioFormat>();
    case OutputFormat::flac:
      return std::make_unique<juce::FlacAudioFormat>();
    case OutputFormat::oggVorbis:
      return std::make_unique<juce::OggVorbisAudioFormat>();
    case OutputFormat::mp3:
    case OutputFormat::admBwf:
      break;
  }
  return nullptr;
}

}  // namespace corvane::io
