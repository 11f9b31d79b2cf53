#include "platform/linux/X11Workspace.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>

#include "platform/common/ChildProcess.h"
#include "platform/linux/browser/BrowserLaunch.h"
#include "platform/linux/browser/ChromiumFamily.h"
#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

RunningApplication applicationOf(uint32_t pid) {
  ProcessDescription d = describeProcess(static_cast<pid_t>(pid));
  RunningApplication app;
  app.pid = static_cast<int32_t>(pid);
  app.bundleIdentifier = d.bundleIdentifier;
  if (!d.name.empty()) app.localizedName = d.name;
  return app;
}

}  // namespace

std::optional<RunningApplication> X11Workspace::frontmostApplication() {
  auto active = ewmh_.activeWindow();
  if (!active) return std::nullopt;
  auto pid = ewmh_.ownerPids({*active}).front();
  if (!pid || *pid == 0) return std::nullopt;
  return applicationOf(*pid);
}

std::vector<RunningApplication> X11Workspace::runningApplications() {
  std::vector<RunningApplication> apps;
  std::set<uint32_t> seen;
  for (const auto& w : ewmh_.windowOwners())
    if (w.pid && *w.pid != 0 && seen.insert(*w.pid).second) apps.push_back(applicationOf(*w.pid));
  return apps;
}

std::optional<RunningApplication> X11Workspace::runningApplication(int32_t pid) {
  if (!processExists(pid)) return std::nullopt;
  return applicationOf(static_cast<uint32_t>(pid));
}

void X11Workspace::activate(int32_t pid, ActivationOption) {
  if (pid <= 0) return;
  // One window comes forward: activating each window in turn would restore minimised ones and
  // leave the active window flickering between them. It is the application's active window, else
  // its top-most shown one; only an application with nothing shown gets its top-most window back.
  std::optional<xcb_window_t> active = ewmh_.activeWindow(), shown, any;
  for (const auto& w : ewmh_.windowsFrontToBack()) {
    if (w.pid != static_cast<uint32_t>(pid) || w.desktop) continue;
    if (w.viewable && w.id == active) {
      shown = w.id;
      break;
    }
    if (w.viewable && !shown) shown = w.id;
    if (!any) any = w.id;
  }
  if (auto chosen = shown ? shown : any) activateWindow(*chosen);
}

std::optional<int64_t> X11Workspace::frontmostWindow() {
  auto active = ewmh_.activeWindow();
  if (!active) return std::nullopt;
  return static_cast<int64_t>(*active);
}

void X11Workspace::activateWindow(int64_t windowNumber) {
  if (windowNumber <= 0 || windowNumber > static_cast<int64_t>(UINT32_MAX)) return;
  ewmh_.requestActivation(static_cast<xcb_window_t>(windowNumber));
}

uint64_t X11Workspace::windowChangeMark() { return ewmh_.settledChanges(); }

bool X11Workspace::awaitWindowChange(uint64_t mark, int64_t micros) {
  return ewmh_.awaitChange(mark, std::chrono::microseconds(std::max<int64_t>(micros, 0)));
}

void X11Workspace::openApplication(const std::string& bundleIdentifier) {
  for (const auto& app : runningApplications()) {
    if (app.bundleIdentifier == bundleIdentifier) {
      activate(app.pid, ActivationOption::allWindows);
      return;
    }
  }
  for (const auto& command : browserCommandsFor(bundleIdentifier)) {
    std::vector<std::string> argv{command};
    // Started without its DevTools endpoint, the browser could not be driven afterwards.
    if (makeBrowserScriptable(argv)) continue;
    if (auto child = startProgram(argv, {}).child) {
      child->detach();
      return;
    }
  }
}

}  // namespace mirvane::linux_backend
