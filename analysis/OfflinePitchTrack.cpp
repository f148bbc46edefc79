#include "analysis/OfflinePitchTrack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "analysis/RunAside.h"
#include "analysis/YinPitchDetector.h"

namespace corvane::analysis {

namespace {

// Halves shorter than four warm-ups are not worth a thread.
constexpr std::size_t kShortestSplit = 8 * kPitchTrackWarmUp;

/** Whether two detectors give the same results from here on: the same last voiced lag and unvoiced
    run, or no last voiced lag in either (the run then changes nothing). */
bool sameContinuity(const YinPitchDetector& a, const YinPitchDetector& b) noexcept {
  const double lagA = a.previousLag(), lagB = b.previousLag();
  if (lagA == 0.0 && lagB == 0.0) return true;
  return std::memcmp(&lagA, &lagB, sizeof lagA) == 0 && a.unvoicedRun() == b.unvoicedRun();
}

struct Walk {
  YinPitchDetector detector;
  std::vector<PitchEstimate> frames;
};

}  // namespace

OfflinePitchTrack trackPitch(std::span<const float> mono, double sampleRate, std::size_t window, std::size_t hop,
                             std::size_t warmUp) {
  OfflinePitchTrack track;
  if (window == 0 || hop == 0 || window >= mono.size()) return track;
  const std::size_t frameCount = (mono.size() - window - 1) / hop + 1;
  const auto walk = [&](Walk& w, std::size_t from, std::size_t to, bool keep) {
    for (std::size_t k = from; k < to; ++k) {
      const PitchEstimate e = w.detector.process(mono.subspan(k * hop, window));
      if (keep) w.frames.push_back(e);
    }
  };
  const auto fresh = [&] {
    Walk w;
    w.detector.prepare(sampleRate, window);
    w.frames.reserve(frameCount);
    return w;
  };

  Walk first = fresh();
  if (frameCount < kShortestSplit) {
    walk(first, 0, frameCount, true);
    track.frames = std::move(first.frames);
    return track;
  }
  const std::size_t half = frameCount / 2;
  struct Second {
    Walk walk;
    YinPitchDetector atHalf;  // its continuity when it reached the half
  };
  auto secondHalf = runAside([&] {
    Second second{fresh(), {}};
    walk(second.walk, half - std::min(warmUp, half), half, false);
    second.atHalf = second.walk.detector;
    walk(second.walk, half, frameCount, true);
    return second;
  });
  walk(first, 0, half, true);
  const Second second = secondHalf.get();
  if (sameContinuity(first.detector, second.atHalf)) {
    first.frames.insert(first.frames.end(), second.walk.frames.begin(), second.walk.frames.end());
    track.halvesJoined = true;
  } else {
    walk(first, half, frameCount, true);
  }
  track.frames = std::move(first.frames);
  return track;
}

}  // namespace corvane::analysis
