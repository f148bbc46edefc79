/*
 * Checks how the probe turns the result of opening ALSA's default device, and a yes or no about a
 * JACK server, into a verdict on audio output. Each table row supplies those answers through
 * lambdas, so the decision is tested apart from the machine's own devices. One table covers a
 * single open result and the other the order in which the two sources are asked.
 */
#include "app/DefaultOutputProbe.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct OpenCase {
  const char* what;
  // Zero for an opened device, otherwise a negated errno value, as ALSA calls return it.
  int result;
  bool available;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label instead of the
// row's raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.what; }

class DefaultOutput : public testing::TestWithParam<OpenCase> {};

TEST_P(DefaultOutput, AnOpenableOrBusyDeviceCountsAsOutput) {
  const auto& c = GetParam();
  EXPECT_EQ(DefaultOutputProbe::outputAvailable([&c] { return c.result; }), c.available) << c.what;
}

// Of the failures only -EBUSY counts as output, since a device has to exist to be in use.
INSTANTIATE_TEST_SUITE_P(DefaultOutputProbe, DefaultOutput,
                         testing::Values(OpenCase{"opened", 0, true}, OpenCase{"busy", -EBUSY, true},
                                         OpenCase{"no such card", -ENOENT, false},
                                         OpenCase{"no device", -ENODEV, false}, OpenCase{"not allowed", -EACCES, false},
                                         OpenCase{"unknown failure", -EIO, false}));

TEST(DefaultOutputProbe, NoOpenerMeansNoOutput) { EXPECT_FALSE(DefaultOutputProbe::outputAvailable({})); }

struct FindCase {
  const char* what;
  int alsaResult;
  bool jackAnswers;
  DefaultOutputProbe::Found found;
  int jackQuestions;  // the server is asked only when ALSA has no default device
};

void PrintTo(const FindCase& c, std::ostream* out) { *out << c.what; }

class OutputSearch : public testing::TestWithParam<FindCase> {};

// Regression: a machine whose only output is a JACK server started in safe mode.
TEST_P(OutputSearch, AlsaDefaultFirstThenAJackServer) {
  const auto& c = GetParam();
  // The return value alone cannot show that JACK was left alone: in the first row the server would
  // answer yes, yet no question may be asked.
  int questions = 0;
  const auto found = DefaultOutputProbe::find([&c] { return c.alsaResult; },
                                              [&c, &questions] {
                                                ++questions;
                                                return c.jackAnswers;
                                              });
  EXPECT_EQ(found, c.found) << c.what;
  EXPECT_EQ(questions, c.jackQuestions) << c.what;
}

using Found = DefaultOutputProbe::Found;
INSTANTIATE_TEST_SUITE_P(DefaultOutputProbe, OutputSearch,
                         testing::Values(FindCase{"ALSA default opens", 0, true, Found::alsaDefault, 0},
                                         FindCase{"ALSA default busy", -EBUSY, false, Found::alsaDefault, 0},
                                         FindCase{"no ALSA default, a JACK server", -ENOENT, true, Found::jackServer,
                                                  1},
                                         FindCase{"ALSA refused, a JACK server", -EACCES, true, Found::jackServer, 1},
                                         FindCase{"neither", -ENODEV, false, Found::none, 1}));

TEST(DefaultOutputProbe, NoQuestionsMeanNoOutput) { EXPECT_EQ(DefaultOutputProbe::find({}, {}), Found::none); }

}  // namespace
