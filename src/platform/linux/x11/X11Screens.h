#pragma once
// Screens on X: the RandR monitors, presented in the bottom-left ("Cocoa") space the services
// convert from. One point is one X pixel, so the backing scale is 1.
#include "platform/Screens.h"
#include "platform/linux/x11/EwmhReader.h"
#include "platform/linux/x11/RootSpace.h"

namespace mirvane::linux_backend {

class X11Screens final : public Screens {
 public:
  X11Screens(EwmhReader& ewmh, RootSpace& rootSpace) : ewmh_(ewmh), rootSpace_(rootSpace) {}
  std::vector<ScreenInfo> screens() override;
  // Display numbers are positions in screens().
  PixelSize displayPixelSize(uint32_t displayNumber) override;
  Point mouseLocation() override;

 private:
  EwmhReader& ewmh_;
  RootSpace& rootSpace_;  // keeps the monitors while their layout stays
};

}  // namespace mirvane::linux_backend
