#include "platform/linux/wayland/WaylandDesktop.h"

namespace mirvane::linux_backend {

WaylandDesktop::WaylandDesktop()
    : screenImages_(wayland_, [this](int64_t handle, const ScreenArea& frame) {
        // A screen copy holds a window's pixels only where it is shown uncovered: the window must
        // be shown with this box, and no shown window in front of it may overlap the box.
        auto overlaps = [&](const Rect& r) {
          return r.x < frame.left + frame.width && frame.left < r.x + r.width && r.y < frame.top + frame.height &&
                 frame.top < r.y + r.height;
        };
        for (const auto& w : windowList_.frontToBack()) {
          if (!w.shown || !w.box) continue;
          if (w.id == handle) return true;
          if (overlaps(*w.box)) return false;
        }
        return false;
      }) {}

WaylandDesktop::~WaylandDesktop() = default;

Platform WaylandDesktop::platform() {
  return Platform{clock_, accessibility_, screens_, windowServer_, events_, pasteboard_,
                  workspace_, permissions_, processIdentity_, appFolders_, launcher_, browser_,
                  imageCodec_, screenImages_, textRecognizer_, screenRecorder_, wayland_, "wayland-wlroots"};
}

}  // namespace mirvane::linux_backend
