#include "e2e/VirtualDesktop.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace mirvane::e2e {

ChildGuard& ChildGuard::operator=(ChildGuard&& other) noexcept {
  if (this != &other) {
    stop();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

ChildGuard ChildGuard::start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                             int stdoutFd, int extraFd) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Die with the test process, however it ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    setpgid(0, 0);
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(stdoutFd >= 0 ? stdoutFd : devnull, 1);
    dup2(devnull, 2);
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != extraFd) close(fd);
    for (auto& [k, v] : env) v.empty() ? unsetenv(k.c_str()) : setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  setpgid(pid, pid);
  return ChildGuard(pid);
}

bool ChildGuard::running() {
  if (pid_ <= 0) return false;
  return waitpid(pid_, nullptr, WNOHANG) == 0;
}

void ChildGuard::stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) != 0) {
      kill(-pid_, SIGKILL);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {

// Reads one line that a child writes to the pipe's write end `fds[1]` (already handed over).
std::string readLineFromChild(int fds[2]) {
  close(fds[1]);
  std::string line;
  pollfd p{fds[0], POLLIN, 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (poll(&p, 1, 200) <= 0) continue;
    char c;
    if (read(fds[0], &c, 1) != 1) break;
    if (c == '\n') break;
    line.push_back(c);
  }
  close(fds[0]);
  return line;
}

}  // namespace

VirtualDesktop::VirtualDesktop(DesktopOptions options) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  std::string screen = std::to_string(options.width) + "x" + std::to_string(options.height) + "x24";
  // -noreset: without it the server resets when its last client leaves, and drops the monitors
  // set up below before any other client has connected.
  xvfb_ = ChildGuard::start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-noreset", "-screen", "0", screen, "-nolisten",
                             "tcp", "+extension", "RANDR", "+extension", "XTEST", "+extension", "Composite"},
                            {}, -1, fds[1]);
  std::string number = readLineFromChild(fds);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  for (size_t i = 0; i < options.monitors.size(); ++i) {
    const MonitorShape& m = options.monitors[i];
    run({"xrandr", "--setmonitor", (m.primary ? "*" : "") + m.name,
         std::to_string(m.width) + "/300x" + std::to_string(m.height) + "/300+" + std::to_string(m.x) + "+" +
             std::to_string(m.y),
         i == 0 ? "screen" : "none"});
  }
  startAccessibilityBus();
  if (options.manager.none()) return;
  windowManager_ = launch(options.manager.command);
  // Clients started from here on are managed as they map (the script says why that needs a probe).
  if (run({"sh", "-c", "bash " MIRVANE_SOURCE_DIR "/scripts/wait-for-window-manager.sh && echo managed"}).find("managed") ==
      std::string::npos)
    throw std::runtime_error(options.manager.name + " manages no window on " + display_);
}

VirtualDesktop::~VirtualDesktop() {
  accessibilityBus_.stop();
  if (!runtimeDir_.empty()) std::filesystem::remove_all(runtimeDir_);
}

void VirtualDesktop::startAccessibilityBus() {
  char dir[] = "/tmp/mirvane-desktop-XXXXXX";
  if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp failed");
  runtimeDir_ = dir;
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  sessionBusDaemon_ = ChildGuard::start(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=" + std::to_string(fds[1])}, {}, -1,
      fds[1]);
  sessionBus_ = readLineFromChild(fds);
  if (sessionBus_.empty()) throw std::runtime_error("dbus-daemon did not start");
  // The launcher owns org.a11y.Bus on the session bus and starts the accessibility bus itself;
  // --a11y=1 switches accessibility on, as a user who turned on assistive technologies would.
  accessibilityBus_ = ChildGuard::start({"/usr/libexec/at-spi-bus-launcher", "--launch-immediately", "--a11y=1"},
                                        {{"DBUS_SESSION_BUS_ADDRESS", sessionBus_}, {"XDG_RUNTIME_DIR", runtimeDir_}});
  for (int i = 0; i < 200; ++i) {
    std::string reply = run({"gdbus", "call", "--session", "--dest", "org.a11y.Bus", "--object-path",
                             "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"});
    size_t start = reply.find("unix:");
    if (start == std::string::npos) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      continue;
    }
    // The bus's address goes on the root window too, as X desktops publish it (this launcher
    // does not): Qt reads it there as it starts. Asking the session bus instead, Qt switches its
    // bridge on before the answer arrives now and then, and then never shows its tree.
    std::string address = reply.substr(start, reply.find('\'', start) - start);
    run({"xprop", "-root", "-f", "AT_SPI_BUS", "8s", "-set", "AT_SPI_BUS", address});
    return;
  }
  throw std::runtime_error("the accessibility bus did not start");
}

int DesktopShape::originX() const {
  for (const auto& m : options.monitors)
    if (m.primary) return m.x;
  return 0;
}

int DesktopShape::originY() const {
  for (const auto& m : options.monitors)
    if (m.primary) return m.y;
  return 0;
}

const std::vector<DesktopShape>& desktopShapes() {
  static const std::vector<DesktopShape> shapes = {
      {"OneMonitor", {1280, 800, {}}},
      {"PrimaryOnTheRight", {1920, 700, {{"left", 0, 0, 960, 700, false}, {"right", 960, 0, 960, 700, true}}}},
      {"PrimaryBelow", {960, 1400, {{"top", 0, 0, 960, 700, false}, {"bottom", 0, 700, 960, 700, true}}}},
      {"ThirdAtNegativeOrigin",
       {2880, 700,
        {{"far", 0, 0, 960, 700, false}, {"near", 960, 0, 960, 700, false}, {"main", 1920, 0, 960, 700, true}}}},
  };
  return shapes;
}

const WindowManager& openbox() {
  static const WindowManager manager{"openbox", {"openbox", "--sm-disable"}};
  return manager;
}

const std::vector<WindowManager>& windowManagers() {
  static const std::vector<WindowManager> managers = {
      openbox(),
      {"xfwm4", {"xfwm4", "--compositor=on"}},
      {"metacity", {"metacity"}},
      {"icewm", {"icewm"}},
      // A configuration of its own: without one, i3 starts a wizard and a status bar.
      {"i3", {"i3", "-c", MIRVANE_SOURCE_DIR "/tests/e2e/i3.config"}},
      {"none", {}},
  };
  return managers;
}

VirtualDesktop& VirtualDesktop::shared() {
  static VirtualDesktop desktop;
  return desktop;
}

std::map<std::string, std::string> VirtualDesktop::environment() const {
  std::map<std::string, std::string> env{{"DISPLAY", display_}, {"DBUS_SESSION_BUS_ADDRESS", sessionBus_}};
  // Settings are kept in memory, so that no client looks for a settings daemon of its own.
  env["GSETTINGS_BACKEND"] = "memory";
  // Run from inside a Wayland session, the helper and the fixtures would otherwise join that
  // compositor instead of this X desktop (an empty value removes the variable).
  env["WAYLAND_DISPLAY"] = "";
  return env;
}

ChildGuard VirtualDesktop::launch(const std::vector<std::string>& argv, int stdoutFd) const {
  return ChildGuard::start(argv, environment(), stdoutFd);
}

std::string VirtualDesktop::run(const std::vector<std::string>& argv) const {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  ChildGuard child = ChildGuard::start(argv, environment(), fds[1]);
  close(fds[1]);
  std::string out;
  char buf[4096];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(fds[0]);
  int status;
  waitpid(child.pid(), &status, 0);
  child.release();
  return out;
}

}  // namespace mirvane::e2e
