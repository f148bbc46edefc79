#pragma once

// The pitch track of a take as the processor's timer builds it: one YIN estimate per 10 ms hop
// from sample 0, each over a 46 ms frame (zero-padded past the end of the take).

#include <algorithm>
#include <span>
#include <vector>

#include "analysis/YinPitchDetector.h"

namespace corvane::probe {

inline constexpr double kPitchHopSeconds = 0.01;

inline std::vector<analysis::PitchEstimate> pitchTrack(std::span<const float> take, double sampleRate) {
  const auto window = static_cast<std::size_t>(0.046 * sampleRate + 0.5);
  const auto hop = std::max<std::size_t>(1, static_cast<std::size_t>(kPitchHopSeconds * sampleRate + 0.5));
  analysis::YinPitchDetector yin;
  yin.prepare(sampleRate, window);
  std::vector<analysis::PitchEstimate> track;
  std::vector<float> frame(window, 0.0f);
  for (std::size_t start = 0; start < take.size(); start += hop) {
    std::fill(frame.begin(), frame.end(), 0.0f);
    std::copy_n(take.begin() + static_cast<std::ptrdiff_t>(start), std::min(window, take.size() - start),
                frame.begin());
    track.push_back(yin.process(frame));
  }
  return track;
}

/** The channels of a file averaged to one. */
inline std::vector<float> monoMix(const std::vector<std::vector<float>>& channels) {
  std::vector<float> mono(channels.empty() ? 0 : channels.front().size(), 0.0f);
  for (std::size_t n = 0; n < mono.size(); ++n) {
    double sum = 0.0;
    for (const auto& c : channels) sum += c[n];
    mono[n] = static_cast<float>(sum / static_cast<double>(channels.size()));
  }
  return mono;
}

}  // namespace corvane::probe
