#include "io/OutputFormat.h"

#include <cmath>
#include <cstdint>

namespace corvane::io {

namespace {

// What the writers accept, found by asking each library as it is built and called here (24 bits,
// the first quality choice). LAME encodes one or two channels and resamples any other rate to one
// MP3 has, so only its channel count is refused.
constexpr int kMp3MaxChannels = 2;
// libFLAC: eight channels. The framework's writer keeps the encoder's streamable subset, whose
// frame headers hold a rate above 65535 Hz only in whole tens of hertz, up to 655350 Hz.
constexpr int kFlacMaxChannels = 8;
constexpr double kFlacMaxRateAnyHz = 65535.0;
constexpr double kFlacMaxRateHz = 655350.0;
// libvorbis: 255 channels; its encoder set-ups end at 200 kHz.
constexpr int kVorbisMaxChannels = 255;
constexpr double kVorbisMaxRateHz = 200000.0;
// WAV: the 16-bit block-size field holds 3 bytes per channel, and the framework writes the bytes
// per second as a signed 32-bit value.
constexpr int kWavMaxChannels = 65535 / 3;
constexpr double kWavMaxBytesPerSecond = 2147483647.0;
// AIFF: the channel count is a signed 16-bit field.
constexpr int kAiffMaxChannels = 32767;
// ADM BW64: one object per channel, as many as the document's track numbering allows.
constexpr int kAdmMaxChannels = 118;
constexpr double kAdmRateHz = 48000.0;

/** 44100 reads "44.1 kHz", 768000 "768 kHz", 200001 "200.001 kHz". */
juce::String rateText(double sampleRate) {
  auto text = juce::String(sampleRate / 1000.0, 3);
  if (text.containsChar('.')) text = text.trimCharactersAtEnd("0").trimCharactersAtEnd(".");
  return text + " kHz";
}

juce::String tooManyChannels(const juce::String& format, int maxChannels, int numChannels) {
  return format + " takes 1 to " + juce::String(maxChannels) + " channels; this source has " +
         channelsText(numChannels) + ".";
}

}  // namespace

juce::String channelsText(int numChannels) {
  return juce::String(numChannels) + (numChannels == 1 ? " channel" : " channels");
}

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

juce::String formatLimitRefusal(OutputFormat format, int numChannels, double sampleRate) {
  // A source without audio is the reader's to report, not a format's.
  if (numChannels < 1 || !(sampleRate > 0.0)) return {};
  const juce::String source = "; this source is " + rateText(sampleRate) + ".";
  switch (format) {
    case OutputFormat::mp3:
      if (numChannels > kMp3MaxChannels)
        return "MP3 takes mono or stereo; this source has " + channelsText(numChannels) + ".";
      return {};
    case OutputFormat::flac: {
      if (numChannels > kFlacMaxChannels) return tooManyChannels("FLAC", kFlacMaxChannels, numChannels);
      const bool wholeTens = std::fmod(sampleRate, 10.0) == 0.0;
      if (sampleRate > kFlacMaxRateHz || (sampleRate > kFlacMaxRateAnyHz && !wholeTens))
        return "FLAC takes sample rates up to 655.35 kHz, above 65.535 kHz only in whole tens of hertz" + source;
      return {};
    }
    case OutputFormat::oggVorbis:
      if (numChannels > kVorbisMaxChannels) return tooManyChannels("Ogg-Vorbis", kVorbisMaxChannels, numChannels);
      if (sampleRate > kVorbisMaxRateHz) return "Ogg-Vorbis takes sample rates up to 200 kHz" + source;
      return {};
    case OutputFormat::wav: {
      if (numChannels > kWavMaxChannels) return tooManyChannels("WAV", kWavMaxChannels, numChannels);
      const double maxRate = std::floor(kWavMaxBytesPerSecond / (3.0 * numChannels));
      if (sampleRate > maxRate)
        return "WAV takes sample rates up to " + rateText(maxRate) + " with " + channelsText(numChannels) + source;
      return {};
    }
    case OutputFormat::aiff:
      if (numChannels > kAiffMaxChannels) return tooManyChannels("AIFF", kAiffMaxChannels, numChannels);
      return {};
    case OutputFormat::admBwf:
      if (numChannels > kAdmMaxChannels)
        return "ADM BWF takes 1 to 118 channels, one object each; this source has " + channelsText(numChannels) + ".";
      if (std::abs(sampleRate - kAdmRateHz) > 1e-6)
        return "ADM BWF export requires a 48 kHz source. Convert the source to 48 kHz first.";
      return {};
  }
  return {};
}

}  // namespace corvane::io
