#include "platform/linux/wayland/WaylandWindows.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "platform/linux/apps/LinuxProcesses.h"
#include "platform/linux/wayland/SwayIpc.h"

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

std::optional<WindowPlacement> WaylandWindowServer::placement(int64_t number) {
  for (const auto& w : windows_.frontToBack()) {
    if (w.id != number) continue;
    WindowPlacement placement;
    // sway has no minimised state of its own: a window put away (the scratchpad) lives off screen.
    placement.minimized = !w.shown || (w.toplevel && w.toplevel->minimized);
    placement.maximized = w.toplevel && (w.toplevel->maximized || w.toplevel->fullscreen);
    if (w.box) placement.bounds = WindowBounds{w.box->x, w.box->y, w.box->width, w.box->height};
    return placement;
  }
  return std::nullopt;
}

void WaylandWindowServer::run(int64_t number, const std::string& what) {
  // The answer is not what tells: the caller reads the window back.
  if (number > 0 && SwayIpc::available())
    SwayIpc::request(SwayIpc::kRunCommand, "[con_id=" + std::to_string(number) + "] " + what);
}

bool WaylandWindowServer::command(int64_t number, const std::string& what) {
  for (const auto& w : windows_.frontToBack()) {
    if (w.id != number) continue;
    run(number, what);
    return true;
  }
  return false;
}

bool WaylandWindowServer::requestClose(int64_t number) { return command(number, "kill"); }

bool WaylandWindowServer::requestFrame(int64_t number, const WindowBounds& frame) {
  auto whole = [](std::optional<double> v) { return std::to_string(std::llround(v.value_or(0))); };
  // Only a floating window has a place and size of its own; a tiled one takes its tile's. sway
  // resizes a floating window about its centre, so the size comes before the place.
  return command(number, "floating enable, resize set " + whole(frame.width) + " " + whole(frame.height) +
                             ", move absolute position " + whole(frame.x) + " " + whole(frame.y));
}

// A fullscreen window put away keeps the whole output as its size; left first, it keeps its own.
bool WaylandWindowServer::requestMinimize(int64_t number) { return command(number, "fullscreen disable, move scratchpad"); }

// sway's nearest to maximised: the window fills its output.
bool WaylandWindowServer::requestMaximize(int64_t number) { return command(number, "fullscreen enable"); }

bool WaylandWindowServer::requestRestore(int64_t number) {
  std::optional<WindowPlacement> now = placement(number);
  if (!now) return false;
  // Both steps on the one window in one command: the criteria hold for the whole chain.
  run(number, now->minimized ? "scratchpad show, fullscreen disable" : "fullscreen disable");
  return true;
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

bool WaylandWorkspace::awaitWindowChange(uint64_t mark, int64_t micros) {
  const auto wait = std::chrono::microseconds(std::max<int64_t>(micros, 0));
  if (windowEvents_.mark()) return windowEvents_.awaitAfter(mark, wait);
  // Another wlroots compositor tells no client of stacking changes: a caller waiting for a state
  // looks again after a short pause.
  constexpr auto kLookAgain = std::chrono::milliseconds(20);
  std::this_thread::sleep_for(std::min<std::chrono::microseconds>(wait, kLookAgain));
  return micros > 0;
}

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
