#include <gtest/gtest.h>

#include <vector>

#include "tests/rtsan/RealtimeScope.h"

namespace corvane::test {
namespace {

// Without this check a broken sanitizer set-up would let every real-time test pass unexamined.
TEST(RealtimeScopeDeathTest, AllocationInsideTheScopeAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RealtimeScope scope;
        std::vector<int> v(1000);
        v[3] = 1;
      },
      testing::ExitedWithCode(1), "Real-time violation");
}

TEST(RealtimeScope, ArithmeticInsideTheScopeIsAllowed) {
  std::vector<double> v(64, 0.5);
  double sum = 0.0;
  {
    RealtimeScope scope;
    for (double x : v) sum += x;
  }
  EXPECT_EQ(sum, 32.0);
}

}  // namespace
}  // namespace corvane::test
