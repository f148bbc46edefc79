#pragma once

// The two sample operations every rendered export passes through just before its samples are
// written: a raised-cosine fade over the end of the output, and a per-frame ceiling linked across
// channels. Both work in place on the block being written and allocate nothing.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <optional>

namespace corvane::io {

/** Fades samples [firstSample, firstSample + numSamples) of `buffer`, which are output frames
    outputFrameIndex… of an output of outputLength frames, so that the last fadeMs of the output fall
    along a raised cosine from 1 to exactly 0. Continuous however the output is cut into blocks. */
void applyClickSafeEndFade(juce::AudioBuffer<float>& buffer, int firstSample, int numSamples,
                           std::int64_t outputFrameIndex, std::int64_t outputLength, double sampleRate,
                           double fadeMs) noexcept;

/** Zeroes non-finite samples of the range, then scales every frame whose largest absolute sample
    exceeds `ceiling` as a whole, so that its loudest channel lands one float step under the ceiling.
    Without a ceiling the buffer is left exactly as it is. */
void applyLinkedCeiling(juce::AudioBuffer<float>& buffer, int firstSample, int numSamples,
                        const std::optional<float>& ceiling) noexcept;

/** The linear export ceiling for a level in dBFS: the float at least one float step below the exact
    level 10^(dBFS/20), so that rounding can never carry a held sample above the level. Nothing when
    that is not a positive finite number. */
[[nodiscard]] std::optional<float> linearExportCeiling(double ceilingDbfs) noexcept;

}  // namespace corvane::io
