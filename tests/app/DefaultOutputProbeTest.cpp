#include "app/DefaultOutputProbe.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct OpenCase {
  const char* what;
  int result;
  bool available;
};

void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.what; }

class DefaultOutput : public testing::TestWithParam<OpenCase> {};

TEST_P(DefaultOutput, AnOpenableOrBusyDeviceCountsAsOutput) {
  const auto& c = GetParam();
  EXPECT_EQ(DefaultOutputProbe::outputAvailable([&c] { return c.result; }), c.available) << c.what;
}

INSTANTIATE_TEST_SUITE_P(DefaultOutputProbe, DefaultOutput,
                         testing::Values(OpenCase{"opened", 0, true}, OpenCase{"busy", -EBUSY, true},
                                         OpenCase{"no such card", -ENOENT, false},
                                         OpenCase{"no device", -ENODEV, false}, OpenCase{"not allowed", -EACCES, false},
                                         OpenCase{"unknown failure", -EIO, false}));

TEST(DefaultOutputProbe, NoOpenerMeansNoOutput) { EXPECT_FALSE(DefaultOutputProbe::outputAvailable({})); }

}  // namespace
