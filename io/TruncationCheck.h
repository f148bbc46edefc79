#pragma once

// The framework's FLAC, WAV and AIFF readers trust the length in the file's header and, where the
// audio stops short of it, deliver silence without a word. A file cut short (an interrupted copy,
// download or recording) is therefore checked here before it is accepted.

#include <juce_audio_formats/juce_audio_formats.h>

#include "io/PcmContainer.h"

namespace corvane::io {

/** True when the last frame the FLAC header promises can be found and decoded, or when the header
    states no length (then the reader counts the frames itself); false for a file cut short or one
    whose header cannot be read. Reads a few blocks near the end, not the whole file. */
[[nodiscard]] bool flacStreamReachesStatedEnd(const juce::File& file);

/** True when the first frame of the FLAC file decodes cleanly with the channel count and bit depth
    its STREAMINFO states. The framework's reader believes STREAMINFO alone: eight channels stated
    over stereo frames read as eight channels of silence, and a bit depth stated too low scales
    every sample wrongly. Reads the metadata and one frame. */
[[nodiscard]] bool flacFramesMatchStreamInfo(const juce::File& file);

/** The number of whole frames a WAV (RIFF, RF64) or AIFF file really holds after the start of its
    sample data, given the reader the framework opened it with; -1 when the sample data cannot be
    found. Only the chunk headers are read. */
[[nodiscard]] juce::int64 pcmFramesPresent(const juce::File& file, const juce::AudioFormatReader& reader,
                                           PcmContainer container);

/** False when a chunk of a WAV (RIFF, RF64) or AIFF file other than its samples claims more bytes
    than the file holds: the framework reads some chunks whole, allocating what the header claims,
    so a small file claiming gigabytes would cost that much time and memory before it failed. True
    for anything else, including a file cut short in its samples. Only the chunk headers are read. */
[[nodiscard]] bool pcmChunksFitFile(const juce::File& file, PcmContainer container);

}  // namespace corvane::io
