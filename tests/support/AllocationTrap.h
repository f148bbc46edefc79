#pragma once

#include <cstddef>

namespace corvane::test {

/** Counts heap allocations (malloc, calloc, realloc, aligned allocations and therefore every
    operator new) made on the current thread while an instance is alive. Tests wrap the audio-path
    call in one and assert that the count stays 0:

        AllocationTrap trap;
        stage.process(block);
        EXPECT_EQ(trap.count(), 0u);
*/
class AllocationTrap {
 public:
  AllocationTrap() noexcept;
  ~AllocationTrap();
  AllocationTrap(const AllocationTrap&) = delete;
  AllocationTrap& operator=(const AllocationTrap&) = delete;

  /** Allocations seen on this thread since construction. */
  [[nodiscard]] std::size_t count() const noexcept;

 private:
  std::size_t startCount_;
};

}  // namespace corvane::test
