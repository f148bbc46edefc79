#pragma once

// Runs a stage and a reference form of it (the per-sample loop a block pass replaced) over the same
// signal in the same blocks, for tests that hold the two within a tolerance.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane::test {

/** Both stages over copies of `left` (and `right` when `stereo`) in blocks of `block` frames (a
    stage without a mono `process` runs stereo only); `beforeBlock(start)` runs before each block
    (to move settings), `afterBlock(index)` after it (to compare readouts). The stage runs each
    block before the reference, so a reference that reads the stage's settings and designs sees
    those the stage used for that block. Returns the largest difference between the two outputs,
    over both channels. */
template <class Stage, class Reference, class Before, class After>
double largestDifferenceSideBySide(Stage& stage, Reference& reference, std::vector<float> left,
                                   std::vector<float> right, bool stereo, std::size_t block, Before&& beforeBlock,
                                   After&& afterBlock) {
  auto refLeft = left, refRight = right;
  const std::size_t frames = stereo ? std::min(left.size(), right.size()) : left.size();
  for (std::size_t start = 0, index = 0; start < frames; start += block, ++index) {
    const std::size_t n = std::min(block, frames - start);
    beforeBlock(start);
    const std::span<float> l(left.data() + start, n), refL(refLeft.data() + start, n);
    if (stereo) {
      stage.processLinked(l, std::span<float>(right.data() + start, n));
      reference.processLinked(refL, std::span<float>(refRight.data() + start, n));
    } else if constexpr (requires { stage.process(l); }) {
      stage.process(l);
      reference.process(refL);
    }
    afterBlock(index);
  }
  double worst = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    worst = std::max(worst, std::abs(double(left[i]) - double(refLeft[i])));
    if (stereo) worst = std::max(worst, std::abs(double(right[i]) - double(refRight[i])));
  }
  return worst;
}

/** A stage driven through a test's frozen per-sample loop, `Access::perSample(stage, left, right,
    frames)` (right null for mono): the runner's reference form. */
template <class Access, class Stage>
struct PerSampleForm {
  Stage& stage;
  void process(std::span<float> x) { Access::perSample(stage, x.data(), nullptr, x.size()); }
  void processLinked(std::span<float> l, std::span<float> r) {
    Access::perSample(stage, l.data(), r.data(), std::min(l.size(), r.size()));
  }
};

}  // namespace corvane::test
