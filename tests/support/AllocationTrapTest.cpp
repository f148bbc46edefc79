#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/AllocationTrap.h"

namespace corvane::test {
namespace {

// The trap is only useful if it really sees allocations; otherwise every "allocates nothing"
// assertion in the suite would pass vacuously.
TEST(AllocationTrap, SeesNewMallocAndContainerGrowth) {
  {
    AllocationTrap trap;
    auto p = std::make_unique<int>(3);
    EXPECT_GE(trap.count(), 1u);
  }
  {
    AllocationTrap trap;
    std::vector<double> v;
    v.resize(1000);
    EXPECT_GE(trap.count(), 1u);
  }
  {
    AllocationTrap trap;
    // volatile: the compiler may otherwise drop a malloc/free pair whose memory is unused
    void* volatile raw = std::malloc(64);
    std::free(raw);
    EXPECT_EQ(trap.count(), 1u);
  }
}

TEST(AllocationTrap, CountsNothingWithoutAllocation) {
  std::vector<double> v(256, 1.0);
  AllocationTrap trap;
  double sum = 0.0;
  for (double x : v) sum += x;
  EXPECT_EQ(sum, 256.0);
  EXPECT_EQ(trap.count(), 0u);
}

TEST(AllocationTrap, IgnoresOtherScopes) {
  std::size_t inner = 0;
  {
    AllocationTrap trap;
    inner = trap.count();
  }
  std::string s(200, 'x');  // outside any trap
  EXPECT_EQ(inner, 0u);
  EXPECT_EQ(s.size(), 200u);
}

}  // namespace
}  // namespace corvane::test
