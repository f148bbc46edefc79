#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <optional>

#include "io/ConvertResult.h"

namespace corvane::io {

/** Renders a block in place: the block buffer and its frame count. */
using BlockRenderer = std::function<void(juce::AudioBuffer<float>&, int)>;
/** Gets the fraction written, 0 to 1; false cancels. */
using ProgressReporter = std::function<bool(double)>;

/** Encodes `reader` into a constant-bit-rate MP3 at `target` through LAME: an ID3v2 title (the
    target's name without extension), the information frame rewritten after the flush, exactly the
    source's length in frames. Each block may be rendered by `process`, whose first `skip` frames
    are dropped (its latency); then the end fade (rendered output only), the gain and the linked
    ceiling apply. With `verifyCeilingDbtp` the finished file is decoded again and refused when its
    true peak is above that limit; a refused result still carries the measured peak. The file is
    written beside the target and moved over it only when everything succeeded, so no failure or
    cancel leaves a file behind or touches an existing one. */
[[nodiscard]] ConvertResult encodeMp3(juce::AudioFormatReader& reader, const juce::File& target, int bitrateKbps,
                                      int skip, const BlockRenderer& process, const ProgressReporter& progress,
                                      const std::optional<float>& ceiling,
                                      const std::optional<double>& verifyCeilingDbtp, double gain, double fadeMs);

/** True peak in dBTP of the first two channels of an audio file decoded through the reader chain;
    nothing when it cannot be decoded. A silent file measures minus infinity. */
[[nodiscard]] std::optional<double> measureDecodedTruePeakDbtp(const juce::File& file);

/** The gain of the next encoding after `result` failed its check against `verifyCeilingDbtp`: lowered
    by the excess plus 0.1 dB. Nothing when there is no next attempt: the result succeeded or measured
    nothing, there is no limit, the excess is not above 0, or the new gain is not finite or below 0.708. */
[[nodiscard]] std::optional<double> nextMp3AttemptGain(double gain, const ConvertResult& result,
                                                       const std::optional<double>& verifyCeilingDbtp);

/** encodeMp3 at gain 1, and again at nextMp3AttemptGain while the check fails: at most four encodings
    in all. Returns the last encoding's result unchanged. */
[[nodiscard]] ConvertResult encodeMp3WithRetries(juce::AudioFormatReader& reader, const juce::File& target,
                                                 int bitrateKbps, int skip, const BlockRenderer& process,
                                                 const ProgressReporter& progress, const std::optional<float>& ceiling,
                                                 const std::optional<double>& verifyCeilingDbtp, double fadeMs);

}  // namespace corvane::io
