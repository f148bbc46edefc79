#pragma once

// The framework's FLAC reader trusts the length in the stream header and, where the audio stops
// short of it, delivers silence without a word. A FLAC file cut short (an interrupted copy or
// download) is therefore checked here before it is accepted.

#include <juce_core/juce_core.h>

namespace corvane::io {

/** True when the last frame the FLAC header promises can be found and decoded, or when the header
    states no length (then the reader counts the frames itself); false for a file cut short or one
    whose header cannot be read. Reads a few blocks near the end, not the whole file. */
[[nodiscard]] bool flacStreamReachesStatedEnd(const juce::File& file);

}  // namespace corvane::io
