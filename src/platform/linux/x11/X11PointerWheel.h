#pragma once
// The scroll wheel turned over a given point, for views that scroll on nothing else (Qt 5 item
// views neither scroll on request nor follow the focus). The wheel reaches only what lies under
// the pointer, so the pointer is lent: moved there for the turns, then put back where it was.
#include <X11/Xlib.h>

#include <cstdint>
#include <optional>

#include "platform/linux/x11/X11Connection.h"

namespace mirvane::linux_backend {

// X reports the wheel as buttons: 4 turns towards the start of a view (up), 5 towards its end.
enum class WheelDirection : unsigned int { towardsStart = 4, towardsEnd = 5 };

// Posts `clicks` clicks of the wheel where the pointer is, each a press and a release, through
// XTest; nothing is flushed.
void postWheelClicks(Display* d, WheelDirection direction, int64_t clicks);

class X11PointerWheel {
 public:
  explicit X11PointerWheel(X11Connection& x11) : x11_(x11) {}

  // Where the pointer is now (root coordinates); nothing without a display or XTest.
  std::optional<XPoint> pointer();
  // Moves the pointer to (x, y) and turns the wheel `notches` clicks: > 0 towards the end of the
  // view (content moves up), < 0 towards its start. Waits until the server has sent the events on.
  bool turnAt(int x, int y, int notches);
  // Puts the pointer at (x, y) again.
  void moveTo(int x, int y);

 private:
  Display* display();

  X11Connection& x11_;
  uint64_t generation_ = 0;
  bool haveXTest_ = false;
};

}  // namespace mirvane::linux_backend
