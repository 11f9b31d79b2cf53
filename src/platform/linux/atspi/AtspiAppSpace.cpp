#include "platform/linux/atspi/AtspiAppSpace.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiElement.h"
#include "platform/linux/atspi/AtspiHandles.h"
#include "platform/linux/atspi/AtspiRoles.h"
#include "platform/linux/x11/XcbSupport.h"

// libatspi's accessible object for a remote (bus name, path), a new reference. Exported by the
// library, though its headers do not list it.
extern "C" AtspiAccessible* _atspi_ref_accessible(const char* app, const char* path);

namespace mirvane::linux_backend {
namespace {

// Deepest chain of parents followed from an element to its window.
constexpr int kMaxWindowDepth = 64;
// Scales come in quarters (1.25, 1.5, 2); a frame's reported size may be off by its border.
constexpr double kScaleStep = 0.25;
constexpr double kMaxScale = 4;
// How far (in the application's own pixels) a frame's height may be from its window's and still
// be the window's own box.
constexpr double kSizeSlack = 2;
// The widest border for resizing (in the application's own pixels) a window draws around its frame.
constexpr double kMaxBorder = 32;

// The client window's box in root pixels, or nothing when it is gone.
std::optional<AtspiRect> clientBox(xcb_connection_t* c, xcb_window_t root, xcb_window_t window) {
  auto geometryCookie = xcb_get_geometry(c, window);
  auto placeCookie = xcb_translate_coordinates(c, window, root, 0, 0);
  XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, geometryCookie, nullptr));
  XcbPtr<xcb_translate_coordinates_reply_t> place(xcb_translate_coordinates_reply(c, placeCookie, nullptr));
  if (!geometry || !place) return std::nullopt;
  return AtspiRect{place->dst_x, place->dst_y, geometry->width, geometry->height};
}

}  // namespace

AppSpace spaceOfPlacement(const ReportedFrame& p) {
  AppSpace space;
  if (p.reported.width <= 0 || p.client.width <= 0) return space;
  double ratio = static_cast<double>(p.client.width) / p.reported.width;
  space.scale = std::clamp(std::round(ratio / kScaleStep) * kScaleStep, 1.0, kMaxScale);
  // A frame at 0,0 whose X window lies elsewhere is relative to that window, unless the frame
  // reports a size other than the window's: GTK 3 counts the manager's title bar into its frame,
  // whose corner is at 0,0 when the window is maximized. A GTK 4 window that draws its own title
  // bar keeps a border for resizing around its frame, as wide on every side.
  double wider = p.client.width - p.reported.width * space.scale;
  double taller = p.client.height - p.reported.height * space.scale;
  bool bordered = std::abs(wider - taller) <= 2 * kSizeSlack * space.scale && wider >= -kSizeSlack * space.scale &&
                  wider <= 2 * kMaxBorder * space.scale;
  bool relative = p.reported.x == 0 && p.reported.y == 0 && (p.client.x != 0 || p.client.y != 0) && bordered;
  if (relative) {
    // The border, when there is one, is read off the sizes: without a compositor GTK 4 does not
    // announce it.
    space.originX = p.client.x + std::max(0.0, std::round(wider / 2));
    space.originY = p.client.y + std::max(0.0, std::round(taller / 2));
    space.windowRelative = true;
  }
  return space;
}

AppSpace spaceOfPopover(const AppSpace& window, const ReportedFrame& popover) {
  return AppSpace{window.scale, popover.client.x - popover.reported.x * window.scale,
                  popover.client.y - popover.reported.y * window.scale, true};
}

void AppSpaces::beginRequest() {
  xWindows_.reset();
  xShown_.reset();
  known_.clear();
  popups_.clear();
  popoverSpaces_.clear();
}

const std::vector<AtspiRect>& AppSpaces::popupsOf(AtspiAccessible* a) {
  static const std::vector<AtspiRect> none;
  const AtspiApplication* app = a ? a->parent.app : nullptr;
  if (!app || !app->bus_name) return none;
  auto found = popups_.find(app->bus_name);
  if (found != popups_.end()) return found->second;
  std::vector<AtspiRect>& popups = popups_[app->bus_name];
  int pid = pidOf(a);
  if (!xShown_) xShown_ = ewmh_.windowsFrontToBack(Listed::everyShown);
  for (const auto& w : *xShown_) {
    // GTK keeps a 1x1 window of its own off screen.
    if (!w.managed && w.viewable && w.hasGeometry && w.width > 1 && w.height > 1 && w.pid &&
        static_cast<int>(*w.pid) == pid) {
      popups.push_back(AtspiRect{w.x, w.y, w.width, w.height});
    }
  }
  return popups;
}

