#pragma once
// Displays a test sets directly.
#include <map>

#include "platform/Screens.h"

namespace mirvane::fake {

class FakeScreens final : public Screens {
 public:
  std::vector<ScreenInfo> screens() override { return list; }
  PixelSize displayPixelSize(uint32_t displayNumber) override {
    auto it = pixelSizes.find(displayNumber);
    return it == pixelSizes.end() ? PixelSize{} : it->second;
  }
  Point mouseLocation() override { return mouse; }

  // The one display, main, all of it usable: what most tests need.
  void setOneMainScreen(Rect frame) {
    ScreenInfo screen;
    screen.frame = frame;
    screen.visibleFrame = frame;
    screen.isMain = true;
    list = {screen};
  }

  std::vector<ScreenInfo> list;
  std::map<uint32_t, PixelSize> pixelSizes;
  Point mouse;  // Cocoa space
};

}  // namespace mirvane::fake
