#pragma once

// Runs a stage over a whole signal in consecutive blocks, the way the audio callback hands it
// samples, and checks what a stage must never output.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane::test {

/** `processLinked` over the two channels in blocks of `blockSize` frames (the last may be shorter). */
template <class Stage>
void runLinkedBlocks(Stage& stage, std::vector<float>& left, std::vector<float>& right, std::size_t blockSize = 512) {
  for (std::size_t start = 0; start < left.size(); start += blockSize) {
    const std::size_t n = std::min(blockSize, left.size() - start);
    stage.processLinked(std::span<float>(left.data() + start, n), std::span<float>(right.data() + start, n));
  }
}

/** `process` over `left` in blocks of `blockSize` frames, or `processLinked` with `right` when given. */
template <class Stage>
void runBlocks(Stage& stage, std::vector<float>& left, std::vector<float>* right = nullptr,
               std::size_t blockSize = 512) {
  if (right != nullptr) {
    runLinkedBlocks(stage, left, *right, blockSize);
    return;
  }
  for (std::size_t start = 0; start < left.size(); start += blockSize) {
    const std::size_t n = std::min(blockSize, left.size() - start);
    stage.process(std::span<float>(left.data() + start, n));
  }
}

/** Success when every sample is finite and no larger than `bound` in magnitude; else the first
    offending sample and its index. */
inline ::testing::AssertionResult allFiniteWithin(const std::vector<float>& x, float bound) {
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!std::isfinite(x[i]) || std::abs(x[i]) > bound)
      return ::testing::AssertionFailure() << "sample " << i << " is " << x[i] << ", beyond +-" << bound;
  return ::testing::AssertionSuccess();
}

}  // namespace corvane::test
