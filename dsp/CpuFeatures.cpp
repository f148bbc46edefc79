/*
 * Answers two questions about the machine: which vector level to use, detected once and kept in an
 * atomic, and how many processors are usable, counted on each call.
 */
#include "dsp/CpuFeatures.h"

#include <algorithm>
#include <atomic>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace corvane::dsp {

namespace {

SimdLevel detect() noexcept {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::avx2;
#endif
  return SimdLevel::baseline;
}

// -1 until the first call; a race between two first calls stores the same answer twice.
std::atomic<int> cached{-1};

}  // namespace

SimdLevel simdLevel() noexcept {
  // Relaxed order suffices because no other data is published along with this value.
  int level = cached.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(detect());
    cached.store(level, std::memory_order_relaxed);
  }
  return static_cast<SimdLevel>(level);
}

unsigned usableProcessorCount() noexcept {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  // The standard library may report 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace corvane::dsp
