#include "tests/support/AllocationTrap.h"

#include <cerrno>
#include <cstdlib>

// The allocator is interposed at the C level, so allocations made by any library (the C++ runtime,
// JUCE) are seen, not just this project's `new`. glibc exports its real allocator under __libc_*.
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {
// Initial-exec TLS in the executable itself: touching it never allocates, so the hooks below can
// read it even from inside the allocator.
thread_local int trapDepth = 0;
thread_local std::size_t trappedAllocations = 0;

inline void noteAllocation() noexcept {
  if (trapDepth > 0) ++trappedAllocations;
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
  noteAllocation();
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
  noteAllocation();
  return __libc_calloc(count, size);
}
void* realloc(void* ptr, std::size_t size) {
  noteAllocation();
  return __libc_realloc(ptr, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  noteAllocation();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  noteAllocation();
  void* p = __libc_memalign(alignment, size);
  if (p == nullptr) return ENOMEM;
  *out = p;
  return 0;
}
}

namespace corvane::test {

AllocationTrap::AllocationTrap() noexcept : startCount_(trappedAllocations) { ++trapDepth; }

AllocationTrap::~AllocationTrap() { --trapDepth; }

std::size_t AllocationTrap::count() const noexcept { return trappedAllocations - startCount_; }

}  // namespace corvane::test
