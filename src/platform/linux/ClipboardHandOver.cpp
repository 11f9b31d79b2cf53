#include "platform/linux/ClipboardHandOver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace mirvane::linux_backend {
namespace {

// How long an ending helper waits for its keeper to offer the text.
constexpr int kKeeperStartMs = 2000;

}  // namespace

void handClipboardToKeeper(const ClipboardKeeper& keeper, const std::string& text) {
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / keeper.program;
  if (error || access(program.c_str(), X_OK) != 0) return;  // then the text goes with the helper
  int input[2], ready[2];
  if (pipe2(input, O_CLOEXEC) != 0) return;
  if (pipe2(ready, O_CLOEXEC) != 0) {
    close(input[0]);
    close(input[1]);
    return;
  }
  // The keeper reads the text from its standard input and reports on its standard output once it
  // owns the clipboard. It holds none of the helper's streams, keeps no folder of the helper's in
  // use, gets only what it needs of the environment and the default answer to every signal, and a
  // session of its own keeps signals meant for the helper's process group from reaching it.
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&files, ready[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&files, "/");
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<std::string> environment;
  for (const char* name : keeper.environment)
    if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(keeper.program), nullptr};
  pid_t pid = 0;
  const bool spawned = posix_spawn(&pid, program.c_str(), &files, &attributes, argv, envp.data()) == 0;
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&files);
  close(input[0]);
  close(ready[1]);
  if (spawned) {
    for (size_t done = 0; done < text.size();) {
      ssize_t n = write(input[1], text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  close(input[1]);
  if (spawned) {
    // The keeper offers the text (or gave up) before the helper's own offer goes.
    pollfd fd{ready[0], POLLIN, 0};
    poll(&fd, 1, kKeeperStartMs);
  }
  close(ready[0]);
}

}  // namespace mirvane::linux_backend
