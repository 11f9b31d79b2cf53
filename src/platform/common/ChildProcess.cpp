#include "platform/common/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

extern char** environ;

namespace mirvane {
namespace {

// Children that run on by themselves (applications the helper launched). They are reaped by
// pid the moment they exit, from SIGCHLD; a wait for every child would also take the exit
// status of children the helper waits for itself (a recorder, a tool it runs).
constexpr size_t kDetachedSlots = 1024;
std::atomic<pid_t> detached[kDetachedSlots];

void reapDetached() {
  for (auto& slot : detached) {
    pid_t pid = slot.load();
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) != 0) slot.compare_exchange_strong(pid, 0);
  }
}

void onChildExit(int) {
  const int savedErrno = errno;
  reapDetached();
  errno = savedErrno;
}

int statusOf(int waitStatus) {
  if (WIFEXITED(waitStatus)) return WEXITSTATUS(waitStatus);
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return -1;
}

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> mergedEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& entry : extra) {
    auto name = entry.substr(0, entry.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; }),
              env.end());
    env.push_back(entry);
  }
  return env;
}

// Spawns `argv` with stdin from /dev/null (or the options' descriptor) and stdout/stderr to the
// given descriptors.
pid_t spawn(const std::vector<std::string>& argv, const SpawnOptions& options, int outFd, int errFd) {
  if (argv.empty()) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.standardInput >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.standardInput, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  // Copied above every target number first, so that placing one never overwrites another's source
  // (and a source already at its number loses its close-on-exec flag through the copy).
  std::vector<int> copies;
  for (const auto& [source, target] : options.descriptors) {
    copies.push_back(fcntl(source, F_DUPFD_CLOEXEC, 64));
    posix_spawn_file_actions_adddup2(&actions, copies.back(), target);
  }
  if (!options.workingDirectory.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);  // the child must not inherit our ignored SIGPIPE
  if (options.newSession) {
    flags |= POSIX_SPAWN_SETSID;
  } else if (options.newProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = mergedEnvironment(options.environment);
  auto argvC = cStrings(args);
  auto envC = cStrings(env);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0].c_str(), &actions, &attr, argvC.data(), envC.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  for (int copy : copies)
    if (copy >= 0) close(copy);
  return rc == 0 ? pid : -1;
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                     const SpawnOptions& options) {
  ChildResult result;
  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return result;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return result;
  }
  pid_t pid = spawn(argv, options, outPipe[1], errPipe[1]);
  close(outPipe[1]);
  close(errPipe[1]);
  if (pid < 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    return result;
  }
  // Drain both streams while the child runs, so that a chatty child never blocks on a full pipe.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timedOut = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[8192];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int waitStatus = 0;
  if (result.timedOut) {
    kill(pid, SIGKILL);
    waitpid(pid, &waitStatus, 0);
    result.status = -1;
    return result;
  }
  while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  result.status = statusOf(waitStatus);
  return result;
}

std::optional<RunningChild> RunningChild::start(const std::vector<std::string>& argv, const SpawnOptions& options,
                                                const std::string& logPath) {
  int out = open(logPath.empty() ? "/dev/null" : logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (out < 0) return std::nullopt;
  pid_t pid = spawn(argv, options, out, options.standardError >= 0 ? options.standardError : out);
  close(out);
  if (pid < 0) return std::nullopt;
  return RunningChild(pid, options.newProcessGroup || options.newSession);
}

RunningChild::RunningChild(RunningChild&& other) noexcept
    : pid_(other.pid_), group_(other.group_), status_(other.status_) {
  other.pid_ = -1;
}

RunningChild& RunningChild::operator=(RunningChild&& other) noexcept {
  if (this != &other) {
    this->~RunningChild();
    pid_ = other.pid_;
    group_ = other.group_;
    status_ = other.status_;
    other.pid_ = -1;
  }
  return *this;
}

RunningChild::~RunningChild() {
  if (pid_ > 0 && running()) {
    kill(target(), SIGKILL);
    wait(std::chrono::seconds(2));
  }
}

bool RunningChild::running() {
  if (pid_ <= 0 || status_) return false;
  int waitStatus = 0;
  pid_t r = waitpid(pid_, &waitStatus, WNOHANG);
  if (r == pid_) {
    status_ = statusOf(waitStatus);
    return false;
  }
  return r == 0;
}

void RunningChild::signal(int sig) {
  if (pid_ > 0 && !status_) kill(target(), sig);
}

std::optional<int> RunningChild::wait(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void RunningChild::detach() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    struct sigaction action {};
    action.sa_handler = onChildExit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &action, nullptr);
  });
  if (pid_ > 0 && !status_) {
    for (auto& slot : detached) {
      pid_t empty = 0;
      if (slot.compare_exchange_strong(empty, pid_)) break;
    }
    reapDetached();  // it may have ended before it had its slot
  }
  pid_ = -1;
}


}  // namespace mirvane
