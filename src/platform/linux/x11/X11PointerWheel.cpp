#include "platform/linux/x11/X11PointerWheel.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

namespace mirvane::linux_backend {
namespace {
// X reports the wheel as buttons: 4 turns towards the start of a view, 5 towards its end.
constexpr unsigned int kWheelTowardsStart = 4;
constexpr unsigned int kWheelTowardsEnd = 5;
// More clicks than this in one turn scroll any view to its end.
constexpr int kMostNotches = 200;
}  // namespace

Display* X11PointerWheel::display() {
  Display* d = x11_.display();
  if (!d) return nullptr;
  if (generation_ != x11_.generation()) {
    generation_ = x11_.generation();
    int eventBase, errorBase, major, minor;
    haveXTest_ = XTestQueryExtension(d, &eventBase, &errorBase, &major, &minor);
  }
  return haveXTest_ ? d : nullptr;
}

std::optional<XPoint> X11PointerWheel::pointer() {
  Display* d = display();
  if (!d) return std::nullopt;
  Window rootReturn, child;
  int rootX, rootY, winX, winY;
  unsigned int mask;
  if (!XQueryPointer(d, x11_.root(), &rootReturn, &child, &rootX, &rootY, &winX, &winY, &mask)) return std::nullopt;
  return XPoint{static_cast<short>(rootX), static_cast<short>(rootY)};
}

bool X11PointerWheel::turnAt(int x, int y, int notches) {
  Display* d = display();
  if (!d || notches == 0) return false;
  unsigned int button = notches > 0 ? kWheelTowardsEnd : kWheelTowardsStart;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  for (int i = 0; i < std::min(std::abs(notches), kMostNotches); ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
  XSync(d, False);
  return true;
}

void X11PointerWheel::moveTo(int x, int y) {
  Display* d = display();
  if (!d) return;
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  XSync(d, False);
}

}  // namespace mirvane::linux_backend
