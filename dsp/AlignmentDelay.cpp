/*
 * Delays by swapping each sample with the one stored length_ samples earlier in a ring that wraps
 * at length_, not at the allocated size. Both channels share one write index, so they stay
 * aligned.
 */
#include "dsp/AlignmentDelay.h"

#include <algorithm>

namespace corvane::dsp {

void AlignmentDelay::prepare(int maxDelaySamples, int channels) {
  channels_ = std::clamp(channels, 1, 2);
  const auto size = static_cast<std::size_t>(std::max(maxDelaySamples, 1));
  for (auto& line : lines_) line.assign(size, 0.0f);
  length_ = 0;
  write_ = 0;
}

void AlignmentDelay::reset() noexcept {
  for (auto& line : lines_) std::fill(line.begin(), line.end(), 0.0f);
  write_ = 0;
}

void AlignmentDelay::setDelay(int samples) noexcept {
  if (samples == length_) return;
  // The index must return to 0 before a shorter length applies: processLinked wraps on equality
  // and would miss an index already past the end.
  reset();
  length_ = std::clamp(samples, 0, maxDelay());
}

void AlignmentDelay::process(std::span<float> block) noexcept { processLinked(block, {}); }

void AlignmentDelay::processLinked(std::span<float> left, std::span<float> right) noexcept {
  if (length_ <= 0) return;
  const std::span<float> channels[2] = {left, right};
  const int count = right.empty() ? 1 : std::min(channels_, 2);
  int write = write_;
  for (int ch = 0; ch < count; ++ch) {
    float* line = lines_[static_cast<std::size_t>(ch)].data();
    // Each channel starts from the same stored index.
    write = write_;
    for (float& sample : channels[ch]) {
      const float delayed = line[write];
      line[write] = sample;
      sample = delayed;
      if (++write == length_) write = 0;
    }
  }
  write_ = write;
}

}  // namespace corvane::dsp
