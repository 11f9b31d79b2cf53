#include "platform/linux/x11/X11WindowServer.h"

#include <map>

#include "platform/linux/apps/LinuxProcesses.h"

namespace mirvane::linux_backend {

std::vector<WindowInfo> X11WindowServer::onScreenWindows() {
  ewmh_.requireConnection();
  std::vector<ManagedWindow> windows = ewmh_.windowsFrontToBack();
  if (windows.empty()) return {};
  const RootOrigin origin = rootSpace_.origin();

  // Owner names of the windows listed last: a window keeps its owner for its whole life.
  std::map<std::pair<uint32_t, uint32_t>, std::string> names;
  std::vector<WindowInfo> list;
  list.reserve(windows.size());
  for (auto& w : windows) {
    if (!w.viewable || w.desktop) continue;
    WindowInfo info;
    info.number = w.id;
    info.layer = w.layer;
    if (w.pid) {
      info.ownerPid = *w.pid;
      const std::pair<uint32_t, uint32_t> owner{w.id, *w.pid};
      auto it = ownerNames_.find(owner);
      const std::string& name = names.emplace(owner, it != ownerNames_.end()
                                                         ? it->second
                                                         : describeProcess(static_cast<pid_t>(*w.pid)).name)
                                    .first->second;
      if (!name.empty()) info.ownerName = name;
    }
    if (!info.ownerName && w.wmClass) info.ownerName = w.wmClass;
    info.name = std::move(w.title);
    if (w.hasGeometry) {
      Point corner = origin.toGlobal(Point{static_cast<double>(w.x), static_cast<double>(w.y)});
      info.bounds = WindowBounds{corner.x, corner.y, static_cast<double>(w.width), static_cast<double>(w.height)};
    }
    list.push_back(std::move(info));
  }
  ownerNames_ = std::move(names);
  return list;
}

}  // namespace mirvane::linux_backend
