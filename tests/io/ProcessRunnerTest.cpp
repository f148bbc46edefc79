#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "io/ProcessRunner.h"
#include "tests/io/IoTestFiles.h"

namespace corvane::test {
namespace {

using Runner = io::ProcessRunner;

struct OutcomeCase {
  const char* label;
  std::vector<std::string> arguments;
  Runner::Outcome outcome;
  int exitCode;
  int signal;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }

// What a shell reports as "exit status 139" is a death by SIGSEGV; the runner keeps them apart.
const OutcomeCase kOutcomeCases[] = {
    {"ExitZero", {"sh", "-c", "exit 0"}, Runner::Outcome::exited, 0, 0},
    {"ExitSeven", {"sh", "-c", "exit 7"}, Runner::Outcome::exited, 7, 0},
    {"KilledByTerm", {"sh", "-c", "kill -TERM $$"}, Runner::Outcome::signalled, -1, SIGTERM},
    {"Crashed", {"sh", "-c", "kill -SEGV $$"}, Runner::Outcome::signalled, -1, SIGSEGV},
    {"EmptyVector", {}, Runner::Outcome::notStarted, -1, 0},
};

class ProcessRunnerOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(ProcessRunnerOutcome, IsReportedAsItHappened) {
  const OutcomeCase& c = GetParam();
  const Runner::Result result = Runner::run(c.arguments, 10000);
  EXPECT_EQ(result.outcome, c.outcome);
  EXPECT_EQ(result.exitCode, c.exitCode);
  EXPECT_EQ(result.signal, c.signal);
  EXPECT_EQ(result.succeeded(), c.outcome == Runner::Outcome::exited && c.exitCode == 0);
  EXPECT_TRUE(hasNoChildProcess());
}

INSTANTIATE_TEST_SUITE_P(Children, ProcessRunnerOutcome, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto& testInfo) { return std::string(testInfo.param.label); });

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ProcessRunner, MissingProgramIsAFailure) {
  // glibc reports a failed exec from posix_spawnp itself; where the spawn cannot wait for the
  // exec (under valgrind, for one) the child exits with 127 instead. Either way nothing succeeded.
  const Runner::Result result = Runner::run({"corvane-no-such-program"}, 10000);
  EXPECT_FALSE(result.succeeded());
  EXPECT_TRUE(result.outcome == Runner::Outcome::notStarted ||
              (result.outcome == Runner::Outcome::exited && result.exitCode == 127));
  EXPECT_TRUE(hasNoChildProcess());
}

TEST(ProcessRunner, PassesEveryArgumentVerbatimWithoutAShell) {
  ScratchFolder folder;
  const std::string out = folder.file("argument");
  const std::string hostile = "-a b ; $(touch pwned) `touch pwned` 'q' \"d\" | > & \\ *";
  const Runner::Result result = Runner::run({"sh", "-c", "printf '%s' \"$1\" > \"$2\"", "sh", hostile, out}, 10000);
  ASSERT_TRUE(result.succeeded());
  EXPECT_EQ(readFile(out), hostile);
  EXPECT_FALSE(std::filesystem::exists(folder.file("pwned")));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST(ProcessRunner, ChildOutputAndErrorGoToTheNullDeviceAndInputIsInherited) {
  Runner runner;
  ASSERT_TRUE(runner.start({"sleep", "30"}));
  const std::string fds = "/proc/" + std::to_string(runner.processId()) + "/fd/";
  // posix_spawnp returns once the child has set up its descriptors, so they can be read at once.
  EXPECT_EQ(std::filesystem::read_symlink(fds + "1"), "/dev/null");
  EXPECT_EQ(std::filesystem::read_symlink(fds + "2"), "/dev/null");
  // Standard input may be closed where the tests run; then the child has none either.
  std::error_code ours;
  std::error_code theirs;
  EXPECT_EQ(std::filesystem::read_symlink(fds + "0", theirs), std::filesystem::read_symlink("/proc/self/fd/0", ours));
  EXPECT_EQ(static_cast<bool>(theirs), static_cast<bool>(ours));
  runner.kill();
  EXPECT_TRUE(hasNoChildProcess());
}

TEST(ProcessRunner, ChildStartsWithDefaultSignalHandling) {
  // A signal blocked or ignored here must not stay so in the child, or a kill would not end it.
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const auto oldHandler = std::signal(SIGINT, SIG_IGN);
  const Runner::Result blockedResult = Runner::run({"sh", "-c", "kill -TERM $$; sleep 5"}, 10000);
  const Runner::Result ignoredResult = Runner::run({"sh", "-c", "kill -INT $$; sleep 5"}, 10000);
  std::signal(SIGINT, oldHandler);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  EXPECT_EQ(blockedResult.outcome, Runner::Outcome::signalled);
  EXPECT_EQ(blockedResult.signal, SIGTERM);
  EXPECT_EQ(ignoredResult.outcome, Runner::Outcome::signalled);
  EXPECT_EQ(ignoredResult.signal, SIGINT);
}

TEST(ProcessRunner, StatusTakenByIgnoredChildSignalIsNotASuccess) {
  // With SIGCHLD ignored the system reaps children itself and their exit status is lost.
  const auto oldHandler = std::signal(SIGCHLD, SIG_IGN);
  const Runner::Result result = Runner::run({"sh", "-c", "exit 0"}, 10000);
  std::signal(SIGCHLD, oldHandler);
  EXPECT_EQ(result.outcome, Runner::Outcome::lost);
  EXPECT_FALSE(result.succeeded());
}

TEST(ProcessRunner, TimeOutKillsAndReaps) {
  Runner runner;
  ASSERT_TRUE(runner.start({"sleep", "30"}));
  const pid_t pid = runner.processId();
  const Runner::Result result = runner.waitForExit(100);
  EXPECT_EQ(result.outcome, Runner::Outcome::timedOut);
  EXPECT_FALSE(result.succeeded());
  EXPECT_FALSE(runner.isRunning());
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(hasNoChildProcess());
}

TEST(ProcessRunner, StopRequestKillsAndReaps) {
  Runner runner;
  ASSERT_TRUE(runner.start({"sleep", "30"}));
  int polls = 0;
  const Runner::Result result = runner.waitForExit(60000, [&polls] { return ++polls == 5; });
  EXPECT_EQ(result.outcome, Runner::Outcome::stopped);
  EXPECT_EQ(polls, 5);
  EXPECT_TRUE(hasNoChildProcess());
}

TEST(ProcessRunner, DestructionKillsAndReapsARunningChild) {
  pid_t pid = -1;
  {
    Runner runner;
    ASSERT_TRUE(runner.start({"sleep", "30"}));
    pid = runner.processId();
  }
  EXPECT_EQ(::kill(pid, 0), -1);
  EXPECT_TRUE(hasNoChildProcess());
}

}  // namespace
}  // namespace corvane::test
