#pragma once

// Runs one external program as a child process, with an argument vector and never a shell, and
// waits for it with a time-out. Unlike the framework's child process, it reports a child ended by
// a signal as such, and it always reaps what it started: after a kill, and when it is destroyed
// while the child still runs.

#include <sys/types.h>
#include <functional>
#include <string>
#include <vector>

namespace corvane::io {

class ProcessRunner {
 public:
  enum class Outcome {
    notStarted,  // no child could be created (program missing from the search path, no resources)
    exited,      // the child exited on its own; see exitCode
    signalled,   // the child was ended by a signal it did not ask for; see signal
    timedOut,    // still running at the time-out: killed and reaped
    stopped,     // the caller asked to stop while waiting: killed and reaped
    lost,        // the exit status was taken by someone else (SIGCHLD ignored): not a success
  };

  struct Result {
    Outcome outcome = Outcome::notStarted;
    int exitCode = -1;
    int signal = 0;
    /** True only for a normal exit with status 0. */
    [[nodiscard]] bool succeeded() const { return outcome == Outcome::exited && exitCode == 0; }
  };

  ProcessRunner() = default;
  ProcessRunner(const ProcessRunner&) = delete;
  ProcessRunner& operator=(const ProcessRunner&) = delete;
  /** Kills and reaps a child that is still running. */
  ~ProcessRunner();

  /** Starts arguments[0], looked up on the executable search path, with the whole vector as its
      arguments. Standard output and error go to /dev/null; standard input is inherited; signal
      dispositions and the signal mask start at their defaults. False when nothing was started. */
  bool start(const std::vector<std::string>& arguments);

  /** Polls every `pollMs` until the child ends, `timeoutMs` pass, or `shouldStop` returns true;
      the last two kill the child and reap it. */
  Result waitForExit(int timeoutMs, const std::function<bool()>& shouldStop = {}, int pollMs = 2);

  /** Kills the child if it runs and reaps it. */
  void kill();

  [[nodiscard]] bool isRunning() const { return child_ > 0; }
  [[nodiscard]] pid_t processId() const { return child_; }

  /** Starts, waits and reaps in one call. */
  static Result run(const std::vector<std::string>& arguments, int timeoutMs,
                    const std::function<bool()>& shouldStop = {});

 private:
  pid_t child_ = -1;
};

}  // namespace corvane::io
