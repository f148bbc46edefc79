#pragma once

// The framework's FLAC, WAV and AIFF readers trust the length in the file's header and, where the
// audio stops short of it, deliver silence without a word. A file cut short (an interrupted copy,
// download or recording) is therefore checked here before it is accepted, and so is a FLAC or Ogg
// file whose frames or pages are damaged, which the framework's readers would shift in time.

#include <juce_audio_formats/juce_audio_formats.h>

#include "io/PcmContainer.h"
#include "io/StreamCheck.h"

namespace corvane::io {

/** Decodes every frame of the FLAC file once and says whether the audio is all there and in place.
    The framework's reader hands on what decodes one frame after another and ignores the sample
    number in each frame's header: a frame lost to damage moves everything after it earlier, and a
    frame whose checksum fails reads as silence. A frame is damaged when the decoder loses sync in
    front of it, its header or its checksum fails or its data cannot be parsed, it does not begin
    where the frame before it ended, or its channels, depth or rate differ from STREAMINFO; the
    decode stops at the first. Frames that stop short of the stated length without a damaged frame
    after the last whole one (the file ends inside a frame, or between two) are a file cut short.
    A file that states no length is whole when its frames decode up to whatever ends the file. */
[[nodiscard]] StreamCheck checkFlacFrames(const juce::File& file);

/** Walks every page of an Ogg file and says whether the audio stream's pages are all there and
    whole. The framework's Ogg-Vorbis reader drops a page whose checksum fails and what a lost page
    held, and goes on with what follows as if nothing were missing: the audio after it moves earlier
    (and, as the reader seeks back to the page positions, parts of it repeat). A page of the stream
    is lost when bytes that are no page (a damaged one) lie before the next page, or the next page
    of the stream does not carry the next sequence number; the walk stops at the first loss, placed
    at the granule position (the end of the audio) of the last whole page before it. Bytes after
    the stream's last page (a tag) and a file that ends inside a page are no damage: the reader
    ends the stream with the last whole page, keeping everything before it in place. Only the pages'
    headers are parsed, and their checksums computed; nothing is decoded. */
[[nodiscard]] StreamCheck checkOggPages(const juce::File& file);

/** True when the first frame of the FLAC file decodes cleanly with the channel count, bit depth
    and rate its STREAMINFO states. The framework's reader believes STREAMINFO alone: eight channels
    stated over stereo frames read as eight channels of silence, a bit depth stated too low scales
    every sample wrongly, and a rate of 44.1 kHz stated over 48 kHz frames plays everything slower
    and lower. Reads the metadata and one frame. */
[[nodiscard]] bool flacFramesMatchStreamInfo(const juce::File& file);

/** The number of whole frames a WAV (RIFF, RF64) or AIFF file really holds after the start of its
    sample data, given the reader the framework opened it with; -1 when the sample data cannot be
    found. 0 when the sample data starts at or past the end of the file, or when an AIFF file's
    SSND offset leaves no whole frame inside its chunk (the framework's reader takes the offset as
    signed and reads from wherever it points, the chunk's header or the file's header included).
    Only the chunk headers are read. */
[[nodiscard]] juce::int64 pcmFramesPresent(const juce::File& file, const juce::AudioFormatReader& reader,
                                           PcmContainer container);

/** False when a chunk of a WAV (RIFF, RF64) or AIFF file other than its samples claims more bytes
    than the file holds: the framework reads some chunks whole, allocating what the header claims,
    so a small file claiming gigabytes would cost that much time and memory before it failed. True
    for anything else, including a file cut short in its samples. Only the chunk headers are read. */
[[nodiscard]] bool pcmChunksFitFile(const juce::File& file, PcmContainer container);

}  // namespace corvane::io
