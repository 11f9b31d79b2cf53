#pragma once
// Child processes started from an argument vector, never through a shell. Their standard streams
// are never the helper's JSON-RPC streams, and every child the helper starts is reaped by it.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mirvane {

struct ChildResult {
  // Exit status when the child exited, 128 + signal when a signal ended it, -1 when it could not
  // be started or was killed at the time-out.
  int status = -1;
  bool timedOut = false;
  std::string out;  // all it wrote to standard output
  std::string err;  // all it wrote to standard error (drained while it runs)
};

struct SpawnOptions {
  // Extra environment entries (NAME=value) on top of the helper's own.
  std::vector<std::string> environment;
  // Working directory, or empty for the helper's.
  std::string workingDirectory;
  // Own process group, so that a signal to the group reaches its children too: a RunningChild
  // then signals (and at the end kills) its whole group.
  bool newProcessGroup = false;
  // For a RunningChild: descriptors that become its standard input and standard error, in place
  // of /dev/null and its output (-1: those).
  int standardInput = -1;
  int standardError = -1;
  // Further descriptors the child gets: each helper descriptor (first) at the number (second).
  std::vector<std::pair<int, int>> descriptors;
  // A session of its own: no signal meant for the helper's terminal or group reaches it.
  bool newSession = false;
};

// Runs `argv` to completion (or until `timeout`, then kills it) and collects its output.
ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     const SpawnOptions& options = {});

// A child that runs on while the helper serves other requests. Its output goes to /dev/null
// (or to `logPath` when given). The destructor kills and reaps a child still running.
class RunningChild {
 public:
  static std::optional<RunningChild> start(const std::vector<std::string>& argv, const SpawnOptions& options = {},
                                           const std::string& logPath = {});
  RunningChild(RunningChild&& other) noexcept;
  RunningChild& operator=(RunningChild&& other) noexcept;
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;
  ~RunningChild();

  pid_t pid() const { return pid_; }
  bool running();
  void signal(int sig);
  // Waits up to `timeout` for the child to end; its status as in ChildResult, or nothing if still running.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  // Lets the child run on by itself: the destructor leaves it alone, and it is reaped the moment
  // it exits (from SIGCHLD, by its pid only).
  void detach();

 private:
  RunningChild(pid_t pid, bool group) : pid_(pid), group_(group) {}
  // Whom signals are sent to: the child's group when it leads one, else the child.
  pid_t target() const { return group_ ? -pid_ : pid_; }
  pid_t pid_ = -1;
  bool group_ = false;
  std::optional<int> status_;
};

}  // namespace mirvane
