#include "platform/linux/x11/X11PointerWheel.h"

#include <X11/extensions/XTest.h>

#include <algorithm>
#include <cstdlib>

namespace mirvane::linux_backend {
namespace {
// More clicks than this in one turn scroll any view to its end.
constexpr int kMostNotches = 200;
}  // namespace

void postWheelClicks(Display* d, WheelDirection direction, int64_t clicks) {
  auto button = static_cast<unsigned int>(direction);
  for (int64_t i = 0; i < clicks; ++i) {
    XTestFakeButtonEvent(d, button, True, CurrentTime);
    XTestFakeButtonEvent(d, button, False, CurrentTime);
  }
}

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
  XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
  postWheelClicks(d, notches > 0 ? WheelDirection::towardsEnd : WheelDirection::towardsStart,
                  std::min(std::abs(notches), kMostNotches));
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
