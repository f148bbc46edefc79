#pragma once

// One way to run a stage on a block: `process` for one channel, `processLinked` for two, and a gate
// that resets an optional stage in the block in which it becomes active again, so a stage switched
// off and on sounds like a fresh one instead of carrying on from where it stopped.

#include <span>

namespace corvane::dsp {

/** Runs a stage over a block: `process(left)` when `right` is empty, else `processLinked(left, right)`. */
template <class Stage>
void processMonoOrLinked(Stage& stage, std::span<float> left, std::span<float> right) noexcept {
  if (right.empty())
    stage.process(left);
  else
    stage.processLinked(left, right);
}

/** The same for a stage's other pair of one- and two-channel operations (a latency-only pass, an
    analysis pass): `mono(left)` when `right` is empty, else `linked(left, right)`. */
template <class Stage, class Mono, class Linked>
void processMonoOrLinked(Stage& stage, Mono mono, Linked linked, std::span<float> left,
                         std::span<float> right) noexcept {
  if (right.empty())
    (stage.*mono)(left);
  else
    (stage.*linked)(left, right);
}

/** Marks a block in which optional stages run: they are reset first when they did not run in the
    block before (`wasActive` false). */
template <class... Stages>
void resetWhenActivated(bool& wasActive, Stages&... stages) noexcept {
  if (!wasActive) (stages.reset(), ...);
  wasActive = true;
}

}  // namespace corvane::dsp
