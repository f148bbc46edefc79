#pragma once

#include <juce_core/juce_core.h>

namespace corvane::io {

/** What a walk through every frame (FLAC) or page (Ogg) of a compressed file finds. */
struct StreamCheck {
  enum class Outcome {
    whole,     // every frame is there and whole, each where the one before it ends
    damaged,   // a frame fails to decode or its checksum, is lost, or contradicts the stream's header
    cutShort,  // the frames are whole but stop before the stated length, perhaps inside a frame
    unreadable,
  };
  Outcome outcome = Outcome::unreadable;
  /** When damaged: the sample the first damaged or missing frame (or page) should have begun at. */
  juce::int64 firstDamagedSample = 0;
};

}  // namespace corvane::io
