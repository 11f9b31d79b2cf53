#pragma once
// The window list and the applications of a wlroots compositor, read from WaylandWindowList.
// A running application is a process with a window; the frontmost owns the focused window.
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/wayland/WaylandWindowList.h"

namespace mirvane::linux_backend {

class WaylandWindowServer final : public WindowServer {
 public:
  explicit WaylandWindowServer(WaylandWindowList& windows) : windows_(windows) {}
  std::vector<WindowInfo> onScreenWindows() override;

 private:
  WaylandWindowList& windows_;
};

class WaylandWorkspace final : public Workspace {
 public:
  // `starter` starts an application that is not running (browsers with their DevTools endpoint).
  WaylandWorkspace(WaylandWindowList& windows, X11Workspace& starter) : windows_(windows), starter_(starter) {}
  std::optional<RunningApplication> frontmostApplication() override;
  std::vector<RunningApplication> runningApplications() override;
  std::optional<RunningApplication> runningApplication(int32_t pid) override;
  void activate(int32_t pid, ActivationOption option) override;
  std::optional<int64_t> frontmostWindow() override;
  void activateWindow(int64_t windowNumber) override;
  void openApplication(const std::string& bundleIdentifier) override;
  bool isAccessory() override { return true; }
  void becomeAccessory() override {}

 private:
  WaylandWindowList& windows_;
  X11Workspace& starter_;
};

}  // namespace mirvane::linux_backend
