#pragma once

// The block loop every export format shares: read a block of the source, let the render process it,
// drop the render's latency, fade the end, hold every frame under the linked ceiling, apply the
// attempt's gain and hand the frames to the format's writer.

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>

#include "io/ExportBlockOps.h"

namespace corvane::io {

/** Renders a block in place: the block buffer and its frame count. */
using BlockRenderer = std::function<void(juce::AudioBuffer<float>&, int)>;
/** Gets the fraction written, 0 to 1; false cancels. */
using ProgressReporter = std::function<bool(double)>;

/** Blocks of every read and render of an export. */
inline constexpr int kExportBlockFrames = 8192;

/** How one pass over the source becomes output frames. */
struct ExportRender {
  const BlockRenderer& process;  // may be empty: then nothing is skipped and nothing faded
  int skipSamples = 0;           // processed frames dropped at the start (the render's latency)
  const ProgressReporter& progress;
  std::optional<float> ceiling;  // linear, linked across channels
  double gain = 1.0;             // of this encoding attempt
  double fadeMs = 10.0;          // the end fade of a rendered export
};

enum class ExportLoopEnd { done, readFailed, writeFailed, cancelled };

/** Runs the loop from the source's start until the output is exactly as long as the source: silent
    blocks past the source's end carry out the tail the render's latency holds back. `writeBlock`
    (buffer, first sample, count) appends frames and returns false on failure. */
template <typename WriteBlock>
ExportLoopEnd runExportBlocks(juce::AudioFormatReader& reader, const ExportRender& render, std::int64_t& written,
                              WriteBlock&& writeBlock) {
  const int numChannels = static_cast<int>(reader.numChannels);
  const std::int64_t length = reader.lengthInSamples;
  juce::AudioBuffer<float> block(numChannels, kExportBlockFrames);
  const auto gain = static_cast<float>(render.gain);
  std::int64_t readPos = 0;
  int skipLeft = render.process && render.skipSamples > 0 ? render.skipSamples : 0;
  written = 0;

  while (length >= 1 && written < length) {
    block.clear();
    int n = kExportBlockFrames;
    if (readPos < length) {
      n = static_cast<int>(std::min<std::int64_t>(length - readPos, kExportBlockFrames));
      if (!reader.read(&block, 0, n, readPos, true, numChannels > 1)) return ExportLoopEnd::readFailed;
      readPos += n;
    }
    if (render.process) render.process(block, n);

    int dropped = 0;
    if (skipLeft > 0) {
      dropped = std::min(skipLeft, n);
      skipLeft -= dropped;
    }
    const int count = static_cast<int>(std::min<std::int64_t>(length - written, n - dropped));
    if (count > 0) {
      if (render.process)
        applyClickSafeEndFade(block, dropped, count, written, length, reader.sampleRate, render.fadeMs);
      applyLinkedCeiling(block, dropped, count, render.ceiling);
      // After the ceiling, so that a lower attempt lowers the frames the ceiling held as well: a
      // gain before it would leave them at the ceiling and encode the same overshoot again.
      if (render.gain != 1.0)
        for (int ch = 0; ch < numChannels; ++ch) block.applyGain(ch, dropped, count, gain);
      if (!writeBlock(block, dropped, count)) return ExportLoopEnd::writeFailed;
      written += count;
    }
    if (render.progress && !render.progress(static_cast<double>(written) / static_cast<double>(length)))
      return ExportLoopEnd::cancelled;
  }
  return ExportLoopEnd::done;
}

}  // namespace corvane::io
