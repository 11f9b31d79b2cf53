#include "e2e/SwayDesktop.h"

#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "e2e/Waiting.h"
#include "platform/common/ChildProcess.h"

namespace mirvane::e2e {
namespace {

constexpr char kSwayUser[] = "mirvane-sway";
constexpr int kOutputWidth = 1280, kOutputHeight = 720;

// The first line a child writes on the pipe, within a bound.
std::string firstLine(int fd) {
  std::string line;
  pollfd p{fd, POLLIN, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char c;
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 200) <= 0) continue;
    if (read(fd, &c, 1) != 1 || c == '\n') break;
    line.push_back(c);
  }
  return line;
}

bool onPath(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The user sway runs as: this one, or, as root, an unprivileged user made for the tests.
std::optional<passwd> swayUser() {
  if (geteuid() != 0) return *getpwuid(geteuid());
  if (!getpwnam(kSwayUser) &&
      std::system((std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + kSwayUser +
                   " >/dev/null 2>&1").c_str()) != 0)
    return std::nullopt;
  passwd* user = getpwnam(kSwayUser);
  if (!user) return std::nullopt;
  return *user;
}

}  // namespace

std::optional<std::string> SwayDesktop::unavailable() {
  for (const char* program : {"sway", "swaymsg", "grim", "dbus-daemon"})
    if (!onPath(program)) return std::string(program) + " is not installed (scripts/setup.sh test installs it)";
  if (geteuid() == 0 && !onPath("setpriv")) return "setpriv is missing: sway cannot be started as another user";
  if (!swayUser()) return "no unprivileged user could be made for sway to run as";
  return std::nullopt;
}

SwayDesktop::SwayDesktop(int outputs) {
  const passwd user = *swayUser();
  char dir[] = "/tmp/mirvane-sway-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  runtimeDir_ = dir;
  configPath_ = runtimeDir_ + "/config";
  // No Xwayland, no borders (a window's box is its surface), and outputs in a row.
  std::ofstream(configPath_) << "xwayland disable\n"
                             << "default_border none\n"
                             << "default_floating_border none\n"
                             << "focus_follows_mouse no\n"
                             << "output HEADLESS-1 resolution " << kOutputWidth << "x" << kOutputHeight << " position 0 0\n"
                             << "output HEADLESS-2 resolution " << kOutputWidth << "x" << kOutputHeight << " position "
                             << kOutputWidth << " 0\n";
  // The runtime directory is sway's, readable by it alone; root's clients pass all the same.
  if (chown(dir, user.pw_uid, user.pw_gid) != 0 || chmod(dir, 0700) != 0 || chmod(configPath_.c_str(), 0644) != 0)
    throw std::runtime_error("cannot hand the runtime directory to sway's user");
  std::vector<std::string> argv{"sway", "-c", configPath_};
  if (geteuid() == 0)
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(user.pw_uid),
                               "--regid=" + std::to_string(user.pw_gid), "--clear-groups", "--"});
  sway_ = ChildGuard::start(argv, {{"XDG_RUNTIME_DIR", runtimeDir_},
                                   {"WLR_BACKENDS", "headless"},
                                   {"WLR_LIBINPUT_NO_DEVICES", "1"},
                                   {"WLR_RENDERER", "pixman"},
                                   {"WAYLAND_DISPLAY", ""},
                                   {"DISPLAY", ""},
                                   {"HOME", runtimeDir_}});
  const bool up = eventually([&] {
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_)) {
      const std::string name = entry.path().filename();
      if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) waylandDisplay_ = name;
      if (name.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path();
    }
    return !waylandDisplay_.empty() && !swaySocket_.empty();
  });
  if (!up) throw std::runtime_error("sway did not start");
  for (int i = 1; i < outputs; ++i) run({"swaymsg", "create_output"});
  if (!eventually([&] { return static_cast<int>(ask("get_outputs").size()) == outputs; }))
    throw std::runtime_error("sway did not make the outputs asked for");

  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  sessionBusDaemon_ = ChildGuard::start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {},
                                        fds[1]);
  close(fds[1]);
  sessionBus_ = firstLine(fds[0]);
  close(fds[0]);
  if (sessionBus_.empty()) throw std::runtime_error("dbus-daemon did not start");
  accessibilityBus_ = ChildGuard::start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                                        environment());
}

SwayDesktop::~SwayDesktop() {
  accessibilityBus_.stop();
  sessionBusDaemon_.stop();
  sway_.stop();
  std::error_code ignored;
  std::filesystem::remove_all(runtimeDir_, ignored);
}

std::map<std::string, std::string> SwayDesktop::environment() const {
  return {{"WAYLAND_DISPLAY", waylandDisplay_}, {"XDG_RUNTIME_DIR", runtimeDir_}, {"SWAYSOCK", swaySocket_},
          {"DBUS_SESSION_BUS_ADDRESS", sessionBus_}, {"GDK_BACKEND", "wayland"}, {"DISPLAY", ""}};
}

ChildGuard SwayDesktop::launch(const std::vector<std::string>& argv, int stdoutFd) const {
  return ChildGuard::start(argv, environment(), stdoutFd);
}

std::string SwayDesktop::run(const std::vector<std::string>& argv) const {
  SpawnOptions options;
  for (const auto& [name, value] : environment()) options.environment.push_back(name + "=" + value);
  return runChild(argv, std::chrono::seconds(30), options).out;
}

Json SwayDesktop::ask(const std::string& type) const {
  Json answer = Json::parse(run({"swaymsg", "-r", "-t", type}), nullptr, false);
  return answer.is_discarded() ? Json::array() : answer;
}

std::vector<Json> SwayDesktop::views() const {
  std::vector<Json> found;
  std::function<void(const Json&)> walk = [&](const Json& node) {
    if (node.contains("pid") && node.value("type", "") != "output" && node.value("type", "") != "workspace")
      found.push_back(node);
    for (const char* list : {"nodes", "floating_nodes"})
      if (node.contains(list))
        for (const auto& child : node[list]) walk(child);
  };
  walk(ask("get_tree"));
  return found;
}

}  // namespace mirvane::e2e
