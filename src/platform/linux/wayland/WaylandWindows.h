#pragma once
// The window list and the applications of a wlroots compositor, read from WaylandWindowList.
// A running application is a process with a window; the frontmost owns the focused window.
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/linux/X11Workspace.h"
#include "platform/linux/wayland/SwayIpc.h"
#include "platform/linux/wayland/WaylandWindowList.h"

namespace mirvane::linux_backend {

class WaylandWindowServer final : public WindowServer {
 public:
  explicit WaylandWindowServer(WaylandWindowList& windows) : windows_(windows) {}
  std::vector<WindowInfo> onScreenWindows() override;
  std::optional<WindowPlacement> placement(int64_t number) override;
  // Asked of sway through its IPC socket, the only channel that moves and sizes windows; another
  // wlroots compositor is not asked, and the caller's read-back says the window did not change.
  bool requestClose(int64_t number) override;
  bool requestFrame(int64_t number, const WindowBounds& frame) override;
  bool requestMinimize(int64_t number) override;
  bool requestMaximize(int64_t number) override;
  bool requestRestore(int64_t number) override;

 private:
  // Runs one sway command on the window; false when no such window is listed.
  bool command(int64_t number, const std::string& what);
  // Runs one sway command on a window known to be listed.
  static void run(int64_t number, const std::string& what);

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
  uint64_t windowChangeMark() override { return windowEvents_.mark().value_or(0); }
  bool awaitWindowChange(uint64_t mark, int64_t micros) override;
  void openApplication(const std::string& bundleIdentifier) override;
  bool isAccessory() override { return true; }
  void becomeAccessory() override {}

 private:
  WaylandWindowList& windows_;
  X11Workspace& starter_;
  SwayWindowEvents windowEvents_;
};

}  // namespace mirvane::linux_backend
