#include "io/ProcessRunner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

extern char** environ;

namespace corvane::io {

namespace {

enum class Reap { done, running, lost };

/** Reaps `pid`, retrying after interrupted waits. */
Reap reap(pid_t pid, int& status, bool block) {
  for (;;) {
    const pid_t done = waitpid(pid, &status, block ? 0 : WNOHANG);
    if (done == pid) return Reap::done;
    if (done == 0) return Reap::running;
    if (errno == EINTR) continue;
    // ECHILD: the status is gone (SIGCHLD set to be ignored reaps children at once). Nothing is left
    // to wait for, and nothing proves the child succeeded.
    return Reap::lost;
  }
}

ProcessRunner::Result resultFromStatus(int status) {
  ProcessRunner::Result result;
  if (WIFEXITED(status)) {
    result.outcome = ProcessRunner::Outcome::exited;
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.outcome = ProcessRunner::Outcome::signalled;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  }
  return result;
}

}  // namespace

ProcessRunner::~ProcessRunner() { kill(); }

bool ProcessRunner::start(const std::vector<std::string>& arguments) {
  kill();
  if (arguments.empty() || arguments.front().empty()) return false;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawnattr_t attributes;
  if (posix_spawnattr_init(&attributes) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }

  // The child's chatter is not ours to show; the exit status is its whole report.
  bool ready = posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) == 0;
  // Threads of this program block or ignore signals for their own reasons; the child must start
  // clean so that a kill or a broken pipe ends it as usual.
  sigset_t defaults;
  sigset_t empty;
  sigfillset(&defaults);
  sigemptyset(&empty);
  ready = ready && posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
          posix_spawnattr_setsigmask(&attributes, &empty) == 0 &&
          posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;

  pid_t pid = -1;
  const int spawned = ready ? posix_spawnp(&pid, argv.front(), &actions, &attributes, argv.data(), environ) : -1;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0 || pid <= 0) return false;
  child_ = pid;
  return true;
}

ProcessRunner::Result ProcessRunner::waitForExit(int timeoutMs, const std::function<bool()>& shouldStop, int pollMs) {
  if (child_ <= 0) return {};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int status = 0;
    const Reap state = reap(child_, status, false);
    if (state != Reap::running) {
      child_ = -1;
      return state == Reap::done ? resultFromStatus(status) : Result{Outcome::lost, -1, 0};
    }
    if (shouldStop && shouldStop()) {
      kill();
      return {Outcome::stopped, -1, SIGKILL};
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill();
      return {Outcome::timedOut, -1, SIGKILL};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
  }
}

void ProcessRunner::kill() {
  if (child_ <= 0) return;
  ::kill(child_, SIGKILL);
  int status = 0;
  reap(child_, status, true);
  child_ = -1;
}

ProcessRunner::Result ProcessRunner::run(const std::vector<std::string>& arguments, int timeoutMs,
                                         const std::function<bool()>& shouldStop) {
  ProcessRunner runner;
  if (!runner.start(arguments)) return {};
  return runner.waitForExit(timeoutMs, shouldStop);
}

}  // namespace corvane::io
