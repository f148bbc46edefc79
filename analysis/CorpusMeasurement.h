#pragma once

// The corpus measurement: one offline pass set over a whole stereo buffer that yields a
// `CorpusTrackDescriptor`. It allocates and takes several FFT passes, so it runs on a worker thread,
// never on the audio thread. It keeps no state between calls.

#include <juce_audio_basics/juce_audio_basics.h>

#include "analysis/CorpusTrackDescriptor.h"

namespace corvane::analysis {

/** The two passes a caller that reads nothing of them may leave out: the loudness pass (`mastering`
    and, through it, `confidence`) and the pitch statistics (the cents, slew and voiced-fraction
    members). What is left out keeps its initial value; every other member is the same either way.

    `frameWorkers` is how many threads compute the spectral pass's frame spectra, the thread running
    that pass included, and likewise how many measure the low-end hits (each hit's spectrum,
    harmonics and decay) in the hit pass: 0 lets the measurement choose from the processor count, 1
    keeps the work on the pass's own thread; at most 4 are used in each pass, fewer for a source of
    few frames or few hits. It changes only the time the measurement takes, never a bit of the
    descriptor (the tests hold the counts to each other). */
struct CorpusMeasurementParts {
  bool loudness = true;
  bool pitchStatistics = true;
  unsigned frameWorkers = 0;
};

/** Measures channels 0 and 1 of `buffer` (all channels for the pitch statistics) at `sampleRate`.
    The buffer is not modified; non-finite samples count as 0. An invalid descriptor comes back for a
    buffer with fewer than two channels or 4096 samples, a rate that is not finite and positive, or
    when memory for the measurement cannot be had (the caller may simply collect again). */
[[nodiscard]] CorpusTrackDescriptor measureCorpusDescriptor(const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                            CorpusMeasurementParts parts = {});

}  // namespace corvane::analysis
