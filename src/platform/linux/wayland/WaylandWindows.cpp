#include "platform/linux/wayland/WaylandWindows.h"

#include <set>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {
namespace {

RunningApplication applicationOf(int32_t pid) {
  ProcessDescription d = describeProcess(static_cast<pid_t>(pid));
  RunningApplication app;
  app.pid = pid;
  app.bundleIdentifier = d.bundleIdentifier;
  if (!d.name.empty()) app.localizedName = d.name;
  return app;
}

}  // namespace

std::vector<WindowInfo> WaylandWindowServer::onScreenWindows() {
  std::vector<WindowInfo> list;
  for (const auto& w : windows_.frontToBack()) {
    if (!w.shown) continue;
    WindowInfo info;
    info.number = w.id;
    info.layer = 0;
    if (w.pid) {
      info.ownerPid = *w.pid;
      info.ownerName = applicationOf(*w.pid).localizedName;
    }
    info.name = w.title;
    if (w.box) info.bounds = WindowBounds{w.box->x, w.box->y, w.box->width, w.box->height};
    list.push_back(std::move(info));
  }
  return list;
}

std::optional<RunningApplication> WaylandWorkspace::frontmostApplication() {
  for (const auto& w : windows_.frontToBack())
    if (w.focused && w.pid) return applicationOf(*w.pid);
  return std::nullopt;
}

std::vector<RunningApplication> WaylandWorkspace::runningApplications() {
  std::vector<RunningApplication> apps;
  std::set<int32_t> seen;
  for (const auto& w : windows_.frontToBack())
    if (w.pid && *w.pid > 0 && seen.insert(*w.pid).second) apps.push_back(applicationOf(*w.pid));
  return apps;
}

std::optional<RunningApplication> WaylandWorkspace::runningApplication(int32_t pid) {
  if (!processExists(pid)) return std::nullopt;
  return applicationOf(pid);
}

void WaylandWorkspace::activate(int32_t pid, ActivationOption) {
  if (pid <= 0) return;
  // One window comes forward: the application's most recently focused shown one, else any.
  std::optional<int64_t> shown, any;
  for (const auto& w : windows_.frontToBack()) {
    if (w.pid != pid) continue;
    if (w.shown && !shown) shown = w.id;
    if (!any) any = w.id;
  }
  if (auto chosen = shown ? shown : any) windows_.activate(*chosen);
}

std::optional<int64_t> WaylandWorkspace::frontmostWindow() {
  for (const auto& w : windows_.frontToBack())
    if (w.focused) return w.id;
  return std::nullopt;
}

void WaylandWorkspace::activateWindow(int64_t windowNumber) { windows_.activate(windowNumber); }

void WaylandWorkspace::openApplication(const std::string& bundleIdentifier) {
  for (const auto& app : runningApplications()) {
    if (app.bundleIdentifier == bundleIdentifier) {
      activate(app.pid, ActivationOption::allWindows);
      return;
    }
  }
  starter_.openApplication(bundleIdentifier);
}

}  // namespace mirvane::linux_backend
