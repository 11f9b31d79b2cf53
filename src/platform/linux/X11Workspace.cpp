#include "platform/linux/X11Workspace.h"

#include <algorithm>
#include <set>

#include "platform/common/ChildProcess.h"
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
  for (const auto& w : ewmh_.windowOwners(EwmhReader::Order::mapping))
    if (w.pid && *w.pid != 0 && seen.insert(*w.pid).second) apps.push_back(applicationOf(*w.pid));
  return apps;
}

std::optional<RunningApplication> X11Workspace::runningApplication(int32_t pid) {
  if (!processExists(pid)) return std::nullopt;
  return applicationOf(static_cast<uint32_t>(pid));
}

void X11Workspace::activate(int32_t pid, ActivationOption option) {
  if (pid <= 0) return;
  std::vector<xcb_window_t> owned;  // front to back
  for (const auto& w : ewmh_.windowOwners(EwmhReader::Order::frontToBack))
    if (w.pid == static_cast<uint32_t>(pid)) owned.push_back(w.id);
  if (owned.empty()) return;
  if (option == ActivationOption::allWindows) {
    // Back to front, so that the application's front window ends up active and on top.
    std::for_each(owned.rbegin(), owned.rend(), [&](xcb_window_t w) { ewmh_.requestActivation(w); });
  } else {
    ewmh_.requestActivation(owned.front());
  }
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
    if (auto child = RunningChild::start(argv)) {
      child->detach();
      return;
    }
  }
}

}  // namespace mirvane::linux_backend
