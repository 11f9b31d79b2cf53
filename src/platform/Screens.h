#pragma once
// The attached displays, as the system's screen list reports them.
//
// Space: "Cocoa screen space" — points, origin at the bottom-left corner of the primary display,
// y growing upwards. The primary display is the first screen of the list; its frame starts at (0, 0).
// Services convert to the shared top-left space themselves.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Geometry.h"

namespace mirvane {

struct ScreenInfo {
  std::string localizedName;
  Rect frame;         // the whole display, Cocoa space
  Rect visibleFrame;  // the part not covered by panels and docks, Cocoa space
  double backingScaleFactor = 1.0;        // pixels per point as the system reports it
  std::optional<uint32_t> displayNumber;  // the display id for displayPixelSize(), absent when unknown
  bool isMain = false;                    // this screen is the system's main screen
};

struct PixelSize {
  int64_t width = 0;
  int64_t height = 0;
};

class Screens {
 public:
  virtual ~Screens() = default;
  // The screens in the system's order, read afresh; empty when no display is attached.
  virtual std::vector<ScreenInfo> screens() = 0;
  // The size in device pixels of the display `displayNumber`; zeros when it is unknown.
  virtual PixelSize displayPixelSize(uint32_t displayNumber) = 0;
  // The pointer position, Cocoa space.
  virtual Point mouseLocation() = 0;
};

}  // namespace mirvane
