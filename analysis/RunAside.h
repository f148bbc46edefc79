#pragma once

// Runs part of an offline measurement on a thread of its own, for the analyses whose passes are
// independent of each other. Never used on the audio thread.

#include <future>
#include <system_error>

namespace corvane::analysis {

/** Starts `task` on a thread of its own, or runs it on the caller's thread at `get` when no thread
    can be had; an exception of the task comes out of `get`. The future joins the thread when it
    is destroyed, so a task never outlives what it reads. */
template <typename Task>
auto runAside(const Task& task) -> std::future<decltype(task())> {
  try {
    return std::async(std::launch::async, task);
  } catch (const std::system_error&) {
    return std::async(std::launch::deferred, task);
  }
}

}  // namespace corvane::analysis
