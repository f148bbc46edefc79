#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace corvane::io {

/** The export formats, in the order the export menu offers them. */
enum class OutputFormat : int { wav = 0, aiff = 1, flac = 2, oggVorbis = 3, mp3 = 4, admBwf = 5 };

/** True for the formats whose encoder changes the samples (MP3, Ogg-Vorbis): their files hold a
    ceiling only when checked after decoding. */
[[nodiscard]] constexpr bool isLossy(OutputFormat format) noexcept {
  return format == OutputFormat::mp3 || format == OutputFormat::oggVorbis;
}

/** A new JUCE format object for the four plain PCM formats; null for MP3, ADM BW64 and anything else. */
[[nodiscard]] std::unique_ptr<juce::AudioFormat> makeOutputFormat(OutputFormat format);

/** A channel count as the refusals name it: "1 channel", "6 channels". */
[[nodiscard]] juce::String channelsText(int numChannels);

/** Why `format` cannot be written with this channel count and sample rate, as its writer is built
    here, saying what the format takes and what the source has ("MP3 takes mono or stereo; this
    source has 6 channels."); empty when it can. Checked before any export work starts, so that a
    source the writer would refuse never costs a render. */
[[nodiscard]] juce::String formatLimitRefusal(OutputFormat format, int numChannels, double sampleRate);

}  // namespace corvane::io
