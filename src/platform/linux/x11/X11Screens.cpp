#include "platform/linux/x11/X11Screens.h"

#include <algorithm>

#include "platform/linux/x11/XcbSupport.h"

namespace mirvane::linux_backend {
namespace {

// Root coordinates to Cocoa space: global points (top-left, y down) flipped at the primary's height.
Rect toCocoa(const Monitor& m, const RootOrigin& origin, double primaryHeight) {
  Point corner = origin.toGlobal(Point{static_cast<double>(m.x), static_cast<double>(m.y)});
  return Rect{corner.x, primaryHeight - (corner.y + m.height), static_cast<double>(m.width),
              static_cast<double>(m.height)};
}

Monitor intersect(const Monitor& a, const Monitor& b) {
  int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
  int32_t right = std::min(a.x + a.width, b.x + b.width), bottom = std::min(a.y + a.height, b.y + b.height);
  if (right <= left || bottom <= top) return b;  // a work area that misses the monitor says nothing about it
  return Monitor{"", left, top, right - left, bottom - top, false};
}

}  // namespace

std::vector<ScreenInfo> X11Screens::screens() {
  ewmh_.requireConnection();
  std::vector<Monitor> monitors = rootSpace_.monitors();
  if (monitors.empty()) return {};
  std::optional<Monitor> workArea = ewmh_.workArea();
  const RootOrigin origin = RootSpace::originOf(monitors);
  const double primaryHeight = monitors.front().height;
  std::vector<ScreenInfo> list;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const Monitor& m = monitors[i];
    ScreenInfo s;
    s.localizedName = m.name;
    s.frame = toCocoa(m, origin, primaryHeight);
    s.visibleFrame = toCocoa(workArea ? intersect(*workArea, m) : m, origin, primaryHeight);
    s.backingScaleFactor = 1.0;
    s.displayNumber = static_cast<uint32_t>(i);
    s.isMain = i == 0;
    list.push_back(std::move(s));
  }
  return list;
}

PixelSize X11Screens::displayPixelSize(uint32_t displayNumber) {
  std::vector<Monitor> monitors = rootSpace_.monitors();
  if (displayNumber >= monitors.size()) return {};
  return PixelSize{monitors[displayNumber].width, monitors[displayNumber].height};
}

Point X11Screens::mouseLocation() {
  xcb_connection_t* c = ewmh_.requireConnection();
  std::vector<Monitor> monitors = rootSpace_.monitors();
  if (!c || monitors.empty()) return {};
  XcbPtr<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(c, xcb_query_pointer(c, ewmh_.root()), nullptr));
  if (!pointer) return {};
  Point global = RootSpace::originOf(monitors).toGlobal(
      Point{static_cast<double>(pointer->root_x), static_cast<double>(pointer->root_y)});
  return Point{global.x, monitors.front().height - global.y};
}

}  // namespace mirvane::linux_backend
