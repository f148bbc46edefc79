#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "analysis/PitchEstimate.h"

namespace corvane::analysis {

/** A whole signal's pitch track, frame by frame. */
struct OfflinePitchTrack {
  std::vector<PitchEstimate> frames;
  /** The second half was analysed on a thread of its own and kept (its continuity met the first
      half's); false when one detector walked every frame. */
  bool halvesJoined = false;
};

/** Frames the second half's detector analyses before its continuity is compared: a voiced frame or
    five unvoiced ones settle it, so 64 frames is ample. */
inline constexpr std::size_t kPitchTrackWarmUp = 64;

/** The YIN estimates (default settings, prepared at `sampleRate` for `window` samples) of the
    frames of `window` samples starting every `hop` samples while start + window < the signal's
    length, exactly as one detector walking them in order gives them. A long track is analysed in
    two halves at once: frames depend on each other only through the detector's continuity (the
    last voiced lag and the unvoiced run), which settles within a few frames, so the second half's
    detector starts `warmUp` frames early, and its frames are kept when its continuity at the half
    equals the first half's; otherwise the first half's detector walks on over them. Allocates;
    offline only. */
[[nodiscard]] OfflinePitchTrack trackPitch(std::span<const float> mono, double sampleRate, std::size_t window,
                                           std::size_t hop, std::size_t warmUp = kPitchTrackWarmUp);

}  // namespace corvane::analysis
