#pragma once

// A whole-sample delay line of one or two channels whose length may change while it runs: it
// holds a signal back by the latency of a parallel path (an oversampler, say) so that the two line
// up again. A change of length starts the line over from silence.

#include <array>
#include <span>
#include <vector>

namespace corvane::dsp {

class AlignmentDelay {
 public:
  /** Sizes the line for delays up to `maxDelaySamples` on `channels` (1 or 2) and clears it; the
      delay in use goes to 0. Allocates. */
  void prepare(int maxDelaySamples, int channels);
  /** Clears the line; the delay stays. */
  void reset() noexcept;
  /** The delay in samples, at most the prepared maximum; a new value clears the line. */
  void setDelay(int samples) noexcept;

  /** Delays one channel in place (nothing while the delay is 0). */
  void process(std::span<float> block) noexcept;
  /** Delays two channels in place by the same amount. */
  void processLinked(std::span<float> left, std::span<float> right) noexcept;

  [[nodiscard]] int delay() const noexcept { return length_; }
  [[nodiscard]] int maxDelay() const noexcept { return static_cast<int>(lines_[0].size()); }

 private:
  std::array<std::vector<float>, 2> lines_;
  int channels_ = 0;
  int length_ = 0;  // the delay in use
  int write_ = 0;
};

}  // namespace corvane::dsp
