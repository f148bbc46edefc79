#pragma once

// What keeps a lossy export under its ceiling: the encoder's error adds to the peaks, so the
// finished file is decoded again and its true peak measured; while it is too high the file is
// encoded again with the gain lowered by the excess. MP3 and Ogg-Vorbis go through the same check.

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

#include "io/ConvertResult.h"

namespace corvane::io {

/** True peak in dBTP of the first two channels of an audio file decoded through the reader chain;
    nothing when it cannot be decoded or holds no frame. A silent file measures minus infinity. */
[[nodiscard]] std::optional<double> measureDecodedTruePeakDbtp(const juce::File& file);

/** Decodes a finished file of the named format ("MP3", "Ogg-Vorbis") and holds it against
    `limitDbtp`: sets the result's decoded-true-peak members when it measured, and returns the
    failure text, or an empty text when the file passes. A silent file passes, measured at minus
    infinity. */
[[nodiscard]] juce::String checkDecodedTruePeak(const juce::File& file, double limitDbtp,
                                                const juce::String& formatName, ConvertResult& result);

/** The gain of the next encoding after `result` failed its check against `verifyCeilingDbtp`: lowered
    by the excess plus 0.1 dB from gain 1, plus 0.5 dB from a gain already lowered (the encoder's own
    spread), but never below 0.708; a step that would go below it goes to 0.708.
    Nothing when there is no next attempt: the result succeeded or measured nothing, there is no
    limit, the excess is not above 0, the new gain is not finite, or the gain is at 0.708 already. */
[[nodiscard]] std::optional<double> nextLossyAttemptGain(double gain, const ConvertResult& result,
                                                         const std::optional<double>& verifyCeilingDbtp);

/** `encode` at gain 1, and again at nextLossyAttemptGain while the check fails: at most four
    encodings in all. Returns the last encoding's result unchanged. */
[[nodiscard]] ConvertResult encodeWithDecodedPeakRetries(const std::function<ConvertResult(double gain)>& encode,
                                                         const std::optional<double>& verifyCeilingDbtp);

}  // namespace corvane::io
