#pragma once

// The one way this program opens an audio file for reading: the framework's readers first, then the
// program's MPEG-4 reader, then the external converter for MP3, MPEG-4 and ADTS AAC files nothing
// else opened. Every caller gets an ordinary reader, or none and an error text.

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

#include "io/AdmBwfWriter.h"

namespace corvane::io {

/** A file stating more channels than any writer takes, or none, is refused as corrupt. */
inline constexpr int kMaxReadableChannels = AdmBwfWriter::kMaxTracks;
/** A file stating a rate outside what the processor runs at is refused as corrupt. */
inline constexpr double kMinReadableSampleRate = 8000.0;
inline constexpr double kMaxReadableSampleRate = 768000.0;

/** Opens any supported audio file with a fresh manager of the framework's basic formats. Only a
    regular file (after following links) is read, and only one whose header states 1 to 118
    channels at 8 to 768 kHz and at least one frame, whose chunks claim no more than it holds, and
    whose samples are what the header says (a WAV or AIFF depth the readers convert, FLAC frames
    that agree with STREAMINFO, all decode and follow on from one another; Ogg pages all there and
    whole). An MP3 file's encoder delay and padding, where its information frame states them, are
    not read. On failure returns null and, when `error` is given, sets it to the problem with the
    path (`SourceFileCheck::readerText`: a folder, a link loop, nothing there, not readable), the
    place of the first damaged frame of a FLAC file or page of an Ogg-Vorbis file
    (`damagedAudioText`), "Could not read the file — unsupported or corrupt." or "The MP4/M4A file
    contains no readable audio track."; on success `error` is empty. Safe on any thread, several at
   once. Blocks while the external converter runs (at most ten minutes); on a framework thread asked to exit, the
   conversion stops at once and the call fails. */
[[nodiscard]] std::unique_ptr<juce::AudioFormatReader> openAudioFileReader(const juce::File& file,
                                                                           juce::String* error = nullptr);

/** "Could not read the file — its <formatName> audio is damaged at M:SS.mmm.", the time of
    `sample` at `sampleRate` in whole milliseconds rounded down (minutes as many digits as they
    take). The chain names "FLAC" and "Ogg-Vorbis". */
[[nodiscard]] juce::String damagedAudioText(const juce::String& formatName, juce::int64 sample, double sampleRate);

/** True when `error` is a text of `damagedAudioText`, which a caller shows as it is. */
[[nodiscard]] bool isDamagedAudioText(const juce::String& error);

/** The chain over a caller's manager, which must hold the framework's basic formats; the reader
    returned does not need the manager afterwards. Same result and error convention. */
[[nodiscard]] std::unique_ptr<juce::AudioFormatReader> openReader(juce::AudioFormatManager& manager,
                                                                  const juce::File& file,
                                                                  juce::String* error = nullptr);

}  // namespace corvane::io
