#pragma once
// The scroll wheel as X reports it: buttons 4 and 5, each click a press and a release.
#include <X11/Xlib.h>

#include <cstdint>

namespace mirvane::linux_backend {

// X reports the wheel as buttons: 4 turns towards the start of a view (up), 5 towards its end.
enum class WheelDirection : unsigned int { towardsStart = 4, towardsEnd = 5 };

// Posts `clicks` clicks of the wheel where the pointer is, each a press and a release, through
// XTest; nothing is flushed.
void postWheelClicks(Display* d, WheelDirection direction, int64_t clicks);

}  // namespace mirvane::linux_backend
