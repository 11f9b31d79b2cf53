#pragma once
// A private headless sway for the Wayland desktop tests: sway on the headless backend with the
// outputs asked for, a session bus with the accessibility bus on it, and the environment its
// clients need. sway refuses to run as root, so as root it runs as an unprivileged user made for
// the tests (root's clients reach its socket all the same). Everything it starts dies with it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "e2e/VirtualDesktop.h"

namespace mirvane::e2e {

class SwayDesktop {
 public:
  // Why sway cannot run on this machine (one line), or nothing when it can.
  static std::optional<std::string> unavailable();

  // Starts sway with `outputs` outputs of 1280 x 720 in a row, the first at the layout's origin.
  explicit SwayDesktop(int outputs = 1);
  ~SwayDesktop();
  SwayDesktop(const SwayDesktop&) = delete;
  SwayDesktop& operator=(const SwayDesktop&) = delete;

  // WAYLAND_DISPLAY, XDG_RUNTIME_DIR, SWAYSOCK, the session bus, GDK_BACKEND=wayland, no DISPLAY.
  std::map<std::string, std::string> environment() const;
  ChildGuard launch(const std::vector<std::string>& argv, int stdoutFd = -1) const;
  // Runs a client to completion and returns what it printed.
  std::string run(const std::vector<std::string>& argv) const;
  // sway's own answer to `swaymsg -t TYPE` (get_tree, get_outputs...).
  Json ask(const std::string& type) const;
  // The views of sway's tree, depth first.
  std::vector<Json> views() const;

 private:
  std::string runtimeDir_;
  std::string configPath_;
  std::string waylandDisplay_;
  std::string swaySocket_;
  std::string sessionBus_;
  ChildGuard sway_;
  ChildGuard sessionBusDaemon_;
  ChildGuard accessibilityBus_;
};

}  // namespace mirvane::e2e
