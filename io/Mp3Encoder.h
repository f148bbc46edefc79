#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>

#include "io/ConvertResult.h"
#include "io/DecodedPeakCheck.h"
#include "io/ExportBlockLoop.h"

namespace corvane::io {

/** Encodes `reader` into a constant-bit-rate MP3 at `target` through LAME: an ID3v2 title (the
    target's name without extension), the information frame rewritten after the flush, exactly the
    source's length in frames. A source above 48 kHz, beyond MPEG layer III, is resampled, and the
    result states the file's rate and frames, not the source's. Each block may be rendered by
    `process`, whose first `skip` frames are dropped (its latency); then the end fade (rendered output
    only), the gain and the linked ceiling apply. With `verifyCeilingDbtp` the finished file is
    decoded again and refused when its true peak is above that limit; a refused result still carries
    the measured peak. The file is written beside the target and moved over it only when everything
    succeeded, so no failure or cancel leaves a file behind or touches an existing one. */
[[nodiscard]] ConvertResult encodeMp3(juce::AudioFormatReader& reader, const juce::File& target, int bitrateKbps,
                                      int skip, const BlockRenderer& process, const ProgressReporter& progress,
                                      const std::optional<float>& ceiling,
                                      const std::optional<double>& verifyCeilingDbtp, double gain, double fadeMs);

}  // namespace corvane::io
