#pragma once
// The windows of a wlroots compositor: the toplevels the foreign-toplevel protocol announces
// (titles, app ids, activation, minimised state), joined with sway's tree for what that protocol
// leaves out (each window's box, pid, whether it is shown, and a stacking order). Under another
// wlroots compositor the toplevels come without boxes, pids or order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"
#include "platform/linux/wayland/WaylandConnection.h"

namespace mirvane::linux_backend {

struct ListedWindow {
  int64_t id = 0;                    // sway's container id; else the toplevel's place in the list, negated
  std::optional<int32_t> pid;
  std::string title, appId;
  std::optional<Rect> box;           // the outer frame, global points
  std::optional<Rect> content;       // the window's own surface, global points
  bool shown = false;                // on a workspace that is shown, and not minimised
  bool floating = false;
  bool focused = false;
  const WaylandToplevel* toplevel = nullptr;  // its toplevel, when one matches
};

class WaylandWindowList {
 public:
  explicit WaylandWindowList(WaylandConnection& wayland) : wayland_(wayland) {}

  // Every window, front to back: the focused one, then shown floating and tiled ones by how
  // recently they had the focus, then the rest. Throws PlatformFault(noDisplay) without a compositor.
  std::vector<ListedWindow> frontToBack();
  // Raises and focuses one window; false when no such window is known.
  bool activate(int64_t id);

 private:
  WaylandConnection& wayland_;
};

}  // namespace mirvane::linux_backend
