#include "platform/linux/browser/BrowserLaunch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "platform/linux/apps/LinuxProcesses.h"
#include "platform/linux/browser/ChromiumFamily.h"

namespace mirvane::linux_backend {
namespace {

constexpr char kKeeperProgram[] = "mirvane-browser-keeper";
constexpr char kPipeOption[] = "--remote-debugging-pipe";
// Where the browser reads commands and writes its answers and events.
constexpr int kBrowserReads = 3;
constexpr int kBrowserWrites = 4;

// A browser that rewrote its process title may have a following plain argument (a URL) glued on.
bool asksForPipe(const std::vector<std::string>& argv) {
  for (const auto& arg : argv)
    if (arg.rfind(kPipeOption, 0) == 0) return true;
  return false;
}

// Named after the browser's process, so that every helper of the user finds it from the process;
// the folder, not the name, keeps other accounts out.
std::string keeperSocketPath(const std::string& folder, pid_t browserPid) {
  return folder + "/devtools-" + std::to_string(browserPid);
}

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) read = fds[0], write = fds[1];
  }
  ~Pipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  bool ok() const { return read >= 0; }
};

}  // namespace

StartedProgram startProgram(const std::vector<std::string>& argv, SpawnOptions options) {
  if (argv.empty() || !chromiumBrowserAt(argv[0]) || !asksForPipe(argv)) return {RunningChild::start(argv, options), {}};
  std::error_code error;
  const auto keeper = std::filesystem::read_symlink("/proc/self/exe", error).parent_path() / kKeeperProgram;
  if (error || access(keeper.c_str(), X_OK) != 0)
    return {std::nullopt, "The browser could not be started: " + std::string(kKeeperProgram) +
                              " is not installed beside the helper."};
  const std::string folder = privateRuntimeFolder("mirvane-devtools");
  if (folder.empty()) return {std::nullopt, "The browser control folder of the helper is not private to this user."};
  Pipe commands, answers;
  if (!commands.ok() || !answers.ok()) return {std::nullopt, "The browser could not be started: no pipe for it."};
  options.descriptors = {{commands.read, kBrowserReads}, {answers.write, kBrowserWrites}};
  auto browser = RunningChild::start(argv, options);
  if (!browser) return {std::nullopt, {}};
  const std::string socket = keeperSocketPath(folder, browser->pid());
  unlink(socket.c_str());  // left by a keeper that was killed, for a process of the same number
  // The keeper runs in a session of its own, like the browser it serves, and outlives the helper.
  SpawnOptions keeperOptions;
  keeperOptions.newSession = true;
  keeperOptions.workingDirectory = "/";
  keeperOptions.descriptors = {{answers.read, kBrowserReads}, {commands.write, kBrowserWrites}};
  auto held = RunningChild::start({keeper.string(), socket}, keeperOptions);
  if (!held) return {std::nullopt, "The browser could not be started: its control channel did not start."};
  held->detach();
  return {std::move(browser), {}};
}

std::optional<std::string> keeperSocketOf(pid_t browserPid) {
  if (!asksForPipe(commandLineOf(browserPid))) return std::nullopt;
  const std::string folder = privateRuntimeFolder("mirvane-devtools");
  if (folder.empty()) return std::nullopt;
  const std::string socket = keeperSocketPath(folder, browserPid);
  struct stat st {};
  if (lstat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return socket;
}

}  // namespace mirvane::linux_backend
