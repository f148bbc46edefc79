#include "dsp/CpuFeatures.h"

#include <atomic>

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
  int level = cached.load(std::memory_order_relaxed);
  if (level < 0) {
    level = static_cast<int>(detect());
    cached.store(level, std::memory_order_relaxed);
  }
  return static_cast<SimdLevel>(level);
}

}  // namespace corvane::dsp
