#pragma once
// A private X desktop for end-to-end tests: Xvfb on a free display with a window manager (openbox
// unless another is chosen) managing it, and a
// private session bus with the accessibility bus launched on it and accessibility switched on.
// Everything it starts dies with it, and with the test process if that dies first.
#include <sys/types.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace mirvane::e2e {

// A child process that is killed (and reaped) when this object goes, or when the test process dies.
class ChildGuard {
 public:
  ChildGuard() = default;
  explicit ChildGuard(pid_t pid) : pid_(pid) {}
  ~ChildGuard() { stop(); }
  ChildGuard(ChildGuard&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildGuard& operator=(ChildGuard&& other) noexcept;
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;

  // Starts `argv` with `env` added to this process's environment; output goes to /dev/null
  // unless `stdoutFd` is given.
  static ChildGuard start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env = {},
                          int stdoutFd = -1, int extraFd = -1);
  void stop();
  // Forgets a child that the caller has already reaped.
  void release() { pid_ = -1; }
  bool running();
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// One RandR monitor of a desktop, in root coordinates (X pixels from the root's corner, y down).
struct MonitorShape {
  std::string name;
  int x = 0, y = 0, width = 0, height = 0;
  bool primary = false;
};

// A window manager desktops run under, as data: how it is started. No command is a bare X server.
struct WindowManager {
  std::string name;
  std::vector<std::string> command;
  bool none() const { return command.empty(); }
};
inline void PrintTo(const WindowManager& manager, std::ostream* os) { *os << manager.name; }

// openbox (every desktop's default), xfwm4 with its compositor, metacity (compositing, invisible
// resize borders), icewm, i3 (tiling, no frame extents) and none.
const std::vector<WindowManager>& windowManagers();
const WindowManager& openbox();

struct DesktopOptions {
  int width = 1920;
  int height = 1080;
  // The RandR monitors set on the screen, the first on its output and the rest on none; no
  // monitors leaves the one monitor that covers the root.
  std::vector<MonitorShape> monitors;
  WindowManager manager = openbox();
};

// A shape that users' desktops have, as data.
struct DesktopShape {
  std::string name;
  DesktopOptions options;
  // The primary monitor's corner in root coordinates: where global point (0, 0) lies.
  int originX() const;
  int originY() const;
};
// Test listings name a shape, not its bytes.
inline void PrintTo(const DesktopShape& shape, std::ostream* os) { *os << shape.name; }

// One monitor; two with the primary on the right; two stacked with the primary below; three in a
// row with the primary on the right, the third at -1920.
const std::vector<DesktopShape>& desktopShapes();

class VirtualDesktop {
 public:
  explicit VirtualDesktop(DesktopOptions options = {});
  ~VirtualDesktop();

  // One desktop shared by every test of the process (started on first use).
  static VirtualDesktop& shared();

  const std::string& display() const { return display_; }  // ":N"
  // The environment a client of this desktop needs (DISPLAY, and the buses added later).
  std::map<std::string, std::string> environment() const;
  // Starts a client of this desktop; it stops with the returned guard.
  ChildGuard launch(const std::vector<std::string>& argv, int stdoutFd = -1) const;
  // Runs a client to completion and returns what it printed.
  std::string run(const std::vector<std::string>& argv) const;

 private:
  void startAccessibilityBus();

  std::string display_;
  std::string sessionBus_;  // the session bus address
  // Where the accessibility bus puts its socket: its own directory, since without one every
  // desktop's bus would take the same path in the home directory, and clients of one desktop
  // would reach the bus of whichever desktop started last.
  std::string runtimeDir_;
  ChildGuard xvfb_;
  ChildGuard sessionBusDaemon_;
  ChildGuard accessibilityBus_;
  ChildGuard windowManager_;
};

}  // namespace mirvane::e2e