std::optional<AppSpace> AppSpaces::popoverSpaceOf(AtspiAccessible* a, const AppSpace& window) {
  const auto& popups = popupsOf(a);
  if (popups.empty()) return std::nullopt;
  const std::string bus = a->parent.app->bus_name;
  // Up from the element to the showing popover whose size is that of one of the application's
  // popups; each element passed on the way is in the same space.
  std::vector<std::string> passed;
  std::optional<AppSpace> found;
  GObjectPtr<AtspiAccessible> current = shareObject(a);
  for (int depth = 0; current && current->parent.path && depth < kMaxWindowDepth; ++depth) {
    auto known = popoverSpaces_.find({bus, current->parent.path});
    if (known != popoverSpaces_.end()) {
      found = known->second;
      break;
    }
    passed.emplace_back(current->parent.path);
    AtspiRole role = roleOf(current.get());
    if (role == ATSPI_ROLE_APPLICATION) break;
    if (isMenuRole(role) || isWindowRole(role)) {
      auto reported = extentsInOwnSpace(current.get());
      // GTK 4 marks its popovers VISIBLE while open, and SHOWING only its windows.
      if (reported && StateSet(current.get()).has(ATSPI_STATE_VISIBLE)) {
        auto popup = std::find_if(popups.begin(), popups.end(), [&](const AtspiRect& p) {
          return std::abs(reported->width * window.scale - p.width) <= kSizeSlack * window.scale &&
                 std::abs(reported->height * window.scale - p.height) <= kSizeSlack * window.scale;
        });
        if (popup != popups.end()) {
          found = spaceOfPopover(window, {*popup, *reported});
          break;
        }
      }
    }
    ErrorSlot error;
    current.reset(atspi_accessible_get_parent(current.get(), error.out()));
    if (error.failed()) break;
  }
  for (auto& path : passed) popoverSpaces_[{bus, std::move(path)}] = found;
  return found;
}

const std::vector<AppSpaces::Window>& AppSpaces::windowsOf(AtspiAccessible* a) {
  static const std::vector<Window> none;
  const AtspiApplication* app = a ? a->parent.app : nullptr;
  if (!app || !app->bus_name) return none;
  auto found = known_.find(app->bus_name);
  if (found != known_.end()) return found->second;
  std::vector<Window>& windows = known_[app->bus_name];
  GObjectPtr<AtspiAccessible> root(_atspi_ref_accessible(app->bus_name, atspi_calls::kApplicationRootPath));
  xcb_connection_t* c = ewmh_.connection();
  if (!root || !c) return windows;
  int pid = pidOf(root.get());
  if (!xWindows_) xWindows_ = ewmh_.windowsFrontToBack(Listed::windows);
  std::vector<const ManagedWindow*> own;
  for (const auto& w : *xWindows_) {
    if (w.pid && static_cast<int>(*w.pid) == pid) own.push_back(&w);
  }
  if (own.empty()) return windows;
  for (auto& child : childrenOf(root.get())) {
    AtspiAccessible* frame = accessibleOf(child);
    if (!frame || !isWindowRole(roleOf(frame))) continue;
    auto reported = extentsInOwnSpace(frame);
    if (!reported || reported->width <= 0) continue;
    // The X window titled as the frame is, else the application's only one.
    std::string title = nameOf(frame);
    const ManagedWindow* match = own.size() == 1 ? own.front() : nullptr;
    for (const auto* w : own) {
      if (w->title && *w->title == title) match = w;
    }
    if (!match) continue;
    auto client = clientBox(c, ewmh_.root(), match->id);
    if (!client) continue;
    windows.push_back(Window{frame->parent.path, spaceOfPlacement({*client, *reported})});
  }
  return windows;
}

AppSpace AppSpaces::spaceOf(AtspiAccessible* a) {
  AppSpace window = windowSpaceOf(a);
  if (!window.windowRelative) return window;
  return popoverSpaceOf(a, window).value_or(window);
}

AppSpace AppSpaces::windowSpaceOf(AtspiAccessible* a) {
  const auto& windows = windowsOf(a);
  if (windows.empty()) return {};
  bool alike = std::all_of(windows.begin(), windows.end(), [&](const Window& w) { return w.space == windows.front().space; });
  if (alike) return windows.front().space;
  // Windows that differ (window-relative ones): the element's own window decides.
  GObjectPtr<AtspiAccessible> current = shareObject(a);
  for (int depth = 0; current && depth < kMaxWindowDepth; ++depth) {
    const char* path = current->parent.path;
    for (const auto& w : windows) {
      if (path && w.path == path) return w.space;
    }
    ErrorSlot error;
    current.reset(atspi_accessible_get_parent(current.get(), error.out()));
    if (error.failed()) break;
  }
  return {};
}

AtspiRect AppSpaces::toRoot(AtspiAccessible* a, const AtspiRect& own) {
  AppSpace s = spaceOf(a);
  if (s == AppSpace{}) return own;
  auto x = static_cast<int>(std::lround(s.originX + own.x * s.scale));
  auto y = static_cast<int>(std::lround(s.originY + own.y * s.scale));
  auto width = static_cast<int>(std::lround(own.width * s.scale));
  auto height = static_cast<int>(std::lround(own.height * s.scale));
  return AtspiRect{x, y, width, height};
}

std::optional<AtspiRect> AppSpaces::extents(AtspiAccessible* a) {
  auto own = extentsInOwnSpace(a);
  if (!own) return std::nullopt;
  return toRoot(a, *own);
}

void AppSpaces::toOwn(AtspiAccessible* a, int& x, int& y) {
  AppSpace s = spaceOf(a);
  x = static_cast<int>(std::floor((x - s.originX) / s.scale));
  y = static_cast<int>(std::floor((y - s.originY) / s.scale));
}

}  // namespace mirvane::linux_backend
