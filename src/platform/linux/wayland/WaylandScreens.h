#pragma once
// The displays of a wlroots compositor: its outputs at their logical place and size (xdg-output)
// and their scale. The pointer's place is where the helper's virtual pointer last put it: a
// Wayland client is never told where the compositor's cursor is.
#include "platform/Screens.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "platform/linux/wayland/WaylandEventPoster.h"

namespace mirvane::linux_backend {

class WaylandScreens final : public Screens {
 public:
  WaylandScreens(WaylandConnection& wayland, WaylandEventPoster& pointer) : wayland_(wayland), pointer_(pointer) {}

  std::vector<ScreenInfo> screens() override;
  PixelSize displayPixelSize(uint32_t displayNumber) override;
  Point mouseLocation() override;

 private:
  WaylandConnection& wayland_;
  WaylandEventPoster& pointer_;
};

}  // namespace mirvane::linux_backend
