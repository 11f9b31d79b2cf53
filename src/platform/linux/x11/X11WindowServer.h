#pragma once
// The window list on X: the window manager's managed windows, front to back, with the owner's
// pid and application name, the title, a layer from the window type, and the outer frame; and the
// requests a pager sends the window manager about one window (X11WindowRequests.cpp).
#include <map>
#include <string>
#include <utility>

#include "platform/WindowServer.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/x11/RootSpace.h"

namespace mirvane::linux_backend {

class X11WindowServer final : public WindowServer {
 public:
  X11WindowServer(EwmhReader& ewmh, RootSpace& rootSpace) : ewmh_(ewmh), rootSpace_(rootSpace) {}
  std::vector<WindowInfo> onScreenWindows() override;
  std::optional<WindowPlacement> placement(int64_t number) override;
  bool requestClose(int64_t number) override;
  bool requestFrame(int64_t number, const WindowBounds& frame) override;
  bool requestMinimize(int64_t number) override;
  bool requestMaximize(int64_t number) override;
  bool requestRestore(int64_t number) override;

 private:
  // The managed window `number`, shown or not, or nothing.
  std::optional<ManagedWindow> managed(int64_t number);

  EwmhReader& ewmh_;
  RootSpace& rootSpace_;
  // Owner process names by (window, pid), for the windows of the last listing.
  std::map<std::pair<uint32_t, uint32_t>, std::string> ownerNames_;
};

}  // namespace mirvane::linux_backend
